// Stock movements over 100,000 equipment rows: opening the movement window of kind 5 (every unit,
// every row), stopping 1,000 rented rows with billing, purchasing 1,000 rows, and the quick filter
// per keystroke. The runs that write work on a copy of the seeded file.
#include "BenchDb.h"
#include "BenchMain.h"
#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/Migrate.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "movements/StockMovements.h"
#include "movements/TInAndOutForm.h"
#include "movements/TNewInForm.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zeph;

namespace {

// Signs a context in as ADMIN over the whole unit tree. It queries the context's own connection,
// so that connection must already lead to the right file or server when this is called.
void admin(AppContext& ctx) {
    ctx.CurrentUser = QStringLiteral("ADMIN");
    ctx.CurrentRights = QStringLiteral("11111111111111111");
    // The category whose parent is 0 is the root of the tree. Its code goes into all four scopes,
    // so none of the lists is narrowed to a branch and each window works at full size.
    const QString root = ctx.connection()
                             .scalar(QStringLiteral("select top 1 类别号 from 单位分类表 where 父类号=0"))
                             .toString();
    ctx.ScopeWarehouseCode = ctx.ScopeLesseeCode = ctx.ScopeRepairCode = ctx.ScopeScrapCode = root;
}

// Hands out one context on the seeded file, built on the first call and shared by the benchmarks
// that only read. Function statics are built in the order written and destroyed in reverse, so the
// context goes away before the seeded connection.
AppContext& sharedContext() {
    static std::unique_ptr<Connection> seeded = bench::openBenchDb(100000);
    static AppContext ctx;
    // The initializer of a static runs once, so later calls skip this set-up. PrepareConnection
    // comes before admin because admin already runs a query.
    static bool ready = [] {
        PrepareConnection(ctx.connection());
        admin(ctx);
        return true;
    }();
    (void)ready;
    return ctx;
}

// A copy of the seeded file as AppDir, with an application state on it.
struct Scratch {
    // Declared before ctx and therefore destroyed after it: the folder is removed only once the
    // context on its files is gone.
    QTemporaryDir dir;
    std::unique_ptr<AppContext> ctx;
    Scratch() {
        const QString source = bench::benchDir(100000);
        for (const char* name : {"MainData.mdb", "Database.ini"})
            QFile::copy(source + QLatin1Char('/') + QString::fromLatin1(name),
                        dir.path() + QLatin1Char('/') + QString::fromLatin1(name));
        // AppDir has to point at the copy before the context is created, otherwise the writing
        // runs would work on the shared seeded file.
        setAppDir(dir.path());
        ctx = std::make_unique<AppContext>();
        PrepareConnection(ctx->connection());
        admin(*ctx);
    }
    ~Scratch() {
        // The context is released while its folder still exists. After that AppDir goes back to
        // the seeded folder, so later code is not left with the path of a deleted one.
        ctx.reset();
        setAppDir(bench::benchDir(100000));
    }
};

// Times building the form and FormShow together. The row count reported at the end is that of the
// last iteration and shows that the window really held the full list.
void BM_OpenMovementKind5(benchmark::State& state) {
    AppContext& ctx = sharedContext();
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        TInAndOutForm f(ctx, WindowRequest{5, {}});
        f.FormShow();
        rows = f.ADOQuery2->rowCount();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming(); // freeing the window is not part of opening it
        f.ADOQuery2->close();
        f.ADOQuery4->close();
        state.ResumeTiming();
    }
    state.counters["left rows"] = rows;
}
// A fixed count of 3 keeps the library from repeating such a slow operation until its minimum time
// is reached.
BENCHMARK(BM_OpenMovementKind5)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same window on a private PostgreSQL server holding the same 100,000 rows (the seeded file
// moved onto it by `zephctl migrate`'s routine once per run).
AppContext* serverContext() {
    static std::unique_ptr<bench::PrivateServer> server;
    static std::unique_ptr<AppContext> ctx;
    if (!server) {
        AppContext& file = sharedContext();
        server = std::make_unique<bench::PrivateServer>(QStringLiteral("movements"));
        // On failure the server object stays set while ctx stays null, so later calls skip the
        // block and return null again without a second attempt.
        if (!server->up()) return nullptr;
        std::fprintf(stderr, "moving the seeded file onto the server ...\n");
        MigrateToServer(file.connection(), server->conninfo(), {});
        ctx = std::make_unique<AppContext>();
        // The server is set before admin runs, so the root category code is read from the server
        // and not from a file.
        ctx->connection().setServer(server->conninfo());
        admin(*ctx);
        // Drops the context before the server its connection uses. The handler is registered after
        // both statics were set up, so it runs ahead of their destructors.
        std::atexit([] {
            ctx.reset();
            server.reset();
        });
    }
    return ctx.get();
}

// Same steps as the file version, so the two times can be compared directly. Without a server the
// benchmark is reported as skipped with an error and the other benchmarks still run.
void BM_OpenMovementKind5Server(benchmark::State& state) {
    AppContext* ctx = serverContext();
    if (!ctx) {
        state.SkipWithError("no private PostgreSQL server");
        return;
    }
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        TInAndOutForm f(*ctx, WindowRequest{5, {}});
        f.FormShow();
        rows = f.ADOQuery2->rowCount();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        f.ADOQuery2->close();
        f.ADOQuery4->close();
        state.ResumeTiming();
    }
    state.counters["left rows"] = rows;
}
BENCHMARK(BM_OpenMovementKind5Server)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first n rows of a list whose holder has the given type (and a start date, for lessees).
std::vector<Dataset::Bookmark> rowsHeldBy(Dataset& list, const QString& type, int n) {
    std::vector<Dataset::Bookmark> out;
    const int t = list.fieldIndex(QStringLiteral("单位类型"));
    const int s = list.fieldIndex(QStringLiteral("起租日期"));
    for (int r = 0; r < list.rowCount() && int(out.size()) < n; ++r)
        if (list.valueAt(r, t).toString() == type && (type != kLessee || !list.valueAt(r, s).isNull()))
            out.push_back(list.bookmarkAt(r));
    return out;
}

// The whole click: checks over 1,000 rows, the question, 1,000 log lines, entries and saves in one
// transaction, then the lists re-run.
void BM_Stop1000WithBillingClick(benchmark::State& state) {
    // Called for its side effect: the seeded file must exist before Scratch copies it.
    sharedContext();
    // The prompter is never handed to the form, yet the form's messages are read from it below. It
    // therefore has to be alive before the window opens and until the click is checked.
    ScriptedPrompter prompter;
    prompter.setDefaultAnswer(true);
    int entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        auto f = std::make_unique<TInAndOutForm>(*scratch->ctx, WindowRequest{1, {}});
        f->FormShow();
        f->DBGridEh2->setSelectedBookmarks(rowsHeldBy(*f->ADOQuery2, kLessee, 1000));
        f->SyncDateCheck(); // what releasing the mouse on the grid does
        f->ADOQuery3->locate(QStringLiteral("单位类型"), kWarehouse);
        // Drops whatever the set-up reported, so that last() below can only come from the timed
        // click.
        prompter.clear();
        state.ResumeTiming();

        f->BtnOkClick();

        state.PauseTiming();
        // The closing message must name 1000 rows; a refused or partial stop would otherwise pass
        // for a fast run. On the break, f is destroyed before scratch because it was declared
        // later.
        if (!prompter.last().contains(QStringLiteral("1000条"))) {
            state.SkipWithError(prompter.last().toUtf8().constData());
            break;
        }
        // Rent entries are kept in one table per year, with the year appended to the name: in 2024
        // the query reads 租金表2024. The count covers the whole table, including entries that were
        // there before the click.
        entries =
            int(scratch->ctx->connection()
                    .scalar(QStringLiteral("select count(*) from 租金表%1").arg(QDate::currentDate().year()))
                    .toInt());
        // The window refers to the context inside scratch, so it has to be freed first.
        f.reset();
        scratch.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
}
BENCHMARK(BM_Stop1000WithBillingClick)->Unit(benchmark::kMillisecond)->Iterations(3);

// The routine alone, as zephctl runs it.
void BM_Stop1000WithBillingRoutine(benchmark::State& state) {
    sharedContext();
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        Connection& c = scratch->ctx->connection();
        MoveRequest req;
        req.kind = 1;
        req.target =
            c.scalar(QStringLiteral("select top 1 单位简称 from 单位资料表 where 单位类型='内部仓库'"))
                .toString();
        req.targetType = kWarehouse;
        req.date = QDate::currentDate();
        req.user = QStringLiteral("ADMIN");
        {
            // The block ends the query's life before timing resumes, so no open dataset takes part
            // in the measured move.
            Dataset q(c);
            q.setSql(SourceEquipmentSql() +
                     QStringLiteral(
                         " Where (单位资料表.单位类型='租赁单位') and (设备资料表.起租日期 is not null)"));
            q.open();
            for (int r = 0; r < 1000 && r < q.rowCount(); ++r) {
                q.moveTo(r);
                // The holder type can be a constant because the Where clause lets through lessee
                // rows only.
                req.rows.push_back({q.asString(QStringLiteral("设备编码")),
                                    q.asString(QStringLiteral("所在单位")), kLessee,
                                    q.asString(QStringLiteral("起租日期"))});
            }
        }
        // The label is worked out from the collected rows, so it has to come after they are filled
        // in.
        req.dateLabel = DateLabelFor(1, kWarehouse, req.rows);
        state.ResumeTiming();

        const MoveResult r = ExecuteMove(c, req);

        state.PauseTiming();
        if (!r.ok() || r.entries != 1000) state.SkipWithError(r.error.toUtf8().constData());
        scratch.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Stop1000WithBillingRoutine)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each iteration gets a new copy, since purchased rows leave the list and could not be purchased
// twice.
void BM_Purchase1000Click(benchmark::State& state) {
    sharedContext();
    ScriptedPrompter prompter;
    prompter.setDefaultAnswer(true);
    int moved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scratch = std::make_unique<Scratch>();
        auto f = std::make_unique<TNewInForm>(*scratch->ctx);
        f->FormShow();
        std::vector<Dataset::Bookmark> marks;
        for (int r = 0; r < 1000 && r < f->ADOQuery1->rowCount(); ++r)
            marks.push_back(f->ADOQuery1->bookmarkAt(r));
        f->DBGridEh1->setSelectedBookmarks(marks);
        f->ADOQuery2->locate(QStringLiteral("单位类型"), kWarehouse);
        const int before = f->ADOQuery1->rowCount();
        state.ResumeTiming();

        f->BtnOkClick();

        state.PauseTiming();
        // Counts the rows that left the list: 2,500 before and 1,500 after gives 1,000. A list
        // with fewer than 1,000 rows to begin with fails the check too.
        moved = before - f->ADOQuery1->rowCount();
        if (moved != 1000) state.SkipWithError("not 1000 rows moved");
        f.reset();
        scratch.reset();
        state.ResumeTiming();
    }
    state.counters["moved"] = moved;
}
BENCHMARK(BM_Purchase1000Click)->Unit(benchmark::kMillisecond)->Iterations(3);

// The window is opened once, outside the loop, so only filtering and the footer recount are timed.
void BM_QuickFilterKeystroke(benchmark::State& state) {
    AppContext& ctx = sharedContext();
    ScriptedPrompter prompter;
    TInAndOutForm f(ctx, WindowRequest{5, {}});
    f.FormShow();
    // Typing up to s0012 and deleting back to nothing makes 10 steps, so the 40 iterations go
    // through the sequence four times, with both narrowing and widening filters.
    const QStringList typed = {QStringLiteral("s"),     QStringLiteral("s0"),
                               QStringLiteral("s00"),   QStringLiteral("s001"),
                               QStringLiteral("s0012"), QStringLiteral("s001"),
                               QStringLiteral("s00"),   QStringLiteral("s0"),
                               QStringLiteral("s"),     QString()};
    size_t i = 0;
    for (auto _ : state) {
        f.Edit1Change(typed[int(i++ % size_t(typed.size()))]);
        f.DBGridEh2->recountFooter();
        benchmark::DoNotOptimize(f.ADOQuery2->rowCount());
    }
    state.counters["rows"] = 100000;
}
BENCHMARK(BM_QuickFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv);
}
