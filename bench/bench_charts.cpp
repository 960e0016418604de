// The business charts' figures on ten years of ledger: 100,000 seeded equipment rows and 120 months
// of entries (`zephctl seed --equipment 100000 --ledger-months 120`, about 30,000 entries a month),
// made once in /tmp/zeph_bench_charts. Each figure is one aggregate statement; the target is 1 s.
#include "BenchDb.h"

#include "charts/BusinessCharts.h"

#include <QCoreApplication>
#include <QDate>
#include <benchmark/benchmark.h>

using namespace zeph;

namespace {

// One connection serves all the benchmarks here. The first call makes the file if needed and opens
// it; as each benchmark calls this ahead of its timing loop, that cost stays out of the figures.
Connection& db() {
    static std::unique_ptr<Connection> c = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/zeph_bench_charts");
        bench::ensureBenchDb(dir, [](Connection& c) {
            SeedEquipment(c, 100000);
            SeedLedger(c, 120, QDate::currentDate());
        });
        auto conn = std::make_unique<Connection>();
        PrepareConnection(*conn);
        conn->open();
        // Run on each start, so a file left by an earlier run gets the indexes too.
        EnsureChartIndexes(*conn);
        return conn;
    }();
    return *c;
}

// The first day of the current month: 17 March 2025 gives 1 March 2025.
QDate thisMonth() {
    return QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1);
}

void BM_MonthlyRent24(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        const MonthlyRent r = QueryMonthlyRent(c, thisMonth());
        // Using the result keeps the compiler from dropping the work that made it.
        benchmark::DoNotOptimize(r.amounts.size());
    }
}
BENCHMARK(BM_MonthlyRent24)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Utilisation24(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        // Both end months count, so 23 back makes 24: from March 2025 the range starts in April
        // 2023.
        const Utilisation u = QueryUtilisation(c, thisMonth().addMonths(-23), thisMonth());
        benchmark::DoNotOptimize(u.lines.size());
    }
}
BENCHMARK(BM_Utilisation24)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TopLesseesOneYear(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        // Eleven months back plus the current one makes twelve.
        const auto top = QueryTopLessees(c, thisMonth().addMonths(-11), thisMonth());
        benchmark::DoNotOptimize(top.size());
    }
}
BENCHMARK(BM_TopLesseesOneYear)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TopLesseesTenYears(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        // 119 back plus the current month is 120, as many months as the seed asks for.
        const auto top = QueryTopLessees(c, thisMonth().addMonths(-119), thisMonth());
        benchmark::DoNotOptimize(top.size());
    }
}
BENCHMARK(BM_TopLesseesTenYears)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdleEquipment(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        // Takes today's date, not the first of the month as the other queries do.
        const auto idle = QueryIdleEquipment(c, 90, QDate::currentDate());
        benchmark::DoNotOptimize(idle.size());
    }
}
BENCHMARK(BM_IdleEquipment)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Written out instead of BENCHMARK_MAIN so that a Qt application object exists while the
    // benchmarks run. The queries need no widgets, so the core class is enough.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
