// Compute-all over a unit, a category or every row writes its rows several to a statement.
// What it stores, what it reports and where it stops are those of the row-by-row run over the
// same rows (the run over a list of codes), also when a row fails in the middle of a set.
#include "accounting/Renewal.h"
#include "data/Dataset.h"
#include "support/TestDb.h"
#include "support/Values.h"

#include <gtest/gtest.h>
#include <thread>

using namespace zeph;
using test::money;

namespace {

// Enough rows that a failing row lies past several statements and savepoints of the run.
constexpr int kRows = 5000;
constexpr int kBad = 4500;
constexpr int kStop = 4300;

QString code(int i) {
    return QStringLiteral("Q%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Rows of every kind the computation meets: both end-day rules and a holder with none, no start
// date, a blank price (the standard price is taken), adjustment days, damage, rows computed
// already (nothing to write), and one whose rent leaves the money range.
void fill(Connection& c, int badPrice) {
    for (const char* u : {"含租", "不含租"})
        c.execute(
            "insert into 单位资料表 (单位简称,单位类型,租金计算) values (:n,'租赁单位',:r)",
            {{"n", QString::fromUtf8(u)}, {"r", QString::fromUtf8(u) == "含租" ? "含停租日" : "不含停租日"}});
    Connection::Transaction tx(c);
    for (int i = 0; i < kRows; ++i) {
        const bool started = i % 7 != 0;
        c.execute("insert into 设备资料表 (设备编码,设备名称,所在单位,标准租价,本期租价,起租日期,调整天数,"
                  "损赔金额,本期天数) values (:c,'挖掘机',:u,:s,:p,:d,:a,:m,:n)",
                  {{"c", code(i)},
                   {"u", i % 3 == 0   ? "含租"
                         : i % 3 == 1 ? "不含租"
                                      : "仓库"},
                   {"s", Value(money(i % 2 ? "12.5" : "3"))},
                   {"p", i == badPrice ? Value(money("900000000000000"))
                         : i % 5 == 0  ? Value()
                                       : Value(Money::fromUnits(10000 + i * 37))},
                   {"d", started ? Value(QDate(2012, 1 + i % 4, 1 + i % 28)) : Value()},
                   {"a", i % 4 == 0 ? Value() : Value(i % 3 - 1)},
                   {"m", i % 6 == 0 ? Value(money("0.0001")) : Value()},
                   {"n", i % 10 == 0 ? Value(0) : Value()}});
    }
    tx.commit();
}

// Every row's rent columns, and on the file how they are stored (a server's column keeps one type).
QStringList stored(test::TestDb& db) {
    Dataset q(db.conn());
    q.setSql(db.onServer() ? "select 设备编码,本期天数,本期租价,本期租金,本期总额 from 设备资料表 order by 设备编码"
                           : "select 设备编码,本期天数,本期租价,本期租金,本期总额,typeof(本期天数) as t1,"
                             "typeof(本期租价) as t2,typeof(本期租金) as t3,typeof(本期总额) as t4 from 设备资料表 "
                             "order by 设备编码");
    q.open();
    QStringList rows;
    for (int r = 0; r < q.rowCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < q.fieldCount(); ++f)
            cells << q.textAt(r, f);
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace

TEST(ComputeAllSets, StoresWhatTheRowByRowRunStores) {
    QStringList codes;
    for (int i = 0; i < kRows; ++i)
        codes << code(i);
    const QDate day(2012, 4, 30);
    // Whole; a row whose computation fails late in the run; a row the engine refuses to save
    // (a trigger of another tool) as late, after rows of its set were computed.
    enum class Fault { None, Computation, Save };
    for (const Fault fault : {Fault::None, Fault::Computation, Fault::Save}) {
        SCOPED_TRACE(int(fault));
        const int bad = fault == Fault::None ? -1 : kBad;
        const auto prepare = [&](test::TestDb& db) {
            fill(db.conn(), fault == Fault::Computation ? bad : -1);
            if (fault == Fault::Save)
                test::RefuseRows(db.conn(), "拒绝", "BEFORE UPDATE OF 本期租金 ON 设备资料表",
                                 QStringLiteral("new.设备编码='%1'").arg(code(bad)), "拒绝保存");
        };
        test::TestDb sets;
        prepare(sets);
        const RunResult a = ComputeAllRows(sets.conn(), EquipmentScope::all(), day);
        test::TestDb rows;
        prepare(rows);
        const RunResult b = ComputeAllRows(rows.conn(), EquipmentScope::ofCodes(codes), day);

        EXPECT_EQ(a.complete, fault == Fault::None) << a.warning.toStdString();
        EXPECT_EQ(a.complete, b.complete);
        EXPECT_EQ(a.done, fault == Fault::None ? kRows : bad);
        EXPECT_EQ(a.done, b.done);
        EXPECT_EQ(a.failedCode, b.failedCode);
        if (fault == Fault::Save) {
            EXPECT_TRUE(a.warning.contains(QStringLiteral("拒绝保存"))) << a.warning.toStdString();
        } else {
            EXPECT_EQ(a.warning, b.warning);
        }
        const QStringList got = stored(sets), want = stored(rows);
        ASSERT_EQ(got.size(), want.size());
        for (int i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "row " << i;
    }
}

// Stopped from the progress dialog between rows, in the middle of a set: the rows before stay
// computed and saved, the rows after are not touched; the dialog is told the whole count.
TEST(ComputeAllSets, AStopBetweenRowsKeepsTheRowsBefore) {
    QStringList codes;
    for (int i = 0; i < kRows; ++i)
        codes << code(i);
    const QDate day(2012, 4, 30);
    int totalSeen = 0;
    const auto stopLate = [&](int done, int total) {
        totalSeen = total;
        return done < kStop;
    };
    test::TestDb sets;
    fill(sets.conn(), -1);
    const RunResult a = ComputeAllRows(sets.conn(), EquipmentScope::all(), day, stopLate);
    EXPECT_EQ(totalSeen, kRows);
    test::TestDb rows;
    fill(rows.conn(), -1);
    const RunResult b = ComputeAllRows(rows.conn(), EquipmentScope::ofCodes(codes), day, stopLate);
    EXPECT_TRUE(a.cancelled);
    EXPECT_FALSE(a.complete);
    EXPECT_EQ(a.done, kStop);
    EXPECT_EQ(a.done, b.done);
    EXPECT_EQ(stored(sets), stored(rows));
    EXPECT_EQ(sets.conn().scalar("select count(*) from 设备资料表 where 本期总额 is not null").toInt(), kStop);
}

// Two clerks start compute-all over every row at once on one database: the later one waits for the
// earlier one's commit, both end complete, and the rows are those one run stores.
TEST(ComputeAllSets, TwoClerksAtOnceStoreWhatOneRunStores) {
    const QDate day(2012, 4, 30);
    test::TestDb once;
    fill(once.conn(), -1);
    ASSERT_TRUE(ComputeAllRows(once.conn(), EquipmentScope::all(), day).complete);

    test::TestDb db;
    fill(db.conn(), -1);
    Connection other;
    other.sameDatabaseAs(db.conn());
    other.setBusyTimeout(60000);
    db.conn().setBusyTimeout(60000);
    RunResult second;
    RunResult first;
    std::thread clerk([&] { second = ComputeAllRows(other, EquipmentScope::all(), day); });
    first = ComputeAllRows(db.conn(), EquipmentScope::all(), day);
    clerk.join();
    for (const RunResult* r : {&first, &second}) {
        EXPECT_TRUE(r->complete) << r->warning.toStdString();
        EXPECT_EQ(r->done, kRows);
    }
    EXPECT_EQ(stored(db), stored(once));
}
