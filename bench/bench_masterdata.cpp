// The equipment maintenance window over 100,000 equipment rows filed in 500 categories: opening
// it, selecting a category (filter and count), "全展开", and a bulk delete of 1,000 picked rows.
#include "BenchDb.h"
#include "core/AppContext.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "masterdata/TSheBeiWHForm.h"

#include "BenchMain.h"
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zeph;

namespace {

// An application state on the shared benchmark database.
AppContext& sharedContext() {
    // The three statics initialise once, on the first call and in this order: the benchmark
    // database is opened before the context is built, and the context exists before its connection
    // is prepared.
    static std::unique_ptr<Connection> seeded = bench::openBenchDb(100000);
    static AppContext ctx;
    static bool ready = [] {
        PrepareConnection(ctx.connection());
        return true;
    }();
    (void)ready;
    return ctx;
}

// Ids of every category, the root first.
std::vector<int> categoryIds(Connection& c) {
    Dataset q(c);
    q.setSql(QStringLiteral("select 类别号 from 设备分类表 order by 类别号"));
    q.open();
    std::vector<int> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back(int(q.asInteger(QStringLiteral("类别号"))));
    return out;
}

void BM_OpenEquipmentForm(benchmark::State& state) {
    AppContext& ctx = sharedContext();
    ScriptedPrompter prompter;
    for (auto _ : state) {
        TSheBeiWHForm f(ctx);
        f.FormShow();
        benchmark::DoNotOptimize(f.ADOQuery1->rowCount());
        state.PauseTiming(); // freeing the window is not part of opening it
        // The rows are dropped here, off the clock, because the form's destructor runs at the end
        // of the loop body, after timing has resumed.
        f.ADOQuery1->close();
        state.ResumeTiming();
    }
    state.counters["rows"] = 100000;
}
BENCHMARK(BM_OpenEquipmentForm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SelectCategory(benchmark::State& state) {
    AppContext& ctx = sharedContext();
    ScriptedPrompter prompter;
    TSheBeiWHForm f(ctx);
    f.FormShow();
    f.N1Click();
    const std::vector<int> ids = categoryIds(ctx.connection());
    // Pass 0 takes ids[1], pass 1 ids[38], pass 2 the root, pass 3 ids[112]. The remainder is
    // taken over size - 1 and shifted by one, so that branch skips the root; it needs at least two
    // categories, or it divides by zero.
    size_t i = 0;
    int shown = 0;
    for (auto _ : state) {
        // a leaf, a group and the root in turn
        const int id = (i % 3 == 2) ? ids.front() : ids[1 + (i * 37) % (ids.size() - 1)];
        ++i;
        f.SelectCategory(id);
        shown = f.ADOQuery1->rowCount();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["categories"] = double(ids.size());
}
BENCHMARK(BM_SelectCategory)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ExpandAll(benchmark::State& state) {
    AppContext& ctx = sharedContext();
    ScriptedPrompter prompter;
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a new window, since the tree of the last one is already expanded. Held
        // by pointer, it can be destroyed while the clock is stopped.
        auto f = std::make_unique<TSheBeiWHForm>(ctx);
        f->FormShow();
        state.ResumeTiming();
        f->N1Click();
        state.PauseTiming();
        nodes = 0;
        for (QTreeWidgetItemIterator it(f->TreeView1); *it; ++it)
            ++nodes;
        f.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BulkDelete1000(benchmark::State& state) {
    // Called only for its effect: the seeded database must exist before its files are copied
    // below.
    sharedContext();
    const QString source = bench::benchDir(100000);
    ScriptedPrompter prompter;
    prompter.setDefaultAnswer(true);
    int deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        for (const char* name : {"MainData.mdb", "Database.ini"})
            QFile::copy(source + QLatin1Char('/') + QString::fromLatin1(name),
                        dir.path() + QLatin1Char('/') + QString::fromLatin1(name));
        // Set before the context is built, so that the deletion works on this pass's copy and the
        // shared database keeps its rows for the next.
        setAppDir(dir.path());
        auto ctx = std::make_unique<AppContext>();
        PrepareConnection(ctx->connection());
        auto f = std::make_unique<TSheBeiWHForm>(*ctx);
        f->FormShow();
        std::vector<Dataset::Bookmark> marks;
        // Every 97th row is picked, from 0 to 999 * 97 = 96903, so the marks are distinct, spread
        // over the list and inside its 100,000 rows.
        for (int r = 0; r < 1000; ++r)
            marks.push_back(f->ADOQuery1->bookmarkAt(r * 97));
        f->DBGridEhCar->setSelectedBookmarks(marks);
        const int before = f->ADOQuery1->rowCount();
        state.ResumeTiming();

        f->ToolButton16Click();

        state.PauseTiming();
        deleted = before - f->ADOQuery1->rowCount();
        // The form holds a reference to the context and goes first; the application directory then
        // returns to the seeded one before the temporary copy is removed.
        f.reset();
        ctx.reset();
        setAppDir(source);
        state.ResumeTiming();
    }
    state.counters["deleted"] = deleted;
}
// A fixed count keeps the library from adding passes to fill its minimum time, as each one also
// pays for an untimed copy and window.
BENCHMARK(BM_BulkDelete1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv);
}
