#pragma once
// A fixture for tests of zephctl commands: a fresh program folder per test, and its database read
// back through `zephctl sql`.
#include "data/Connection.h"
#include "data/Startup.h"
#include "support/Backend.h"
#include "support/Zephctl.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zeph::test {

class CtlFolderTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<BackendDatabase> server; // on the server backend: the folder's database

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path() + QStringLiteral("/data");
        server = std::make_unique<BackendDatabase>(dir);
    }
    // The rows of a query below its header line, joined by "|" (tab-separated fields); empty when none.
    QString sql(const QString& statement) {
        const CtlRun r = zephctl({QStringLiteral("sql"), dir, statement});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        return lines.mid(1).join(u'|');
    }
    int count(const QString& statement) { return sql(statement).toInt(); }
    // A connection of the test's own to the folder's database (the file, or its server database).
    void pointAt(Connection& c) {
        if (server->onServer())
            c.setServer(server->database().conninfo);
        else
            c.setConnectionString(
                Connection::makeConnectionString(dir + QStringLiteral("/MainData.mdb"), DatabasePassword()));
    }
    QStringList tableNames() {
        Connection c;
        pointAt(c);
        return c.tableNames();
    }
    bool tableExists(const QString& name) {
        Connection c;
        pointAt(c);
        return c.tableExists(name);
    }
};

} // namespace zeph::test
