// The ledger window on a year table of 12 months x 30,000 entries: opening it on a month (every
// entry, "全部"), switching month, auditing 10,000 selected entries, 10,000 adjustment entries,
// and the footer sums after a filter change (checked to the cent against the generator's total).
// The file is made once in the temporary folder: build/bin/bench_ledgerwindow
#include "BenchMain.h"
#include "DemoData.h"
#include "accounting/LedgerAdmin.h"
#include "accounting/LedgerEntries.h"
#include "accounting/TZulinPGLForm.h"
#include "core/AppContext.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

using namespace zeph;

namespace {

constexpr int kPerMonth = 30000;
constexpr int kMonths = 12;
constexpr int kRun = 10000;

QString benchDir() {
    return QDir::tempPath() + QStringLiteral("/zeph_bench_ledger_12x30000");
}

QString monthText(int m) {
    return QStringLiteral("2012-%1").arg(m, 2, 10, QLatin1Char('0'));
}

// The total of 本期总额 of one month, as the generator wrote it.
Money monthTotal(int m) {
    Money total;
    for (int i = 0; i < kPerMonth; ++i) {
        const Money price = Money::fromUnits(123456 + (i % 997) * 37);
        const int days = 20 + (i + m) % 11;
        total += price * days + Money::fromUnits((i % 13) * 5001);
    }
    return total;
}

// 租金表2012 with 12 months of 30,000 entries each, spread over the seeded lessees.
void fillLedger(Connection& c) {
    SeedEquipment(c, kPerMonth);
    QStringList codes, lessees;
    {
        Dataset q(c);
        q.setSql(QStringLiteral("select 设备编码 from 设备资料表 order by 设备编码"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            codes << q.asString(QStringLiteral("设备编码"));
        q.close();
        q.setSql(QStringLiteral("select 单位简称 from 单位资料表 where 单位类型='租赁单位'"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            lessees << q.asString(QStringLiteral("单位简称"));
    }
    const QString table = LedgerTableName(2012);
    CreateLedgerTable(c, table);
    Connection::Transaction tx(c);
    const QString insert =
        QStringLiteral("insert into ") + table +
        QStringLiteral(
            " (日期,账目生成,设备编码,设备名称,规格型号,名称简码,所在单位,单位类型,本期租价,起租日期,"
            "核算日期,损赔金额,本期天数,本期租金,本期总额,租金计算,生成时间,调整标志) values "
            "(?,'ADMIN',?,'挖掘机','PC200','WJJ',?,'租赁单位',?,?,?,?,?,?,?,'不含停租日',"
            "'2012-12-31 18:00:00',0)");
    for (int m = 1; m <= kMonths; ++m) {
        const QDate start(2012, m, 1);
        for (int i = 0; i < kPerMonth; ++i) {
            const Money price = Money::fromUnits(123456 + (i % 997) * 37);
            const int days = 20 + (i + m) % 11;
            const Money damage = Money::fromUnits((i % 13) * 5001);
            const std::vector<Value> v{Value(monthText(m)),
                                       Value(codes[i % codes.size()]),
                                       Value(lessees[i % lessees.size()]),
                                       Value(price),
                                       Value(start),
                                       Value(start.addDays(days)),
                                       Value(damage),
                                       Value(std::int64_t(days)),
                                       Value(price * days),
                                       Value(price * days + damage)};
            c.executePositional(insert, v);
        }
        c.execute(QStringLiteral("insert into 历史月份表 (历史月份) values (:m)"),
                  {{QStringLiteral("m"), monthText(m)}});
    }
    tx.commit();
}

AppContext& context() {
    static AppContext ctx;
    static bool ready = [] {
        const QString dir = benchDir();
        setAppDir(dir);
        if (!QFileInfo::exists(dir + QStringLiteral("/MainData.mdb"))) {
            QDir().mkpath(dir);
            CreateDeliveredDatabase(dir);
            Connection c;
            PrepareConnection(c);
            std::fprintf(stderr, "filling %d ledger entries in %s ...\n", kPerMonth * kMonths,
                         qPrintable(dir));
            fillLedger(c);
        }
        PrepareConnection(ctx.connection());
        // an interrupted earlier run may have left its adjustment month behind
        ctx.connection().execute(QStringLiteral("delete from 历史月份表 where 历史月份>'2012-12'"));
        ctx.CurrentUser = QStringLiteral("ADMIN");
        ctx.CurrentRights = QStringLiteral("11111111111111111");
        // the whole lessee tree in scope: the window opens on its first node, every entry listed
        ctx.ScopeLesseeCode =
            ctx.connection()
                .scalar(QStringLiteral("select top 1 类别号 from 单位分类表 where 父类号=0"))
                .toString();
        return true;
    }();
    (void)ready;
    return ctx;
}

std::vector<LedgerId> firstIds(AppContext& ctx, const QString& month, int n) {
    Dataset q(ctx.connection());
    q.setSql(QStringLiteral("select top %1 ID from 租金表2012 where 日期=:m order by ID").arg(n));
    q.setParam(QStringLiteral("m"), month);
    q.open();
    std::vector<LedgerId> ids;
    for (q.first(); !q.eof(); q.next())
        ids.push_back(q.asInteger(QStringLiteral("ID")));
    return ids;
}

void BM_OpenOnAMonth(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        TZulinPGLForm f(ctx, false);
        f.FormShow();
        rows = f.ADOQuery2->rowCount();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming(); // freeing the window is not part of opening it
        f.ADOQuery2->close();
        state.ResumeTiming();
    }
    if (rows != kPerMonth) state.SkipWithError("the month does not list every entry");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenOnAMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SwitchMonth(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    TZulinPGLForm f(ctx, false);
    f.FormShow();
    int i = 0;
    for (auto _ : state) {
        f.ComboBox1->setCurrentIndex(++i % 2);
        f.ComboBox1CloseUp();
        benchmark::DoNotOptimize(f.ADOQuery2->rowCount());
    }
    state.counters["rows"] = f.ADOQuery2->rowCount();
}
BENCHMARK(BM_SwitchMonth)->Unit(benchmark::kMillisecond)->Iterations(4);

// Audit (and, on the next iteration, its undo) of 10,000 entries: one transaction.
void BM_Audit10000(benchmark::State& state) {
    AppContext& ctx = context();
    const std::vector<LedgerId> ids = firstIds(ctx, monthText(6), kRun);
    bool undo = false;
    for (auto _ : state) {
        const int n = AuditLedgerEntries(ctx.connection(), LedgerTableName(2012), ids, ctx.CurrentUser,
                                         QDate(2013, 1, 5), undo);
        if (n != kRun) state.SkipWithError("not every entry audited");
        undo = !undo;
    }
    if (undo)
        AuditLedgerEntries(ctx.connection(), LedgerTableName(2012), ids, ctx.CurrentUser, QDate(2013, 1, 5),
                           true);
    state.counters["entries"] = kRun;
}
BENCHMARK(BM_Audit10000)->Unit(benchmark::kMillisecond)->Iterations(4);

// 10,000 adjustment entries of December into January of the next year (its table made on the
// first run); the entries are removed again outside the timing.
void BM_Adjust10000(benchmark::State& state) {
    AppContext& ctx = context();
    const std::vector<LedgerId> ids = firstIds(ctx, monthText(12), kRun);
    for (auto _ : state) {
        const int n = AppendAdjustmentEntries(ctx.connection(), LedgerTableName(2012), ids,
                                              AdjustmentTargetMonth(monthText(12), QDate()), ctx.CurrentUser);
        if (n != kRun) state.SkipWithError("not every entry written");
        state.PauseTiming();
        ctx.connection().execute(QStringLiteral("delete from 租金表2013"));
        ctx.connection().execute(QStringLiteral("delete from 历史月份表 where 历史月份='2013-01'"));
        state.ResumeTiming();
    }
    state.counters["entries"] = kRun;
}
BENCHMARK(BM_Adjust10000)->Unit(benchmark::kMillisecond)->Iterations(4);

// A quick-search keystroke and the footer sums recounted, on the month's 30,000 entries; the
// unfiltered total is checked against the generator's to the cent.
void BM_FooterAfterFilter(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    TZulinPGLForm f(ctx, false);
    f.FormShow();
    const int totalCol = f.DBGridEh2->columnByField(QStringLiteral("本期总额"));
    if (f.DBGridEh2->footerSum(totalCol).toMoney() != monthTotal(12)) {
        std::fprintf(stderr, "footer %s, generated %s (month %s)\n",
                     qPrintable(f.DBGridEh2->footerSum(totalCol).toString()),
                     qPrintable(monthTotal(12).toString()), qPrintable(f.Month()));
        state.SkipWithError("footer total differs from the entries' total");
        return;
    }
    const QStringList typed = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QString()};
    size_t i = 0;
    for (auto _ : state) {
        f.Edit6Change(typed[int(i++ % size_t(typed.size()))]);
        for (int c = 0; c < f.DBGridEh2->columnCount(); ++c)
            benchmark::DoNotOptimize(f.DBGridEh2->footerText(c));
    }
    state.counters["rows"] = kPerMonth;
}
BENCHMARK(BM_FooterAfterFilter)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv);
}
