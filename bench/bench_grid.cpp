// The data grid over 100,000 equipment rows: showing the rows (model reset and first paint), the
// footer recount after a filter change, and a title-click sort. Raw SQLite doing the same sum
// runs alongside for a ratio.
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"

#include "BenchMain.h"
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace zeph;

namespace {

// Measures a grid over one large table: attaching the dataset, scrolling, filtering with footer
// sums, and sorting. All benchmarks share a single Fixture with a temporary database, its
// connection and one open dataset, while makeGrid gives each a grid of its own. Because the
// dataset is shared, its filter state carries over from one benchmark to the next, so those that
// filter switch it off again at the end and those that need every row switch it off at the start.
constexpr int kRows = 100000;

struct Fixture {
    // The member order matters on destruction: the dataset goes first, then the connection, and
    // the folder with the database file last.
    QTemporaryDir dir;
    Connection conn;
    std::unique_ptr<Dataset> ds;

    Fixture() {
        setAppDir(dir.path());
        CreateDeliveredDatabase(dir.path());
        PrepareConnection(conn);
        // One transaction for all the inserts; without it SQLite would commit each row separately,
        // and seeding would take far longer.
        Connection::Transaction tx(conn);
        const char* units[] = {"一号仓库", "华东建设", "维修中心", "客户仓库"};
        // Row 13 gets unit 1, 13 days and the date 2012-02-14; days stop at 28, so they are valid
        // in every month. The price product i * 7919 is computed in int and stays below 792
        // million here, but would overflow from i = 271182 if kRows were raised that far.
        for (int i = 0; i < kRows; ++i) {
            conn.execute(
                QStringLiteral("insert into 设备资料表 (设备编码,设备名称,规格型号,所在单位,标准租价,"
                               "本期天数,起租日期) values (:c,:n,:g,:u,:p,:d,:s)"),
                {{QStringLiteral("c"), QStringLiteral("E%1").arg(i, 6, 10, QLatin1Char('0'))},
                 {QStringLiteral("n"), QStringLiteral("设备%1号").arg(i % 977)},
                 {QStringLiteral("g"), QStringLiteral("XJ-%1").arg(i % 131)},
                 {QStringLiteral("u"), QString::fromUtf8(units[i % 4])},
                 {QStringLiteral("p"), Value(Money::fromUnits(1000000 + (i * 7919) % 5000000))},
                 {QStringLiteral("d"), i % 31},
                 {QStringLiteral("s"), QStringLiteral("2012-%1-%2")
                                           .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                           .arg(1 + i % 28, 2, 10, QLatin1Char('0'))}});
        }
        tx.commit();
        ds = std::make_unique<Dataset>(conn);
        ds->setSql(
            QStringLiteral("select 设备编码, 设备名称, 规格型号, 所在单位, 标准租价, 本期天数, 起租日期 "
                           "from 设备资料表"));
        ds->open();
    }
};

// Seeded on the first call, which each benchmark makes before its loop, so the cost stays out of
// the timings.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The columns follow the order of the dataset's select. The calls after the loop address them by
// index, so a changed field list needs these indexes changed too: 0 is the code, 4 the price, 5
// the days.
std::unique_ptr<DataGrid> makeGrid() {
    auto g = std::make_unique<DataGrid>();
    const char* fields[] = {"设备编码", "设备名称", "规格型号", "所在单位",
                            "标准租价", "本期天数", "起租日期"};
    for (const char* f : fields) {
        GridColumn c;
        c.fieldName = QString::fromUtf8(f);
        c.title = c.fieldName;
        c.width = 110;
        g->addColumn(c);
    }
    g->setColumnDisplayFormat(4, QStringLiteral("###,##0.00"));
    g->setColumnFooter(0, FooterType::Count);
    g->setColumnFooter(4, FooterType::Sum);
    g->setColumnFooter(5, FooterType::Avg);
    g->setFooterVisible(true);
    g->resize(1000, 700);
    return g;
}

void BM_ResetAndFirstPaint(benchmark::State& state) {
    Fixture& f = fixture();
    f.ds->setFiltered(false);
    for (auto _ : state) {
        // Each iteration needs a new grid so that setDataset attaches the rows from nothing;
        // building and freeing that grid are kept out of the timing.
        state.PauseTiming();
        auto g = makeGrid();
        state.ResumeTiming();
        g->setDataset(f.ds.get());
        QPixmap pm = g->grab(); // paints the visible rows and the footer
        benchmark::DoNotOptimize(pm);
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResetAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

// Scrolling to the end paints only the rows in view.
void BM_ScrollPageAtEnd(benchmark::State& state) {
    Fixture& f = fixture();
    f.ds->setFiltered(false);
    auto g = makeGrid();
    g->setDataset(f.ds.get());
    // Alternating between the two ends makes every iteration really scroll. The first goes to the
    // bottom, and the reported time is the mean of both directions.
    bool end = false;
    for (auto _ : state) {
        end ? g->scrollToTop() : g->scrollToBottom();
        end = !end;
        QPixmap pm = g->viewport()->grab();
        benchmark::DoNotOptimize(pm);
    }
}
BENCHMARK(BM_ScrollPageAtEnd)->Unit(benchmark::kMillisecond);

void BM_FooterRecountAfterFilter(benchmark::State& state) {
    Fixture& f = fixture();
    auto g = makeGrid();
    g->setDataset(f.ds.get());
    f.ds->setFilter(QStringLiteral("所在单位 = '华东建设'"));
    bool on = false;
    for (auto _ : state) {
        // Switching the filter is not timed, only the explicit recount. The first iteration counts
        // the 25,000 rows of one unit in four, the next all 100,000, so the reported time averages
        // the two sizes.
        state.PauseTiming();
        on = !on;
        f.ds->setFiltered(on);
        state.ResumeTiming();
        g->recountFooter();
        benchmark::DoNotOptimize(g->footerText(4));
    }
    f.ds->setFiltered(false);
}
BENCHMARK(BM_FooterRecountAfterFilter)->Unit(benchmark::kMillisecond);

void BM_FilterChangeAndRecount(benchmark::State& state) {
    Fixture& f = fixture();
    auto g = makeGrid();
    g->setDataset(f.ds.get());
    f.ds->setFilter(QStringLiteral("所在单位 = '华东建设'"));
    bool on = false;
    for (auto _ : state) {
        on = !on;
        f.ds->setFiltered(on);
        // No recountFooter call here: the time covers the filter switch and whatever it takes to
        // give the footer text afterwards.
        benchmark::DoNotOptimize(g->footerText(4));
    }
    f.ds->setFiltered(false);
}
BENCHMARK(BM_FilterChangeAndRecount)->Unit(benchmark::kMillisecond);

void BM_RawSqliteSum(benchmark::State& state) {
    Fixture& f = fixture();
    // A raw connection of its own on the same file.
    sqlite3* db = nullptr;
    // Read-only and separate from the fixture's connection, so it works with a page cache of its
    // own.
    sqlite3_open_v2(f.conn.databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        // Preparing is part of each iteration, so the time includes compiling the SQL. It sums
        // only the filtered unit's rows, whereas the grid benchmarks alternate between that unit
        // and all rows.
        sqlite3_prepare_v2(
            db, "select count(*), sum(标准租价), avg(本期天数) from 设备资料表 where 所在单位 = '华东建设'",
            -1, &st, nullptr);
        // An aggregate without group by returns exactly one row, so a single step is enough.
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 1));
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
}
BENCHMARK(BM_RawSqliteSum)->Unit(benchmark::kMillisecond);

void BM_TitleClickSort(benchmark::State& state) {
    Fixture& f = fixture();
    f.ds->setFiltered(false);
    auto g = makeGrid();
    g->setDataset(f.ds.get());
    int col = 0;
    for (auto _ : state) {
        g->sortByColumnTitle(col);
        // The 7 must match the number of columns in makeGrid; the 14 iterations set below sort
        // each column twice.
        col = (col + 1) % 7; // a different column each time: each click sorts anew
        QPixmap pm = g->viewport()->grab();
        benchmark::DoNotOptimize(pm);
    }
}
BENCHMARK(BM_TitleClickSort)->Unit(benchmark::kMillisecond)->Iterations(14);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv);
}
