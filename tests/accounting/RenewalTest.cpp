// Renewal and compute-all as routines over the equipment query, on real database files.
#include "accounting/Renewal.h"
#include "accounting/LedgerEntries.h"
#include "data/Dataset.h"
#include "support/TestDb.h"
#include "support/Values.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zeph;

using test::dt;
using test::money;

namespace {

class RenewalTest : public ::testing::Test {
protected:
    test::TestDb db;
    ScriptedPrompter prompter;

    void SetUp() override {
        unit("含租", "租赁单位", "含停租日");
        unit("不含租", "租赁单位", "不含停租日");
        unit("空规则", "租赁单位", "");
        unit("怪规则", "租赁单位", "含停租日 ");
        unit("仓库", "内部仓库", "");
    }
    void unit(const QString& name, const QString& type, const QString& rule) {
        db.conn().execute("insert into 单位资料表 (单位简称,单位类型,租金计算) values (:n,:t,:r)",
                          {{"n", name}, {"t", type}, {"r", rule}});
    }
    void add(const QString& code, const QString& holder, const char* start, const char* price = "10",
             const QString& note = {}) {
        db.conn().execute(
            "insert into 设备资料表 (设备编码,设备名称,所在单位,标准租价,本期租价,起租日期,损赔说明,"
            "调整天数,损赔金额) values (:c,'挖掘机',:u,:p,:p,:s,:n,1,5)",
            {{"c", code},
             {"u", holder},
             {"p", Value(money(price))},
             {"s", start ? Value(dt(start)) : Value()},
             {"n", note.isEmpty() ? Value() : Value(note)}});
    }
    std::unique_ptr<Dataset> listed() {
        auto ds = std::make_unique<Dataset>(db.conn());
        ds->setSql(rentEquipmentBaseSql() + rentEquipmentOrder());
        ds->open();
        return ds;
    }
    std::vector<Dataset::Bookmark> marks(Dataset& ds, const QStringList& codes) {
        std::vector<Dataset::Bookmark> out;
        for (const QString& code : codes) {
            EXPECT_TRUE(ds.locate("设备编码", code)) << code.toStdString();
            out.push_back(ds.bookmark());
        }
        return out;
    }
    Value cell(const QString& sql) { return db.conn().scalar(sql); }
    int count(const QString& sql) { return int(cell(sql).toInt()); }

    // Check, then renew, as the window and zephctl do.
    RunResult renew(const QStringList& codes, const char* date, QString* refused = nullptr) {
        auto ds = listed();
        const auto scope = marks(*ds, codes);
        const RenewalCheck check = CheckRenewal(*ds, scope, dt(date));
        if (refused) *refused = check.warning;
        if (!check.ok) return {};
        return RenewRows(*ds, scope, dt(date), "ADMIN");
    }
};

} // namespace

TEST_F(RenewalTest, CheckRefusesTheFirstFailingRowWithItsWarning) {
    add("A1", "含租", "2012-04-01");
    add("W1", "仓库", nullptr);
    add("N1", "不含租", nullptr);
    add("L1", "不含租", "2012-04-30");
    add("X1", "不含租", "2012-03-01");
    add("G1", "无此单位", "2012-03-01");
    // X1's period already has an entry of the month (a run killed between entry and advance).
    auto ds = listed();
    ds->locate("设备编码", "X1");
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    ASSERT_TRUE(WriteRenewalEntry(db.conn(), "租金表2012", "ADMIN", *ds, dt("2012-04-30"), "2012-04-30"));

    const struct {
        QStringList codes;
        QString warning;
    } cases[] = {
        {{"A1", "W1", "N1"}, "\"W1\"没在租赁单位，不能续租。请正确选择要续租的设备！"},
        {{"G1"}, "\"G1\"没在租赁单位，不能续租。请正确选择要续租的设备！"},
        {{"A1", "N1", "W1"}, "\"N1\"的起租日期空，不能续租。请正确选择要续租的设备！"},
        {{"L1"}, "\"L1\"的起租日期比核算日期晚,请正确选择要续租的设备！"},
        {{"A1", "x1"}, "\"X1\"的同期账已生成过，请先删除旧账！"},
        {{"A1"}, ""},
    };
    for (const auto& c : cases) {
        ds->locate("设备编码", "A1");
        const RenewalCheck check = CheckRenewal(*ds, marks(*ds, c.codes), dt("2012-04-30"));
        EXPECT_EQ(check.ok, c.warning.isEmpty()) << c.codes.join(",").toStdString();
        EXPECT_EQ(check.warning, c.warning);
    }
    EXPECT_EQ(ds->asString("设备编码"), "A1") << "the check leaves the current row alone";
    EXPECT_EQ(count("select count(*) from 租金表2012"), 1);
    EXPECT_TRUE(prompter.messages().empty()) << "the routine shows nothing itself";
}

TEST_F(RenewalTest, RenewalChainsPeriodsByTheLesseesRule) {
    add("H1", "含租", "2012-04-01");
    add("B1", "不含租", "2012-04-01");
    add("E1", "空规则", "2012-04-01");
    add("U1", "怪规则", "2012-04-01");

    const RunResult r = renew({"H1", "B1", "E1", "U1"}, "2012-04-30");
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(r.done, 4);

    const struct {
        const char* code;
        const char* nextStart;
        int days; // charged in the entry (without the adjustment day)
    } cases[] = {{"H1", "2012-05-01", 30},
                 {"B1", "2012-04-30", 29},
                 {"E1", "2012-04-30", 29},
                 {"U1", "2012-04-30", 29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Dataset row(db.conn());
        row.setSql("select * from 设备资料表 where 设备编码=:c");
        row.setParam("c", QString(c.code));
        row.open();
        EXPECT_EQ(row.asDate("起租日期"), dt(c.nextStart));
        for (const char* col : {"本期天数", "调整天数", "本期租金", "损赔金额", "损赔说明", "本期总额"})
            EXPECT_TRUE(row.isNull(col)) << col;
        EXPECT_EQ(row.asMoney("本期租价"), money("10")) << "the price carries into the next period";

        Dataset e(db.conn());
        e.setSql("select * from 租金表2012 where 设备编码=:c");
        e.setParam("c", QString(c.code));
        e.open();
        ASSERT_EQ(e.rowCount(), 1);
        EXPECT_EQ(e.asString("日期"), "2012-04");
        EXPECT_EQ(e.asDate("核算日期"), dt("2012-04-30"));
        EXPECT_EQ(e.asInteger("本期天数"), c.days);
        EXPECT_EQ(e.asMoney("本期租金"), money("10") * (c.days + 1));
        EXPECT_EQ(e.asMoney("本期总额"), money("10") * (c.days + 1) + money("5"));
        EXPECT_TRUE(e.isNull("停租日期"));
    }
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2012-04'"), 1);

    // The second run at the same date stops at the third test, whatever the rule, and writes nothing.
    for (const char* code : {"H1", "B1"}) {
        QString refused;
        renew({code}, "2012-04-30", &refused);
        EXPECT_EQ(refused, QString("\"%1\"的起租日期比核算日期晚,请正确选择要续租的设备！").arg(code));
    }
    EXPECT_EQ(count("select count(*) from 租金表2012"), 4);

    // A later run of the same month adds entries but not a second month row.
    EXPECT_TRUE(renew({"B1"}, "2012-04-30").complete == false);
    add("B2", "不含租", "2012-04-10");
    ASSERT_TRUE(renew({"B2"}, "2012-04-30").complete);
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2012-04'"), 1);
}

TEST_F(RenewalTest, YearBoundaryAndFirstRenewalOfAYear) {
    add("Y1", "不含租", "2012-12-01");
    add("Y2", "不含租", "2012-12-01");
    add("Z1", "仓库", nullptr);
    // A refused check of a new year still leaves the year's table behind, empty.
    QString refused;
    renew({"Y1", "Z1"}, "2013-01-01", &refused);
    EXPECT_EQ(refused, "\"Z1\"没在租赁单位，不能续租。请正确选择要续租的设备！");
    ASSERT_TRUE(LedgerTableExists(db.conn(), "租金表2013"));
    EXPECT_EQ(count("select count(*) from 租金表2013"), 0);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='Y1'").toDate(), QDate(2012, 12, 1));

    ASSERT_TRUE(renew({"Y1"}, "2012-12-31").complete);
    EXPECT_EQ(count("select count(*) from 租金表2012 where 日期='2012-12' and 本期天数=30"), 1);
    ASSERT_TRUE(renew({"Y1"}, "2013-01-01").complete);
    ASSERT_TRUE(renew({"Y2"}, "2013-01-01").complete);
    EXPECT_EQ(count("select count(*) from 租金表2013 where 日期='2013-01'"), 2);
    EXPECT_EQ(count("select count(*) from 租金表2013 where 设备编码='Y1' and 本期天数=1"), 1);
    EXPECT_EQ(count("select count(*) from 租金表2013 where 设备编码='Y2' and 本期天数=31"), 1);
    EXPECT_EQ(count("select count(*) from 历史月份表"), 2);
}

TEST_F(RenewalTest, RunStoppingAtTheSecondRowKeepsTheFirstAndUndoesTheSecond) {
    add("R1", "不含租", "2012-04-01");
    add("R2", "不含租", "2012-04-01");
    add("R3", "不含租", "2012-04-01");
    auto ds = listed();
    const auto scope = marks(*ds, {"R1", "R2", "R3"});
    ASSERT_TRUE(CheckRenewal(*ds, scope, dt("2012-04-30")).ok);
    // The ledger refuses R2's entry, as a full disk or another program's lock would.
    db.conn().execute("CREATE TRIGGER refuse_r2 BEFORE INSERT ON 租金表2012 WHEN NEW.设备编码='R2' "
                      "BEGIN SELECT RAISE(ABORT, '账目被拒绝'); END");
    std::vector<int> progress;
    const RunResult r = RenewRows(*ds, scope, dt("2012-04-30"), "ADMIN", [&](int done, int total) {
        EXPECT_EQ(total, 3);
        progress.push_back(done);
    });
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.failedCode, "R2");
    EXPECT_TRUE(r.warning.startsWith("生成账目出错：")) << r.warning.toStdString();
    EXPECT_EQ(progress, std::vector<int>{1});
    EXPECT_EQ(ds->state(), Dataset::State::Browse);

    EXPECT_EQ(count("select count(*) from 租金表2012"), 1);
    EXPECT_EQ(count("select count(*) from 租金表2012 where 设备编码='R1'"), 1);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='R1'").toDate(), QDate(2012, 4, 30));
    for (const char* code : {"R2", "R3"}) {
        EXPECT_EQ(cell(QString("select 起租日期 from 设备资料表 where 设备编码='%1'").arg(code)).toDate(),
                  QDate(2012, 4, 1));
        EXPECT_EQ(cell(QString("select 调整天数 from 设备资料表 where 设备编码='%1'").arg(code)).toInt(), 1);
    }
    // The month holds R1's entry, so the ledger window must offer it.
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2012-04'"), 1);
}

TEST_F(RenewalTest, LargePricesStayExactOrAreRefusedClearly) {
    // 30 days plus one adjustment day, plus the damage amount of 5: the largest sums the money
    // columns take come out to the last ten-thousandth.
    add("P1", "含租", "2012-04-01", "3225806451.4515");
    // A price of 10^11 makes a rent beyond the money columns' range: refused with a clear text,
    // the row left as it was and no entry written.
    add("P2", "含租", "2012-04-01", "100000000000.1234");
    RunResult r = renew({"P1"}, "2012-04-30");
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(cell("select 本期租金 from 租金表2012").toString(), "99999999994.9965");
    EXPECT_EQ(cell("select 本期总额 from 租金表2012").toString(), "99999999999.9965");

    r = renew({"P2"}, "2012-04-30");
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.warning, "生成账目出错：字段“本期租金”的金额超出范围");
    EXPECT_EQ(count("select count(*) from 租金表2012"), 1);
    EXPECT_EQ(cell("select 本期租价 from 设备资料表 where 设备编码='P2'").toMoney(),
              money("100000000000.1234"));
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='P2'").toDate(), QDate(2012, 4, 1));
}

TEST_F(RenewalTest, ComputeAllSavesEveryRowAndStopsAtABadOne) {
    add("C1", "不含租", "2012-04-01");
    add("C2", "不含租", "2012-04-21");
    auto ds = listed();
    ds->locate("设备编码", "C2");
    RunResult r = ComputeAllRows(*ds, dt("2012-04-30"));
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(r.done, ds->rowCount());
    EXPECT_EQ(ds->asString("设备编码"), "C2") << "back on the row that was current";
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='C1'").toInt(), 29);
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='C2'").toMoney(), money("100"));

    // A price too large for the money range refuses that row alone; the run ends there.
    db.conn().execute("update 设备资料表 set 本期租价=:p, 本期租金=null where 设备编码='C2'",
                      {{"p", Value(money("900000000000000"))}});
    db.conn().execute("update 设备资料表 set 本期租金=null where 设备编码='C1'");
    ds->requery();
    r = ComputeAllRows(*ds, dt("2012-04-30"));
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.failedCode, "C2");
    EXPECT_FALSE(r.warning.isEmpty());
    EXPECT_FALSE(cell("select 本期租金 from 设备资料表 where 设备编码='C1'").isNull())
        << "rows before stay saved";
    EXPECT_TRUE(cell("select 本期租金 from 设备资料表 where 设备编码='C2'").isNull());
}

TEST(RenewalTexts, QuestionAndClosingText) {
    EXPECT_EQ(renewalQuestion("SB1", 3), "确认将所选(\"SB1\"等3个)设备进行续租吗？");
    EXPECT_EQ(renewalQuestion("SB1", 0), "确认将当前(\"SB1\"等1个)设备进行续租吗？");
    EXPECT_EQ(renewalDoneText(3), "续租处理完毕(3个设备生成租金账并续租)！");
}

// Block setting as a routine: each column as typed once for every row, computed and saved.
TEST_F(RenewalTest, BlockSettingSetsComputesAndSavesEveryRow) {
    add("S1", "不含租", "2012-04-01");
    add("S2", "含租", "2012-04-21", "20", "旧说明");
    auto ds = listed();
    const auto rows = marks(*ds, {"S1", "S2"});
    ds->locate("设备编码", "S2");

    RunResult r = SetBlockColumn(*ds, rows, "损赔金额", "12.5", dt("2012-04-30"));
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(ds->asString("设备编码"), "S2") << "back on the row that was current";
    // S1: 29 days + 1 adjustment day at 10, plus the damage; S2 (含停租日): 10 days + 1 at 20
    EXPECT_EQ(cell("select 本期总额 from 设备资料表 where 设备编码='S1'").toMoney(), money("312.5"));
    EXPECT_EQ(cell("select 本期总额 from 设备资料表 where 设备编码='S2'").toMoney(), money("232.5"));

    r = SetBlockColumn(*ds, rows, "损赔说明", "", dt("2012-04-30"));
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(count("select count(*) from 设备资料表 where 损赔说明 is null or 损赔说明=''"), 2);

    // A text that is no date ends the run at the first row with the engine's words; nothing changes.
    r = SetBlockColumn(*ds, rows, "起租日期", "2012-13-45", dt("2012-04-30"));
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.failedCode, "S1");
    EXPECT_FALSE(r.warning.isEmpty());
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='S1'").toDate(), QDate(2012, 4, 1));
    EXPECT_EQ(ds->state(), Dataset::State::Browse);

    // Only the four block-set columns.
    r = SetBlockColumn(*ds, rows, "设备编码", "X", dt("2012-04-30"));
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(count("select count(*) from 设备资料表 where 设备编码='X'"), 0);
    EXPECT_TRUE(prompter.messages().empty()) << "the routine shows nothing itself";
}
