/*
 * Seeds a database with categories and units in its constructor and lends tests the helpers to add
 * equipment, build a move request and read results back. No equipment is inserted here, so a test
 * calls addEquipment first and then request, which looks up the target's type and the equipment
 * rows in the database. The log and entry helpers count rows in yearly tables and default to 2024,
 * the year of the fixed stamp and default date in request.
 */
#pragma once
// A delivered database with a small unit tree (warehouses, lessees in two regions, a repair shop,
// a customer's warehouse, a scrap account), a few equipment rows, and helpers to read back.
#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"
#include "movements/StockMovements.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

namespace zeph::test {

class MovementFixture : public ::testing::Test {
protected:
    // Rows are inserted through db.conn(), while the windows get only ctx, so both have to lead to
    // the same database.
    MovementFixture() {
        PrepareConnection(ctx.connection());
        Connection& c = db.conn();
        // unit categories: 1 全部 { 2 内部仓库, 3 租赁单位 { 7 城东客户, 8 城西客户 }, 4 维修单位, 5
        // 客户仓库, 6 报废账户 }
        const struct {
            int id, parent;
            const char* name;
            const char* path;
        } cats[] = {{1, 0, "全部", "-1-"},         {2, 1, "内部仓库", "-1-2-"},  {3, 1, "租赁单位", "-1-3-"},
                    {4, 1, "维修单位", "-1-4-"},   {5, 1, "客户仓库", "-1-5-"},  {6, 1, "报废账户", "-1-6-"},
                    {7, 3, "城东客户", "-1-3-7-"}, {8, 3, "城西客户", "-1-3-8-"}};
        // A path is the parent's path plus the own number and a dash: 7 under 3 turns "-1-3-" into
        // "-1-3-7-".
        for (const auto& k : cats)
            c.execute(
                QStringLiteral(
                    "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (:i,:p,:n,:s,2)"),
                {{QStringLiteral("i"), k.id},
                 {QStringLiteral("p"), k.parent},
                 {QStringLiteral("n"), QString::fromUtf8(k.name)},
                 {QStringLiteral("s"), QString::fromUtf8(k.path)}});
        c.execute(QStringLiteral(
            "insert into 设备分类表 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)"));
        c.execute(QStringLiteral(
            "insert into 设备分类表 (类别号,父类号,类名称,分类串,底标识) values (2,1,'发电设备','-1-2-',2)"));
        // The two lessees sit in sibling categories 7 and 8, so a scope of 7 covers 华东建设 and
        // leaves 西城路桥 out.
        addUnit(QStringLiteral("北区仓库"), 2, kWarehouse);
        addUnit(QStringLiteral("南区仓库"), 2, kWarehouse);
        addUnit(QStringLiteral("华东建设"), 7, kLessee, QStringLiteral("含停租日"));
        addUnit(QStringLiteral("西城路桥"), 8, kLessee);
        addUnit(QStringLiteral("江城机修"), 4, kRepairShop);
        addUnit(QStringLiteral("甲方仓库"), 5, kCustomerStore);
        addUnit(QStringLiteral("报废库"), 6, kScrapAccount);
        ctx.CurrentUser = QStringLiteral("ADMIN");
        ctx.CurrentRights = QStringLiteral("11111111111111111");
        // 1 is the root category, so ADMIN's scopes cover all units. Tests for a limited user
        // overwrite these fields before they build the window.
        ctx.ScopeWarehouseCode = ctx.ScopeLesseeCode = ctx.ScopeRepairCode = ctx.ScopeScrapCode =
            QStringLiteral("1");
        ctx.ScopeWarehouseName = ctx.ScopeLesseeName = ctx.ScopeRepairName = ctx.ScopeScrapName =
            QStringLiteral("全部");
    }

    // An empty rule is stored as an empty Value, not as empty text. The full name is derived, as
    // 华东建设 gives 华东建设有限公司, which a tooltip check relies on.
    void addUnit(const QString& name, int category, const QString& type, const QString& rule = {}) {
        db.conn().execute(
            QStringLiteral("insert into 单位资料表 (单位简称,分类编号,单位类型,租金计算,单位全称) values "
                           "(:n,:k,:t,:r,:f)"),
            {{QStringLiteral("n"), name},
             {QStringLiteral("k"), category},
             {QStringLiteral("t"), type},
             {QStringLiteral("r"), rule.isEmpty() ? Value() : Value(rule)},
             {QStringLiteral("f"), name + QStringLiteral("有限公司")}});
    }
    // Empty holder, start or price texts become empty Values; a row without a holder is what the
    // purchase window offers. A price text that isn't empty must be a valid amount, because the
    // result of Money::parse is dereferenced directly.
    void addEquipment(const QString& code, const QString& holder, const QString& start = {},
                      const QString& standardPrice = QStringLiteral("10"), const QString& price = {}) {
        db.conn().execute(
            QStringLiteral(
                "insert into 设备资料表 "
                "(设备编码,分类编号,设备名称,规格型号,计量单位,所在单位,起租日期,标准租价,本期租价,"
                "购置价格,设备价值,备注说明,名称简码) values "
                "(:c,2,'发电机','50kW','台',:h,:s,:p,:q,1000,800,'新','FDJ')"),
            {{QStringLiteral("c"), code},
             {QStringLiteral("h"), holder.isEmpty() ? Value() : Value(holder)},
             {QStringLiteral("s"), start.isEmpty() ? Value() : Value::dateFromText(start)},
             {QStringLiteral("p"), standardPrice.isEmpty() ? Value() : Value(*Money::parse(standardPrice))},
             {QStringLiteral("q"), price.isEmpty() ? Value() : Value(*Money::parse(price))}});
    }
    // The row as the lists show it.
    MoveRow rowOf(const QString& code) {
        Dataset q(db.conn());
        q.setSql(SourceEquipmentSql() + QStringLiteral(" Where (设备资料表.设备编码=:c)"));
        q.setParam(QStringLiteral("c"), code);
        q.open();
        return {code, q.asString(QStringLiteral("所在单位")), q.asString(QStringLiteral("单位类型")),
                q.asString(QStringLiteral("起租日期"))};
    }
    QString unitType(const QString& unit) {
        return db.conn()
            .scalar(QStringLiteral("select 单位类型 from 单位资料表 where 单位简称=:n"),
                    {{QStringLiteral("n"), unit}})
            .toString();
    }
    // Equipment and target must already be stored. The stamp stays at 2024-03-10 09:30 whatever
    // date is passed, so it doesn't depend on the day of the run; date has to be in yyyy-MM-dd
    // form or the QDate is invalid.
    MoveRequest request(int kind, const QString& target, const QStringList& codes,
                        const QString& date = QStringLiteral("2024-03-10"), const QString& staff = {}) {
        MoveRequest r;
        r.kind = kind;
        r.target = target;
        r.targetType = unitType(target);
        r.staff = staff;
        r.date = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
        r.user = QStringLiteral("ADMIN");
        r.stamp = QDateTime(QDate(2024, 3, 10), QTime(9, 30));
        for (const QString& c : codes)
            r.rows.push_back(rowOf(c));
        // Comes last because the label depends on the target's type and on the rows collected
        // above.
        r.dateLabel = DateLabelFor(kind, r.targetType, r.rows);
        return r;
    }
    QString text(const QString& sql, const Params& p = {}) { return db.conn().scalar(sql, p).toString(); }
    int count(const QString& sql, const Params& p = {}) { return int(db.conn().scalar(sql, p).toInt()); }
    QString holderOf(const QString& code) {
        return text(QStringLiteral("select 所在单位 from 设备资料表 where 设备编码=:c"),
                    {{QStringLiteral("c"), code}});
    }
    // A column name can't be a bound parameter, so it is put into the text; the code stays bound.
    QString column(const QString& code, const QString& col) {
        return text(QStringLiteral("select %1 from 设备资料表 where 设备编码=:c").arg(col),
                    {{QStringLiteral("c"), code}});
    }
    int logLines(const QString& code = {}) {
        // A missing yearly table counts as no lines, so a test can check that nothing was logged
        // without a failing query.
        if (!db.conn().tableExists(QStringLiteral("记录表2024"))) return 0;
        if (code.isEmpty()) return count(QStringLiteral("select count(*) from 记录表2024"));
        return count(QStringLiteral("select count(*) from 记录表2024 where 设备编码=:c"),
                     {{QStringLiteral("c"), code}});
    }
    int entries(const QString& table = QStringLiteral("租金表2024")) {
        if (!db.conn().tableExists(table)) return 0;
        return count(QStringLiteral("select count(*) from %1").arg(table));
    }

    // Declared before ctx, so it is built first and destroyed after it.
    TestDb db;
    AppContext ctx;
    ScriptedPrompter prompter;
};

} // namespace zeph::test
