#pragma once
// A delivered database in a temp folder and an application state logged out on it.
#include "core/AppContext.h"
#include "data/PasswordHash.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace zeph::test {

class CoreFixture : public ::testing::Test {
protected:
    // Adds a user row; `password` is stored exactly as given (hash it first for a hashed one).
    void addUser(const QString& name, const QString& storedPassword, const QString& rights,
                 const QString& scope = QStringLiteral(" ")) {
        db.conn().execute(
            QStringLiteral("insert into 用户权限表 (用户名称,用户口令,权限字串,内部仓库,内部仓库代码,"
                           "租赁单位,租赁单位代码,维修单位,维修单位代码,报废账目,报废账目代码) "
                           "values (:n,:p,:r,:s,:s,:s,:s,:s,:s,:s,:s)"),
            {{QStringLiteral("n"), name},
             {QStringLiteral("p"), storedPassword},
             {QStringLiteral("r"), rights},
             {QStringLiteral("s"), scope}});
    }
    QString storedPassword(const QString& name) {
        return db.conn()
            .scalar(QStringLiteral("select 用户口令 from 用户权限表 where 用户名称 = :n"),
                    {{QStringLiteral("n"), name}})
            .toString();
    }

    TestDb db;
    AppContext ctx;
    ScriptedPrompter prompter;
};

} // namespace zeph::test
