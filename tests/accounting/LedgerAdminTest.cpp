// Audit, delete, adjustment and the guarded save of stored ledger entries, on real database files.
#include "accounting/LedgerAdmin.h"
#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace zeph;

namespace {

class LedgerAdminTest : public ::testing::Test {
protected:
    test::TestDb db;
    ScriptedPrompter prompter;
    const QString t2012 = LedgerTableName(2012);
    const QDate day{2012, 5, 3};

    void SetUp() override { ASSERT_TRUE(CreateLedgerTable(db.conn(), t2012)); }

    // An entry as a renewal or stop would write it; 本期天数 deliberately stale so that a
    // recomputation shows.
    LedgerId add(const QString& table, const QString& month, const QString& code, const Value& start,
                 const Value& stop, const Value& accounting, const QString& audit = {}) {
        db.conn().execute(
            "insert into " + table +
                " (日期,设备编码,所在单位,单位类型,本期租价,起租日期,停租日期,核算日期,租金计算,"
                "本期天数,损赔说明,审核日期,生成时间,调整标志) values (:m,:c,'甲公司','租赁单位',"
                "12.5,:s,:p,:a,'不含停租日',99,'备注',:au,'2012-01-01 08:00:00',0)",
            {{"m", month},
             {"c", code},
             {"s", start},
             {"p", stop},
             {"a", accounting},
             {"au", audit.isEmpty() ? Value() : Value(audit)}});
        return db.conn().lastInsertId();
    }
    Value cell(const QString& sql) { return db.conn().scalar(sql); }
    int count(const QString& sql) { return int(cell(sql).toInt()); }
};

Value d(const char* text) {
    return Value(QDate::fromString(QString::fromUtf8(text), "yyyy-MM-dd"));
}

} // namespace

TEST_F(LedgerAdminTest, AuditRecomputesKeepsTheStampAndUndoMakesTheEntryChangeableAgain) {
    const LedgerId a = add(t2012, "2012-04", "A-1", d("2012-04-01"), Value(), d("2012-04-30"));
    const LedgerId b = add(t2012, "2012-04", "A-2", d("2012-04-10"), d("2012-04-20"), Value());
    EXPECT_EQ(AuditLedgerEntries(db.conn(), t2012, {a, b}, "ADMIN", day, false), 2);
    EXPECT_EQ(cell("select 审核日期 from " + t2012 + " where ID=" + QString::number(a)).toString(),
              "ADMIN 2012-05-03");
    EXPECT_EQ(cell("select 本期天数 from " + t2012 + " where ID=" + QString::number(a)).toInt(), 29);
    EXPECT_EQ(cell("select 本期租金 from " + t2012 + " where ID=" + QString::number(b)).toMoney(),
              Money::fromInt(125));
    EXPECT_EQ(count("select count(*) from " + t2012 + " where 生成时间='2012-01-01 08:00:00'"), 2);

    // Audited again by another user: the new mark replaces the old one.
    AuditLedgerEntries(db.conn(), t2012, {a}, "小王", day.addDays(1), false);
    EXPECT_EQ(cell("select 审核日期 from " + t2012 + " where ID=" + QString::number(a)).toString(),
              "小王 2012-05-04");

    // Audited entries refuse the guarded save and are skipped by delete.
    EXPECT_THROW(CheckEntryNotAudited(db.conn(), t2012, a), DbError);
    EXPECT_EQ(DeleteLedgerEntries(db.conn(), t2012, {a, b}), 0);

    // The undo empties the mark; the entry can be saved and deleted again.
    EXPECT_EQ(AuditLedgerEntries(db.conn(), t2012, {a}, "ADMIN", day, true), 1);
    EXPECT_TRUE(cell("select 审核日期 from " + t2012 + " where ID=" + QString::number(a)).isNull());
    EXPECT_NO_THROW(CheckEntryNotAudited(db.conn(), t2012, a));
    EXPECT_EQ(DeleteLedgerEntries(db.conn(), t2012, {a, b}), 1);
    EXPECT_EQ(count("select count(*) from " + t2012), 1);
}

TEST_F(LedgerAdminTest, DeleteSkipsAuditedEntriesAndRefusesMissingOrRepeatedOnes) {
    const LedgerId a = add(t2012, "2012-04", "A-1", d("2012-04-01"), Value(), d("2012-04-30"));
    const LedgerId b =
        add(t2012, "2012-04", "A-2", d("2012-04-01"), Value(), d("2012-04-30"), "ADMIN 2012-05-01");
    const LedgerId c = add(t2012, "2012-04", "A-3", d("2012-04-01"), Value(), d("2012-04-30"), " ");
    // IDs that name no entry, or one entry twice, refuse the whole run and name what is wrong
    const struct {
        std::vector<LedgerId> ids;
        QString error;
    } refused[] = {{{a, 9999, c, 9998}, "账目(ID 9999、9998)不存在，可能已被删除，请刷新后再试"},
                   {{a, c, a}, QString("账目ID重复：%1").arg(a)}};
    for (const auto& r : refused) {
        try {
            DeleteLedgerEntries(db.conn(), t2012, r.ids);
            ADD_FAILURE() << r.error.toStdString();
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), r.error);
        }
    }
    EXPECT_EQ(count("select count(*) from " + t2012), 3);

    std::vector<LedgerId> audited;
    EXPECT_EQ(DeleteLedgerEntries(db.conn(), t2012, {a, b, c}, &audited), 2);
    EXPECT_EQ(audited, std::vector<LedgerId>{b});
    EXPECT_EQ(count("select count(*) from " + t2012), 1);
    EXPECT_EQ(cell("select 设备编码 from " + t2012).toString(), "A-2");
}

TEST_F(LedgerAdminTest, AFailingEntryLeavesTheWholeRunUndone) {
    // The middle entry of three fails, and the audit of the first is undone with it. The fault: a
    // date no calendar has (the file keeps what another tool wrote there; a server refuses such a
    // date when it is written, so it never holds one), or a write of the entry the database refuses.
    const auto auditFails = [&](const Value& badStart, const QString& shown) {
        SCOPED_TRACE(shown.toStdString());
        db.conn().execute("delete from " + t2012);
        const LedgerId a = add(t2012, "2012-04", "A-1", d("2012-04-01"), Value(), d("2012-04-30"));
        const LedgerId bad = add(t2012, "2012-04", "B-7", badStart, Value(), d("2012-04-30"));
        const LedgerId c = add(t2012, "2012-04", "A-3", d("2012-04-01"), Value(), d("2012-04-30"));
        try {
            AuditLedgerEntries(db.conn(), t2012, {a, bad, c}, "ADMIN", day, false);
            ADD_FAILURE() << "the audit went through";
        } catch (const DbError& e) {
            const QString text = e.message();
            EXPECT_TRUE(text.startsWith(QString("账目\"B-7\"(ID %1)：").arg(bad))) << text.toStdString();
            EXPECT_TRUE(text.contains(shown)) << text.toStdString();
        }
        EXPECT_EQ(count("select count(*) from " + t2012 + " where 审核日期 is not null"), 0);
        EXPECT_EQ(count("select count(*) from " + t2012 + " where 本期天数=99"), 3);
        return a;
    };
    if (!db.onServer()) auditFails(Value("2012-13-45"), "2012-13-45");
    test::RefuseRows(db.conn(), "refuse_b7", "BEFORE UPDATE ON " + t2012, "NEW.设备编码 = 'B-7'",
                     "账目正被另一个程序修改");
    const LedgerId a = auditFails(d("2012-04-01"), "账目正被另一个程序修改");

    // An adjustment run that meets an entry deleted meanwhile writes nothing at all, not even the
    // year table it would have made.
    EXPECT_THROW(AppendAdjustmentEntries(db.conn(), t2012, {a, 9999}, "2013-01", "ADMIN"), DbError);
    EXPECT_FALSE(LedgerTableExists(db.conn(), LedgerTableName(2013)));
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2013-01'"), 0);
}

TEST_F(LedgerAdminTest, TargetMonthIsTheCalendarMonthAfterTheEntrysMonth) {
    const QDate today(2026, 7, 9);
    const std::vector<std::pair<const char*, const char*>> cases{
        {"2012-12", "2013-01"},    {"2012-01", "2012-02"}, {"2012-02", "2012-03"}, {" 2012-04 ", "2012-05"},
        {"2012-04-30", "2012-05"}, {"2012", "2026-07"},    {"", "2026-07"},
    };
    for (const auto& [month, target] : cases)
        EXPECT_EQ(AdjustmentTargetMonth(QString::fromUtf8(month), today), QString::fromUtf8(target)) << month;
    for (const char* bad : {"2012-13", "2012/04", "abcdefg"})
        EXPECT_THROW(AdjustmentTargetMonth(QString::fromUtf8(bad), today), DbError) << bad;
}

TEST_F(LedgerAdminTest, DecemberAdjustmentsGoIntoTheNextYearsNewTableAndCountTheEditedDays) {
    const LedgerId a = add(t2012, "2012-12", "A-1", d("2012-12-01"), Value(), d("2012-12-31"));
    const LedgerId b =
        add(t2012, "2012-12", "A-2", d("2012-12-01"), d("2012-12-20"), Value(), "ADMIN 2013-01-02");
    const QString t2013 = LedgerTableName(2013);
    ASSERT_FALSE(LedgerTableExists(db.conn(), t2013));
    EXPECT_EQ(AppendAdjustmentEntries(db.conn(), t2012, {a, b}, "2013-01", "ADMIN"), 2);
    EXPECT_EQ(count("select count(*) from " + t2013 + " where 日期='2013-01' and 调整标志=1 and 本期天数=0"),
              2);
    EXPECT_EQ(cell("select 停租日期 from " + t2013 + " where 设备编码='A-2'").toDate(), QDate(2012, 12, 20));
    EXPECT_EQ(cell("select 损赔说明 from " + t2013 + " where 设备编码='A-1'").toString(), "备注每月预收调整");
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2013-01'"), 1);
    // The same entry adjusted twice gives two adjustment entries; the month stays listed once.
    AppendAdjustmentEntries(db.conn(), t2012, {a}, "2013-01", "ADMIN");
    EXPECT_EQ(count("select count(*) from " + t2013 + " where 设备编码='A-1'"), 2);
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2013-01'"), 1);
}

TEST_F(LedgerAdminTest, AdjustmentOfARenewalEntryCountsZeroThenTheEditedDays) {
    const LedgerId a = add(t2012, "2012-04", "R-1", d("2012-04-01"), Value(), d("2012-04-30"));
    ASSERT_EQ(AppendAdjustmentEntries(db.conn(), t2012, {a}, "2012-05", "ADMIN"), 1);
    Dataset adj(db.conn());
    adj.setSql("select * from " + t2012 + " where 日期='2012-05'");
    adj.open();
    ASSERT_EQ(adj.rowCount(), 1);
    EXPECT_EQ(adj.value("核算日期").toDate(), QDate(2012, 4, 30));
    EXPECT_EQ(adj.value("停租日期").toDate(), QDate(2012, 4, 30));
    const std::vector<std::tuple<const char*, int, Money>> cases{
        {"2012-04-30", 0, Money()},
        {"2012-04-20", -10, *Money::parse("-125")},
        {"2012-05-05", 5, *Money::parse("62.5")},
    };
    for (const auto& [stop, days, rent] : cases) {
        adj.edit();
        adj.setValue("停租日期", d(stop));
        ComputeLedgerRow(adj);
        ASSERT_TRUE(SaveLedgerEntry(adj, t2012));
        EXPECT_EQ(cell("select 本期天数 from " + t2012 + " where 日期='2012-05'").toInt(), days) << stop;
        EXPECT_EQ(cell("select 本期租金 from " + t2012 + " where 日期='2012-05'").toMoney(), rent) << stop;
    }
}

TEST_F(LedgerAdminTest, GuardedSaveRefusesAnEntryAuditedMeanwhileAndKeepsTheEdit) {
    const LedgerId a = add(t2012, "2012-04", "A-1", d("2012-04-01"), Value(), d("2012-04-30"));
    Dataset ledger(db.conn());
    ledger.setSql("select * from " + t2012);
    ledger.open();
    ledger.edit();
    ledger.setValue("损赔说明", "改过");
    // Another user audits the entry while it is being edited here.
    AuditLedgerEntries(db.conn(), t2012, {a}, "小王", day, false);
    try {
        SaveLedgerEntry(ledger, t2012);
        FAIL() << "the save went through";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), QString("账目\"A-1\"(ID %1)已经审核通过，禁止修改！").arg(a));
    }
    EXPECT_EQ(ledger.state(), Dataset::State::Edit);
    EXPECT_EQ(ledger.asString("损赔说明"), "改过");
    EXPECT_EQ(cell("select 损赔说明 from " + t2012).toString(), "备注");
}

TEST_F(LedgerAdminTest, TablesOfAnOlderVersionWithoutTheAdjustmentColumns) {
    // Year tables as an older version made them, without 调整天数 and 调整标志.
    const auto older = [this](const QString& table) {
        if (!LedgerTableExists(db.conn(), table)) {
            ASSERT_TRUE(CreateLedgerTable(db.conn(), table));
        }
        db.conn().execute("alter table " + table + " drop column 调整天数");
        db.conn().execute("alter table " + table + " drop column 调整标志");
    };
    older(t2012);
    older("租金表2011");
    db.conn().execute("insert into 租金表2012 (日期,设备编码,起租日期,核算日期,本期租价) "
                      "values ('2012-04','OLD-1','2012-04-01','2012-04-11',2)");
    // A year table no upgrade knows of still audits: its entries count as ordinary ones.
    db.conn().execute("insert into 租金表2011 (日期,设备编码,起租日期,核算日期,本期租价) "
                      "values ('2011-04','OLD-2','2011-04-01','2011-04-06',2)");
    EXPECT_EQ(AuditLedgerEntries(db.conn(), "租金表2011", {1}, "ADMIN", day, false), 1);
    EXPECT_EQ(cell("select 本期租金 from 租金表2011").toMoney(), Money::fromInt(10));

    // The 2012 table cannot take an adjustment entry until the start-up upgrade adds the columns.
    EXPECT_THROW(AppendAdjustmentEntries(db.conn(), t2012, {1}, "2012-05", "ADMIN"), DbError);
    EXPECT_EQ(count("select count(*) from 租金表2012"), 1);
    UpgradeDatabase(db.conn(), {});
    EXPECT_EQ(AppendAdjustmentEntries(db.conn(), t2012, {1}, "2012-05", "ADMIN"), 1);
    EXPECT_EQ(count("select count(*) from 租金表2012 where 调整标志=1 and 日期='2012-05'"), 1);
}
