// The ledger window on a year table of 12 months x about 30,000 entries (seeded as `zephctl seed`
// does): opening it on a month (every entry, the root category), switching month, auditing 10,000
// selected entries, 10,000 adjustment entries, and the footer sums after a filter change (checked
// to the cent against the month's entries summed apart from the grid).
// The file is made once in the temporary folder: build/bin/bench_ledgerwindow
#include "BenchDb.h"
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

constexpr int kMonths = 12;
constexpr int kRun = 10000;

QString benchDir() {
    return QDir::tempPath() + QStringLiteral("/zeph_bench_ledger_12_months");
}

QString monthText(int m) {
    return QStringLiteral("2012-%1").arg(m, 2, 10, QLatin1Char('0'));
}

// The total of 本期总额 of one month, summed entry by entry apart from the grid.
Money monthTotal(Connection& c, const QString& month) {
    Dataset q(c);
    q.setSql(QStringLiteral("select 本期总额 from 租金表2012 where 日期=:m"));
    q.setParam(QStringLiteral("m"), month);
    q.open();
    Money total;
    for (int r = 0; r < q.rowCount(); ++r)
        total += q.valueAt(r, 0).toMoney();
    return total;
}

// 租金表2012 with 12 months of about 30,000 entries each: the seeded units on hire with a start date
// billed month by month, as `zephctl seed --equipment 100000 --ledger-months 12` does.
void fillLedger(Connection& c) {
    SeedEquipment(c, 100000);
    SeedLedger(c, kMonths, QDate(2012, 12, 1));
}

AppContext& context() {
    static AppContext ctx;
    static bool ready = [] {
        const QString dir = benchDir();
        bench::ensureBenchDb(dir, [&dir](Connection& c) {
            std::fprintf(stderr, "seeding %d ledger months in %s ...\n", kMonths, qPrintable(dir));
            fillLedger(c);
        });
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
    if (rows != ctx.connection()
                    .scalar(QStringLiteral("select count(*) from 租金表2012 where 日期='2012-12'"))
                    .toInt())
        state.SkipWithError("the month does not list every entry");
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
    const Money expected = monthTotal(ctx.connection(), monthText(12));
    if (f.DBGridEh2->footerSum(totalCol).toMoney() != expected) {
        std::fprintf(stderr, "footer %s, generated %s (month %s)\n",
                     qPrintable(f.DBGridEh2->footerSum(totalCol).toString()), qPrintable(expected.toString()),
                     qPrintable(f.Month()));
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
    state.counters["rows"] = f.ADOQuery2->rowCount();
}
BENCHMARK(BM_FooterAfterFilter)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv);
}
