/*
 * Base for the window tests: its helpers insert category and member rows by SQL straight into the
 * test database, and count and text read single values back, so a test can compare what a window
 * stored with what it shows. Parent categories have to be added before their children, because
 * addCategory builds each path from the parent's stored one.
 */
#pragma once
// A delivered database with small, hand-made category trees and members, an application state
// on it, and scripted answers for the message boxes.
#include "core/AppContext.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace zeph::test {

class MasterFixture : public ::testing::Test {
protected:
    // The members are built before this body runs and SetUp comes after it, so the connection is
    // prepared before a derived fixture inserts rows.
    MasterFixture() { PrepareConnection(ctx.connection()); }

    // A category with a chosen id; the path is the parent's path + id + "-".
    void addCategory(const QString& table, int id, int parent, const QString& name, int leaf = 2) {
        // Parent 0 marks a root, whose path starts from "-". In the equipment tree id 1 gets
        // "-1-", id 5 under it "-1-5-" and id 9 under that "-1-5-9-".
        const QString parentPath =
            parent ? db.conn()
                         .scalar(QStringLiteral("select 分类串 from %1 where 类别号=:p").arg(table),
                                 {{QStringLiteral("p"), parent}})
                         .toString()
                   : QStringLiteral("-");
        // The table name goes in through arg because SQL cannot bind a table name; the values are
        // bound.
        db.conn().execute(
            QStringLiteral("insert into %1 (类别号,父类号,类名称,分类串,底标识) values (:i,:p,:n,:s,:l)")
                .arg(table),
            {{QStringLiteral("i"), id},
             {QStringLiteral("p"), parent},
             {QStringLiteral("n"), name},
             {QStringLiteral("s"), parentPath + QString::number(id) + QLatin1Char('-')},
             {QStringLiteral("l"), leaf}});
    }
    // An empty holder is stored as a default Value, not as an empty string. The two prices are
    // fixed so that totals can be foretold: 60 rows add up to 6,030.00 and 4,800.00.
    void addEquipment(const QString& code, int category, const QString& holder = {},
                      const QString& name = QStringLiteral("设备")) {
        db.conn().execute(
            QStringLiteral("insert into 设备资料表 (设备编码,分类编号,设备名称,所在单位,购置价格,设备价值) "
                           "values (:c,:k,:n,:h,100.5,80)"),
            {{QStringLiteral("c"), code},
             {QStringLiteral("k"), category},
             {QStringLiteral("n"), name},
             {QStringLiteral("h"), holder.isEmpty() ? Value() : Value(holder)}});
    }
    void addUnit(const QString& name, int category, const QString& type = QStringLiteral("租赁单位")) {
        db.conn().execute(
            QStringLiteral("insert into 单位资料表 (单位简称,分类编号,单位类型) values (:n,:k,:t)"),
            {{QStringLiteral("n"), name}, {QStringLiteral("k"), category}, {QStringLiteral("t"), type}});
    }
    void addPerson(const QString& name, int category, const QString& fullName = QStringLiteral("张三")) {
        db.conn().execute(
            QStringLiteral("insert into 人员资料表 (人员名称,分类编号,姓名,性别) values (:n,:k,:f,'男')"),
            {{QStringLiteral("n"), name}, {QStringLiteral("k"), category}, {QStringLiteral("f"), fullName}});
    }
    int count(const QString& sql, const Params& params = {}) {
        return int(db.conn().scalar(sql, params).toInt());
    }
    QString text(const QString& sql, const Params& params = {}) {
        return db.conn().scalar(sql, params).toString();
    }

    // Equipment tree: 1 全部 { 2 电动工具, 5 起重设备 { 9 吊车 }, 12 发电设备 }
    void equipmentTree() {
        const QString t = QStringLiteral("设备分类表");
        addCategory(t, 1, 0, QStringLiteral("全部"), 1);
        addCategory(t, 2, 1, QStringLiteral("电动工具"));
        // The two nodes with children pass 1 for the last argument; the childless ones take the
        // default 2.
        addCategory(t, 5, 1, QStringLiteral("起重设备"), 1);
        addCategory(t, 9, 5, QStringLiteral("吊车"));
        addCategory(t, 12, 1, QStringLiteral("发电设备"));
    }

    // Declared first, so it is built before ctx and prompter and destroyed after them.
    TestDb db;
    AppContext ctx;
    ScriptedPrompter prompter;
};

} // namespace zeph::test
