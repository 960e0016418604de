// Renewal, compute-all and block setting as routines over keys, on real database files.
#include "accounting/Renewal.h"
#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "data/Dataset.h"
#include "data/Startup.h"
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
    Value cell(const QString& sql) { return db.conn().scalar(sql); }
    int count(const QString& sql) { return int(cell(sql).toInt()); }

    static RenewalRequest request(const QStringList& codes, const char* date, const QString& scope = {}) {
        return {EquipmentScope::ofCodes(codes), dt(date).date(), "ADMIN", scope};
    }
    // A renewal run; a refusal's warning into *refused.
    RunResult renew(const QStringList& codes, const char* date, QString* refused = nullptr) {
        const RunResult r = RenewUnits(db.conn(), request(codes, date));
        if (refused) *refused = r.refused ? r.warning : QString();
        return r;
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
    // 1900-01-01 to 2012-04-30: more days than an entry's 本期天数 holds.
    add("O1", "不含租", "1900-01-01");
    // X1's period already has an entry of the month (a run killed between entry and advance).
    auto ds = listed();
    ds->locate("设备编码", "X1");
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    ASSERT_TRUE(WriteRenewalEntry(db.conn(), "租金表2012", "ADMIN", *ds, dt("2012-04-30"), "2012-04-30"));
    db.conn().execute(
        "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (7,0,'东区','-7-',2)");

    const struct {
        QStringList codes;
        QString scope; // the user's lessee category
        QString warning;
    } cases[] = {
        {{"A1", "W1", "N1"}, {}, "\"W1\"没在租赁单位，不能续租。请正确选择要续租的设备！"},
        {{"G1"}, {}, "\"G1\"没在租赁单位，不能续租。请正确选择要续租的设备！"},
        {{"A1", "N1", "W1"}, {}, "\"N1\"的起租日期空，不能续租。请正确选择要续租的设备！"},
        {{"L1"}, {}, "\"L1\"的起租日期比核算日期晚,请正确选择要续租的设备！"},
        {{"A1", "O1"}, {}, "\"O1\"的起租日期到核算日期超过32767天，不能续租。请正确选择要续租的设备！"},
        {{"A1", "x1"}, {}, "\"X1\"的同期账已生成过，请先删除旧账！"},
        // a row the list showed, deleted or renamed by another workstation since
        {{"A1", "NOPE"}, {}, "设备\"NOPE\"不存在（可能已被其他工作站删除或改名），请刷新后重新选择！"},
        // a lessee outside the user's lessee category
        {{"A1"}, "7", "\"A1\"所在的租赁单位不在当前用户的数据权限内，不能续租。请正确选择要续租的设备！"},
        {{"A1"}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes.join(",").toStdString());
        const RenewalCheck check = CheckRenewal(db.conn(), request(c.codes, "2012-04-30", c.scope));
        EXPECT_EQ(check.ok, c.warning.isEmpty());
        EXPECT_EQ(check.warning, c.warning);
        if (c.warning.isEmpty()) continue;
        // The run checks the same under the write lock and writes nothing on a refusal.
        const RunResult r = RenewUnits(db.conn(), request(c.codes, "2012-04-30", c.scope));
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.warning, c.warning);
        EXPECT_EQ(r.done, 0);
    }
    EXPECT_EQ(count("select count(*) from 租金表2012"), 1);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='A1'").toDate(), QDate(2012, 4, 1));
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
    // A refused run of a new year writes nothing, and makes no year table either.
    QString refused;
    renew({"Y1", "Z1"}, "2013-01-01", &refused);
    EXPECT_EQ(refused, "\"Z1\"没在租赁单位，不能续租。请正确选择要续租的设备！");
    EXPECT_FALSE(LedgerTableExists(db.conn(), "租金表2013"));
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
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    // The ledger refuses R2's entry, as a full disk or another program's lock would.
    test::RefuseRows(db.conn(), QStringLiteral("refuse_r2"), QStringLiteral("BEFORE INSERT ON 租金表2012"),
                     QStringLiteral("NEW.设备编码='R2'"), QStringLiteral("账目被拒绝"));
    std::vector<int> progress;
    const RunResult r =
        RenewUnits(db.conn(), request({"R1", "R2", "R3"}, "2012-04-30"), [&](int done, int total) {
            EXPECT_EQ(total, 3);
            progress.push_back(done);
            return true;
        });
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.failedCode, "R2");
    EXPECT_TRUE(r.warning.startsWith("生成账目出错：")) << r.warning.toStdString();
    EXPECT_EQ(progress, std::vector<int>{1});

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
    RunResult r = ComputeAllRows(db.conn(), EquipmentScope::all(), dt("2012-04-30").date());
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='C1'").toInt(), 29);
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='C2'").toMoney(), money("100"));

    // A price too large for the money range refuses that row alone; the run ends there.
    db.conn().execute("update 设备资料表 set 本期租价=:p, 本期租金=null where 设备编码='C2'",
                      {{"p", Value(money("900000000000000"))}});
    db.conn().execute("update 设备资料表 set 本期租金=null where 设备编码='C1'");
    r = ComputeAllRows(db.conn(), EquipmentScope::all(), dt("2012-04-30").date());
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
    const QStringList rows{"S1", "S2"};
    const QDate d(2012, 4, 30);

    RunResult r = SetBlockColumn(db.conn(), rows, "损赔金额", "12.5", d);
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(r.done, 2);
    // S1: 29 days + 1 adjustment day at 10, plus the damage; S2 (含停租日): 10 days + 1 at 20
    EXPECT_EQ(cell("select 本期总额 from 设备资料表 where 设备编码='S1'").toMoney(), money("312.5"));
    EXPECT_EQ(cell("select 本期总额 from 设备资料表 where 设备编码='S2'").toMoney(), money("232.5"));

    r = SetBlockColumn(db.conn(), rows, "损赔说明", "", d);
    ASSERT_TRUE(r.complete) << r.warning.toStdString();
    EXPECT_EQ(count("select count(*) from 设备资料表 where 损赔说明 is null or 损赔说明=''"), 2);

    // A text that is no date ends the run at the first row with the engine's words; nothing changes.
    r = SetBlockColumn(db.conn(), rows, "起租日期", "2012-13-45", d);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.failedCode, "S1");
    EXPECT_FALSE(r.warning.isEmpty());
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='S1'").toDate(), QDate(2012, 4, 1));

    // A start date no period could be billed from: refused before any row is touched.
    r = SetBlockColumn(db.conn(), rows, "起租日期", "9999-12-31", d);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.warning, BillableDateProblem(QDate(9999, 12, 31), QDate::currentDate()));
    EXPECT_EQ(count("select count(*) from 设备资料表 where 起租日期>'2013-01-01'"), 0);

    // A row deleted by another workstation since the block was picked ends the run there.
    r = SetBlockColumn(db.conn(), {"S1", "GONE", "S2"}, "损赔说明", "新说明", d);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.failedCode, "GONE");
    EXPECT_EQ(cell("select 损赔说明 from 设备资料表 where 设备编码='S1'").toString(), "新说明");
    EXPECT_NE(cell("select 损赔说明 from 设备资料表 where 设备编码='S2'").toString(), "新说明");

    // Only the four block-set columns.
    r = SetBlockColumn(db.conn(), rows, "设备编码", "X", d);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(count("select count(*) from 设备资料表 where 设备编码='X'"), 0);
    EXPECT_TRUE(prompter.messages().empty()) << "the routine shows nothing itself";
}

// What a run bills is what is stored when it holds the write lock: a second connection on the
// file (another workstation) that renewed or moved a unit after the first one's check made its
// run refuse, and nothing is billed twice.
TEST_F(RenewalTest, TheRunDecidesOnTheRowsStoredWhenItHoldsTheLock) {
    add("K1", "不含租", "2012-04-01");
    add("K2", "含租", "2012-04-01");
    const RenewalRequest both = request({"K1", "K2"}, "2012-04-30");
    ASSERT_TRUE(CheckRenewal(db.conn(), both).ok);

    Connection other; // the file as a second program opens it
    PrepareConnection(other);
    other.open();
    const RunResult first = RenewUnits(other, request({"K2"}, "2012-04-30"));
    ASSERT_TRUE(first.complete) << first.warning.toStdString();

    const RunResult r = RenewUnits(db.conn(), both);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.warning, "\"K2\"的起租日期比核算日期晚,请正确选择要续租的设备！");
    EXPECT_EQ(count("select count(*) from 租金表2012 where 设备编码='K2'"), 1);
    EXPECT_EQ(count("select count(*) from 租金表2012 where 设备编码='K1'"), 0);

    // A unit stopped and moved to a warehouse by the other program is no longer renewed.
    other.execute("update 设备资料表 set 所在单位='仓库', 起租日期=null where 设备编码='K1'");
    EXPECT_EQ(RenewUnits(db.conn(), request({"K1"}, "2012-04-30")).warning,
              "\"K1\"没在租赁单位，不能续租。请正确选择要续租的设备！");
    EXPECT_EQ(count("select count(*) from 租金表2012"), 1);
}

// A date no period can be billed up to: refused before anything is written, no year table made.
TEST_F(RenewalTest, AnUnbillableDateIsRefusedBeforeAnythingIsWritten) {
    add("F1", "不含租", "2012-04-01");
    for (const QDate& d : {QDate(9999, 12, 31), QDate(1850, 1, 31)}) {
        SCOPED_TRACE(d.toString("yyyy-MM-dd").toStdString());
        const RenewalRequest req{EquipmentScope::ofCodes({"F1"}), d, "ADMIN", {}};
        const QString problem = BillableDateProblem(d, QDate::currentDate());
        ASSERT_FALSE(problem.isEmpty());
        EXPECT_EQ(CheckRenewal(db.conn(), req).warning, problem);
        const RunResult r = RenewUnits(db.conn(), req);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.warning, problem);
        EXPECT_FALSE(LedgerTableExists(db.conn(), LedgerTableName(d.year())));
    }
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='F1'").toDate(), QDate(2012, 4, 1));
}

// Stopped between rows by its progress callback (the window's cancel), a run keeps the rows done.
TEST_F(RenewalTest, ARunStoppedBetweenRowsKeepsTheRowsDone) {
    for (const char* code : {"Q1", "Q2", "Q3", "Q4"})
        add(code, "不含租", "2012-04-01");
    const auto stopAfter = [](int n) { return [n](int done, int) { return done < n; }; };

    RunResult r = RenewUnits(db.conn(), request({"Q1", "Q2", "Q3", "Q4"}, "2012-04-30"), stopAfter(2));
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(count("select count(*) from 租金表2012"), 2);
    EXPECT_EQ(count("select count(*) from 设备资料表 where 起租日期='2012-04-30'"), 2);
    EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='2012-04'"), 1);

    r = ComputeAllRows(db.conn(), EquipmentScope::ofCodes({"Q3", "Q4", "Q1"}), QDate(2012, 4, 30),
                       stopAfter(1));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(count("select count(*) from 设备资料表 where 本期天数 is not null"), 1);
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='Q3'").toInt(), 29);

    // Stopping after the last row is no cancellation.
    r = ComputeAllRows(db.conn(), EquipmentScope::ofCodes({"Q3"}), QDate(2012, 4, 30), stopAfter(1));
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(r.cancelled);
}

// Compute-all reads exactly the rows of its scope: a unit, a category (its sub-categories too),
// every row, or a list of codes.
TEST_F(RenewalTest, ComputeAllWorksOnTheRowsOfItsScope) {
    Connection& c = db.conn();
    c.execute("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)");
    c.execute("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (2,1,'客户','-1-2-',1)");
    c.execute("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (3,2,'东区','-1-2-3-',2)");
    c.execute("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (12,1,'其他','-1-12-',2)");
    c.execute("update 单位资料表 set 分类编号=3 where 单位简称='含租'");
    c.execute("update 单位资料表 set 分类编号=2 where 单位简称='不含租'");
    c.execute("update 单位资料表 set 分类编号=12 where 单位简称='仓库'");
    add("H1", "含租", "2012-04-01");
    add("B1", "不含租", "2012-04-01");
    add("W1", "仓库", nullptr);
    add("N1", "空规则", "2012-04-01");

    const struct {
        EquipmentScope scope;
        QStringList computed;
    } cases[] = {
        {EquipmentScope::ofUnit("含租"), {"H1"}},
        {EquipmentScope::ofCategory(2), {"B1", "H1"}},
        {EquipmentScope::ofCategory(3), {"H1"}},
        {EquipmentScope::ofCategory(1), {"B1", "H1", "W1"}},
        {EquipmentScope::all(), {"B1", "H1", "N1", "W1"}},
        {EquipmentScope::ofCodes({"n1", "W1"}), {"N1", "W1"}},
        {EquipmentScope::ofUnit("%"), {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.computed.join(",").toStdString());
        c.execute("update 设备资料表 set 本期天数=null");
        const RunResult r = ComputeAllRows(c, k.scope, QDate(2012, 4, 30));
        ASSERT_TRUE(r.complete) << r.warning.toStdString();
        EXPECT_EQ(r.done, k.computed.size());
        Dataset done(c);
        done.setSql("select 设备编码 from 设备资料表 where 本期天数 is not null order by 设备编码");
        done.open();
        QStringList codes;
        for (int i = 0; i < done.rowCount(); ++i)
            codes << done.valueAt(i, 0).toString();
        EXPECT_EQ(codes, k.computed);
    }
}
