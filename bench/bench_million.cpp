// Every list window at 1,000,000 equipment rows (seeded as `zephctl seed DIR --equipment 1000000`
// does, once, in the temporary folder; the ledger window on its own file of 12 months of about
// 100,000 entries each): opening each window to its first painted screen, a title-click sort, a
// search-window filter, a footer recount, a quick-filter keystroke and scrolling to the end, each
// with the resident memory with the window open and the peak of the step. Raw SQLite runs the
// limits of the same file beside them in the same run: every row of the window's own query
// stepped, count and sums of all rows, a keyset page, the first 100 rows by an unindexed column,
// the six-column LIKE of the quick filter and the same through an FTS5 trigram index. "计算" over
// every row runs on a copy of the file, beside the row-by-row run over the same rows and beside
// SQLite alone doing the same work; "续租" of 100,000 selected units on a copy as well.
//
//   build/bin/bench_million                       every benchmark
//   build/bin/bench_million --benchmark_filter=Raw   only the raw SQLite limits
#include "BenchDb.h"
#include "BenchMain.h"
#include "DemoData.h"
#include "accounting/Renewal.h"
#include "accounting/TXuZuForm.h"
#include "accounting/TZulinPGLForm.h"
#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "data/sqlite/SqliteEngine.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/SearchFilter.h"
#include "masterdata/CategoryTreeView.h"
#include "masterdata/TSheBeiWHForm.h"
#include "movements/TInAndOutForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

using namespace zeph;

namespace {

constexpr int kRows = 1000000;
constexpr int kLedgerEquipment = 340000; // about 100,000 units on hire: entries per month
constexpr int kLedgerMonths = 12;

void admin(AppContext& ctx) {
    ctx.CurrentUser = QStringLiteral("ADMIN");
    ctx.CurrentRights = QStringLiteral("11111111111111111");
    const QString root = ctx.connection()
                             .scalar(QStringLiteral("select top 1 类别号 from 单位分类表 where 父类号=0"))
                             .toString();
    ctx.ScopeWarehouseCode = ctx.ScopeLesseeCode = ctx.ScopeRepairCode = ctx.ScopeScrapCode = root;
    ctx.ScopeLesseeName = QStringLiteral("全部");
}

// The application state on the 1,000,000-row file.
AppContext& context() {
    static std::unique_ptr<Connection> seeded = bench::openSeededDb(kRows);
    static AppContext ctx;
    static bool ready = [] {
        setAppDir(bench::seedDir(kRows));
        PrepareConnection(ctx.connection());
        // As the start-up upgrade leaves the file: the equipment window's sort columns indexed,
        // and the quick filter's substring index (built on the first run, a while at 1M rows).
        AddSortIndexes(ctx.connection());
        WidenListIndexes(ctx.connection());
        AddQuickSearchIndex(ctx.connection());
        admin(ctx);
        return true;
    }();
    (void)ready;
    return ctx;
}

// The application state on the ledger file (the ledger window opens on its latest month).
AppContext& ledgerContext() {
    static std::unique_ptr<Connection> seeded = bench::openSeededDb(kLedgerEquipment, kLedgerMonths);
    static AppContext ctx;
    static bool ready = [] {
        setAppDir(bench::seedDir(kLedgerEquipment, kLedgerMonths));
        PrepareConnection(ctx.connection());
        admin(ctx);
        return true;
    }();
    (void)ready;
    return ctx;
}

// Memory figures of one step: resident with the window open, and the peak while it ran.
struct Memory {
    Memory() { bench::resetPeakResident(); }
    void report(benchmark::State& state) const {
        state.counters["rss_MB"] = double(bench::residentBytes()) / 1e6;
        state.counters["peak_MB"] = double(bench::peakResidentBytes()) / 1e6;
    }
};

// The first screen: the grid laid out at a window's size and its visible rows painted.
void paintFirstScreen(DataGrid& grid) {
    grid.resize(1000, 600);
    QPixmap pm = grid.viewport()->grab();
    benchmark::DoNotOptimize(pm);
}

// The footers of a long list are counted just after its first screen is painted: the time they
// take to show, in milliseconds (the footer painted, the events that count it run).
double footersShown(DataGrid& grid) {
    QElapsedTimer t;
    t.start();
    grid.show();
    QPixmap pm = grid.grab();
    benchmark::DoNotOptimize(pm);
    QCoreApplication::processEvents();
    QString text;
    for (int i = 0; i < grid.columnCount(); ++i)
        text += grid.footerText(i);
    benchmark::DoNotOptimize(text);
    grid.hide();
    return double(t.nsecsElapsed()) / 1e6;
}

// --- opening the list windows ---------------------------------------------------------------

void BM_OpenEquipmentWindow(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        TSheBeiWHForm f(ctx);
        f.FormShow();
        paintFirstScreen(*f.DBGridEhCar);
        state.PauseTiming();
        m.report(state);
        state.counters["footers_ms"] = footersShown(*f.DBGridEhCar);
        rows = f.ADOQuery1->rowCount();
        f.ADOQuery1->close(); // freeing the window is not part of opening it
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenEquipmentWindow)->Unit(benchmark::kMillisecond)->Iterations(2);

void openMovementWindow(benchmark::State& state, int kind) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        TInAndOutForm f(ctx, WindowRequest{kind, {}});
        f.FormShow();
        paintFirstScreen(*f.DBGridEh2);
        state.PauseTiming();
        m.report(state);
        state.counters["footers_ms"] = footersShown(*f.DBGridEh2);
        rows = f.ADOQuery2->rowCount() + f.ADOQuery4->rowCount();
        f.ADOQuery2->close();
        f.ADOQuery4->close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
void BM_OpenMovementKind0(benchmark::State& state) {
    openMovementWindow(state, 0);
}
BENCHMARK(BM_OpenMovementKind0)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_OpenMovementKind5(benchmark::State& state) {
    openMovementWindow(state, 5);
}
BENCHMARK(BM_OpenMovementKind5)->Unit(benchmark::kMillisecond)->Iterations(2);

// The lessee holding the most rows.
QString largestLessee(Connection& c) {
    return c
        .scalar(QStringLiteral("select top 1 设备资料表.所在单位 from 设备资料表 inner join 单位资料表 on "
                               "单位资料表.单位简称=设备资料表.所在单位 where 单位资料表.单位类型='租赁单位' "
                               "group by 设备资料表.所在单位 order by count(*) desc"))
        .toString();
}

// Rent accounting: the window opens on "全部" (every listed row), then the largest unit is chosen.
void BM_OpenRentAccountingAll(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        TXuZuForm f(ctx);
        f.FormShow();
        paintFirstScreen(*f.DBGridEh2);
        state.PauseTiming();
        m.report(state); // before every row is counted
        rows = f.ADOQuery2->rowCount();
        f.ADOQuery2->close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenRentAccountingAll)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RentAccountingLargestUnit(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    const QString unit = largestLessee(ctx.connection());
    TXuZuForm f(ctx);
    f.FormShow();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        f.ADOQuery1->locate(QStringLiteral("单位简称"), unit);
        state.ResumeTiming();
        f.DBGridEh1DblClick();
        paintFirstScreen(*f.DBGridEh2);
        state.PauseTiming();
        m.report(state); // before every row is counted
        rows = f.ADOQuery2->rowCount();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_RentAccountingLargestUnit)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OpenLedgerWindowMonth(benchmark::State& state) {
    AppContext& ctx = ledgerContext();
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        TZulinPGLForm f(ctx, false);
        f.FormShow();
        paintFirstScreen(*f.DBGridEh2);
        state.PauseTiming();
        m.report(state); // before every row is counted
        rows = f.ADOQuery2->rowCount();
        f.ADOQuery2->close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenLedgerWindowMonth)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- work in the open equipment window --------------------------------------------------------

// One equipment window, opened once for the steps below, on the root category (every row).
TSheBeiWHForm& equipmentWindow() {
    static ScriptedPrompter prompter;
    static std::unique_ptr<TSheBeiWHForm> f = [] {
        auto w = std::make_unique<TSheBeiWHForm>(context());
        w->FormShow();
        w->DBGridEhCar->resize(1000, 600);
        return w;
    }();
    return *f;
}

void BM_TitleClickSort(benchmark::State& state) {
    TSheBeiWHForm& f = equipmentWindow();
    DataGrid& g = *f.DBGridEhCar;
    const int name = g.columnByField(QStringLiteral("设备名称"));
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        g.sortByColumnTitle(name); // ascending, then descending on the next click
        QPixmap pm = g.viewport()->grab();
        benchmark::DoNotOptimize(pm);
        state.PauseTiming();
        m.report(state);
        state.ResumeTiming();
    }
    state.counters["rows"] = f.ADOQuery1->rowCount();
}
BENCHMARK(BM_TitleClickSort)->Unit(benchmark::kMillisecond)->Iterations(2);

// The search window's "包含" condition on 设备名称, filter switched on, and off again.
void BM_SearchFilterContains(benchmark::State& state) {
    TSheBeiWHForm& f = equipmentWindow();
    SearchSession s(*f.ADOQuery1);
    int shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        s.add(QStringLiteral("设备名称"), QStringLiteral("设备名称"), FieldType::Text, Comparison::Contains,
              QStringLiteral("柴油"), JoinMode::None);
        s.setFilterSwitch(true);
        QPixmap pm = f.DBGridEhCar->viewport()->grab();
        benchmark::DoNotOptimize(pm);
        state.PauseTiming();
        m.report(state);
        state.counters["footers_ms"] = footersShown(*f.DBGridEhCar);
        shown = f.ADOQuery1->rowCount();
        s.setFilterSwitch(false);
        state.ResumeTiming();
    }
    state.counters["rows"] = shown;
}
BENCHMARK(BM_SearchFilterContains)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FooterRecount(benchmark::State& state) {
    TSheBeiWHForm& f = equipmentWindow();
    DataGrid& g = *f.DBGridEhCar;
    const int value = g.columnByField(QStringLiteral("设备价值"));
    QString text;
    for (auto _ : state) {
        g.recountFooter(); // every footer of the grid counted anew over the rows shown
        text = g.footerText(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(text.toStdString());
}
BENCHMARK(BM_FooterRecount)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollToEnd(benchmark::State& state) {
    TSheBeiWHForm& f = equipmentWindow();
    DataGrid& g = *f.DBGridEhCar;
    for (auto _ : state) {
        state.PauseTiming();
        g.scrollToTop();
        Memory m;
        state.ResumeTiming();
        // Ctrl+End: the last row, the rows not read yet read first
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(&g, &end);
        QPixmap pm = g.viewport()->grab();
        benchmark::DoNotOptimize(pm);
        state.PauseTiming();
        m.report(state);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

// A keystroke in the movement window's quick filter (kind 5, every row on both sides) with the
// footers recounted: typing "s001" and taking it back.
void BM_QuickFilterKeystroke(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    TInAndOutForm f(ctx, WindowRequest{5, {}});
    f.FormShow();
    f.DBGridEh2->resize(1000, 600);
    const QStringList typed = {
        QStringLiteral("s"),   QStringLiteral("s0"), QStringLiteral("s00"), QStringLiteral("s001"),
        QStringLiteral("s00"), QStringLiteral("s0"), QStringLiteral("s"),   QString()};
    size_t i = 0;
    double footers = 0;
    for (auto _ : state) {
        f.Edit1Change(typed[int(i++ % size_t(typed.size()))]);
        QPixmap pm = f.DBGridEh2->viewport()->grab();
        benchmark::DoNotOptimize(pm);
        state.PauseTiming();
        footers += footersShown(*f.DBGridEh2);
        state.ResumeTiming();
    }
    state.counters["footers_ms"] = footers / double(state.iterations());
    state.counters["rows"] = f.ADOQuery2->rowCount();
}
BENCHMARK(BM_QuickFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(8);

// One text typed into the empty quick filter, footers recounted and painted, taken back
// untimed: texts of three characters or more, which the substring index answers (shorter ones are
// matched by LIKE over every row), one benchmark per text.
const char* const kIndexedTexts[] = {"s00", "s001", "s0012", "挖掘机", "履带挖掘"};
void BM_QuickFilterKeystrokeIndexed(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    TInAndOutForm f(ctx, WindowRequest{5, {}});
    f.FormShow();
    f.DBGridEh2->resize(1000, 600);
    const QString text = QString::fromUtf8(kIndexedTexts[state.range(0)]);
    for (auto _ : state) {
        f.Edit1Change(text);
        f.DBGridEh2->recountFooter();
        QPixmap pm = f.DBGridEh2->viewport()->grab();
        benchmark::DoNotOptimize(pm);
        state.PauseTiming();
        state.counters["rows"] = f.ADOQuery2->rowCount();
        f.Edit1Change(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickFilterKeystrokeIndexed)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(4);

// --- runs over every row ---------------------------------------------------------------------------

// A copy of the seeded file as AppDir, with a connection on it, for the runs that write.
struct Scratch {
    QTemporaryDir dir;
    std::unique_ptr<Connection> conn;
    Scratch() {
        QFile::copy(bench::seedDir(kRows) + QStringLiteral("/MainData.mdb"),
                    dir.path() + QStringLiteral("/MainData.mdb"));
        setAppDir(dir.path());
        conn = std::make_unique<Connection>();
        PrepareConnection(*conn);
        conn->open();
    }
    ~Scratch() {
        conn.reset();
        setAppDir(bench::seedDir(kRows));
    }
};

// "计算" over every row: the routine (read under the write lock, computed, saved, one transaction).
void BM_ComputeAll(benchmark::State& state) {
    context();
    int done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        Memory m;
        state.ResumeTiming();
        const RunResult r = ComputeAllRows(*s->conn, EquipmentScope::all(), QDate::currentDate());
        state.PauseTiming();
        m.report(state);
        if (!r.complete) state.SkipWithError(r.warning.toStdString().c_str());
        done = r.done;
        s.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = done;
}
BENCHMARK(BM_ComputeAll)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same rows named by their codes: the row-by-row run (a savepoint and an update per row) that
// a run over selected rows takes.
void BM_ComputeAllRowByRow(benchmark::State& state) {
    context();
    int done = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        QStringList codes;
        {
            Connection::Query q = s->conn->query(QStringLiteral("select 设备编码 from 设备资料表"));
            while (q->next())
                codes << q->value(0).toString();
        }
        Memory m;
        state.ResumeTiming();
        const RunResult r = ComputeAllRows(*s->conn, EquipmentScope::ofCodes(codes), QDate::currentDate());
        state.PauseTiming();
        m.report(state);
        if (!r.complete) state.SkipWithError(r.warning.toStdString().c_str());
        done = r.done;
        s.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = done;
}
BENCHMARK(BM_ComputeAllRowByRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// "续租" of 100,000 selected units: the first 100,000 rows (in the order they were made) held by
// lessees with a start date, named by their codes, renewed up to the day after the latest start
// date (the routine: rows read and checked under the write lock, an entry and the next period per
// row, one transaction).
constexpr int kRenewUnits = 100000;

void BM_Renew100000Units(benchmark::State& state) {
    context();
    int done = 0, entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        Connection& c = *s->conn;
        QStringList codes;
        {
            Connection::Query q = c.query(
                QStringLiteral("select top %1 设备资料表.设备编码 from 设备资料表 inner join 单位资料表 on "
                               "单位资料表.单位简称=设备资料表.所在单位 where 单位资料表.单位类型='租赁单位' "
                               "and 设备资料表.起租日期 is not null order by 设备资料表.rowid")
                    .arg(kRenewUnits));
            while (q->next())
                codes << q->value(0).toString();
        }
        const QDate day = c.scalar(QStringLiteral("select max(起租日期) from 设备资料表")).toDate().addDays(1);
        Memory m;
        state.ResumeTiming();
        const RunResult r =
            RenewUnits(c, RenewalRequest{EquipmentScope::ofCodes(codes), day, QStringLiteral("ADMIN"), {}});
        state.PauseTiming();
        m.report(state);
        if (!r.complete) state.SkipWithError(r.warning.toStdString().c_str());
        done = r.done;
        entries = int(c.scalar(QStringLiteral("select count(*) from 租金表%1").arg(day.year())).toInt());
        s.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = done;
    state.counters["entries"] = entries;
}
BENCHMARK(BM_Renew100000Units)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- raw SQLite on the same file ------------------------------------------------------------------

struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const QString& dir) {
        // CREATE lets an attached side file be made.
        sqlite3_open_v2((dir + QStringLiteral("/MainData.mdb")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~Raw() { sqlite3_close_v2(db); }
    // Steps a statement to its end, touching every column; returns the rows.
    long long step(const QByteArray& sql, const Params& params = {}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
            return -1;
        }
        std::vector<QByteArray> texts;
        for (const Param& p : params) {
            const int idx =
                sqlite3_bind_parameter_index(st, (QStringLiteral(":") + p.name).toUtf8().constData());
            if (idx == 0) continue;
            switch (p.value.kind()) {
            case Value::Kind::Null:
                sqlite3_bind_null(st, idx);
                break;
            case Value::Kind::Int:
                sqlite3_bind_int64(st, idx, p.value.toInt());
                break;
            case Value::Kind::Float:
                sqlite3_bind_double(st, idx, p.value.toDouble());
                break;
            case Value::Kind::Money:
                sqlite3_bind_double(st, idx, p.value.toMoney().toDouble());
                break;
            default:
                texts.push_back(p.value.toString().toUtf8());
                sqlite3_bind_text(st, idx, texts.back().constData(), int(texts.back().size()), SQLITE_STATIC);
            }
        }
        const int n = sqlite3_column_count(st);
        long long rows = 0;
        std::size_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < n; ++i)
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER:
                    sum += std::size_t(sqlite3_column_int64(st, i));
                    break;
                case SQLITE_FLOAT:
                    sum += std::size_t(sqlite3_column_double(st, i));
                    break;
                case SQLITE_TEXT:
                    sum += std::size_t(sqlite3_column_bytes(st, i));
                    break;
                default:
                    break;
                }
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
        return rows;
    }
};

Raw& raw() {
    context();
    static Raw r(bench::seedDir(kRows));
    return r;
}

QByteArray native(const QString& sql) {
    return sql::translate(sql, FileDatabaseWriter()).toUtf8();
}

void rawRun(benchmark::State& state, const QByteArray& sql, const Params& params = {}) {
    Raw& r = raw();
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Memory m;
        state.ResumeTiming();
        rows = r.step(sql, params);
        state.PauseTiming();
        m.report(state);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

// "计算" over every row done by SQLite alone, on a copy of the file with the engine's settings
// (journal, syncs, page cache), one transaction: `sets` 0, one UPDATE of the four columns with the
// days counted in SQL; otherwise the routine's own statements: every row's key and rent columns
// stepped and written back by its row ID, 256 rows to an UPDATE ... FROM (VALUES ...).
void rawComputeAll(benchmark::State& state, bool sets) {
    context();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        s->conn->close();
        Raw r(s->dir.path());
        for (const char* pragma : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=EXTRA", "PRAGMA cache_size=-32000"})
            sqlite3_exec(r.db, pragma, nullptr, nullptr, nullptr);
        const QByteArray day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        Memory m;
        state.ResumeTiming();
        sqlite3_exec(r.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (!sets) {
            const QByteArray days =
                "(CASE WHEN 起租日期 IS NULL THEN 0 ELSE CAST(julianday('" + day +
                "') - julianday(起租日期) AS INTEGER) + coalesce((SELECT 租金计算='含停租日' FROM 单位资料表 WHERE "
                "单位简称=设备资料表.所在单位),0) END)";
            const QByteArray price = "coalesce(本期租价,标准租价,0)";
            r.step("UPDATE 设备资料表 SET 本期天数=" + days + ", 本期租价=coalesce(本期租价,标准租价), 本期租金=" +
                   price + "*(" + days + "+coalesce(调整天数,0)), 本期总额=" + price + "*(" + days +
                   "+coalesce(调整天数,0))+coalesce(损赔金额,0)");
        } else {
            constexpr int kSetRows = 256;
            sqlite3_stmt* read = nullptr;
            sqlite3_prepare_v2(r.db,
                               "SELECT 设备资料表.rowid,设备资料表.起租日期,设备资料表.本期天数,设备资料表.调整天数,"
                               "设备资料表.本期租价,设备资料表.标准租价,设备资料表.本期租金,设备资料表.损赔金额,"
                               "设备资料表.本期总额,单位资料表.租金计算 FROM 设备资料表 LEFT JOIN 单位资料表 ON "
                               "单位资料表.单位简称 = 设备资料表.所在单位",
                               -1, &read, nullptr);
            QByteArray update = "UPDATE 设备资料表 SET 本期天数=v.column2,本期租金=v.column3,本期总额=v.column4,"
                                "本期租价=v.column5 FROM (VALUES (?,?,?,?,?)";
            for (int i = 1; i < kSetRows; ++i)
                update += ",(?,?,?,?,?)";
            update += ") AS v WHERE 设备资料表.rowid=v.column1";
            sqlite3_stmt* write = nullptr;
            sqlite3_prepare_v2(r.db, update.constData(), -1, &write, nullptr);
            int n = 0;
            while (sqlite3_step(read) == SQLITE_ROW) {
                for (int col = 1; col < 10; ++col)
                    benchmark::DoNotOptimize(sqlite3_column_type(read, col));
                benchmark::DoNotOptimize(sqlite3_column_text(read, 1));
                const int at = n * 5;
                sqlite3_bind_int64(write, at + 1, sqlite3_column_int64(read, 0));
                for (int k = 2; k <= 4; ++k)
                    sqlite3_bind_int64(write, at + k, 0);
                sqlite3_bind_int64(write, at + 5, sqlite3_column_int64(read, 5));
                if (++n == kSetRows) {
                    sqlite3_step(write);
                    sqlite3_reset(write);
                    n = 0;
                }
            }
            sqlite3_finalize(read);
            sqlite3_finalize(write);
        }
        const bool committed = sqlite3_exec(r.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        state.PauseTiming();
        m.report(state);
        if (!committed) state.SkipWithError(sqlite3_errmsg(r.db));
        s.reset();
        state.ResumeTiming();
    }
}
void BM_RawComputeAllOneUpdate(benchmark::State& state) {
    rawComputeAll(state, false);
}
BENCHMARK(BM_RawComputeAllOneUpdate)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_RawComputeAllReadAndSets(benchmark::State& state) {
    rawComputeAll(state, true);
}
BENCHMARK(BM_RawComputeAllReadAndSets)->Unit(benchmark::kMillisecond)->Iterations(2);

// Every row of the equipment window's own query, stepped.
void BM_RawEquipmentQuery(benchmark::State& state) {
    rawRun(state, native(TSheBeiWHForm::MemberSql()));
}
BENCHMARK(BM_RawEquipmentQuery)->Unit(benchmark::kMillisecond)->Iterations(2);

// Every row of the movement window's source list (kind 5), stepped.
void BM_RawMovementKind5Query(benchmark::State& state) {
    AppContext& ctx = context();
    ScriptedPrompter prompter;
    QByteArray sql;
    Params params;
    {
        TInAndOutForm f(ctx, WindowRequest{5, {}});
        f.FormShow();
        sql = native(f.ADOQuery2->sql());
        params = f.ADOQuery2->params();
    }
    rawRun(state, sql, params);
}
BENCHMARK(BM_RawMovementKind5Query)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RawCountAndSums(benchmark::State& state) {
    rawRun(state, "select count(*), sum(购置价格), sum(设备价值) from 设备资料表");
}
BENCHMARK(BM_RawCountAndSums)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 rows of the window's query after a key near the end, in key order.
void BM_RawKeysetPage(benchmark::State& state) {
    rawRun(state,
           native(TSheBeiWHForm::MemberSql() +
                  QStringLiteral(
                      " where 设备资料表.设备编码>'S0990000' order by 设备资料表.设备编码 limit 100")));
}
BENCHMARK(BM_RawKeysetPage)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RawTop100ByName(benchmark::State& state) {
    rawRun(state,
           native(TSheBeiWHForm::MemberSql() + QStringLiteral(" order by 设备资料表.设备名称 limit 100")));
}
BENCHMARK(BM_RawTop100ByName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawContainsCount(benchmark::State& state) {
    rawRun(state,
           "select count(*), sum(购置价格), sum(设备价值) from 设备资料表 where 设备名称 like '%柴油%'");
}
BENCHMARK(BM_RawContainsCount)->Unit(benchmark::kMillisecond)->Iterations(5);

const char* kSixColumnLike =
    "select count(*) from 设备资料表 where 设备编码 like '%S001%' or 名称简码 like '%S001%' or 设备名称 like "
    "'%S001%' or 规格型号 like '%S001%' or 标示编号 like '%S001%' or 备注说明 like '%S001%'";

void BM_RawSixColumnLike(benchmark::State& state) {
    rawRun(state, kSixColumnLike);
}
BENCHMARK(BM_RawSixColumnLike)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same six columns through an FTS5 trigram index, kept in a file of its own beside the seeded
// one (made on first use) so that the seeded file stays as `zephctl seed` made it.
void BM_RawSixColumnTrigram(benchmark::State& state) {
    Raw& r = raw();
    const QString side = bench::seedDir(kRows) + QStringLiteral("/trigram.db");
    const bool made = QFile::exists(side);
    sqlite3_exec(r.db, ("attach '" + side.toUtf8() + "' as tri").constData(), nullptr, nullptr, nullptr);
    if (!made) {
        std::fprintf(stderr, "building the trigram index in %s ...\n", qPrintable(side));
        char* error = nullptr;
        sqlite3_exec(
            r.db,
            "create virtual table tri.eq using fts5(设备编码, 名称简码, 设备名称, 规格型号, 标示编号, "
            "备注说明, tokenize='trigram');"
            "insert into tri.eq(rowid, 设备编码, 名称简码, 设备名称, 规格型号, 标示编号, 备注说明) "
            "select rowid, 设备编码, 名称简码, 设备名称, 规格型号, 标示编号, 备注说明 from main.设备资料表;",
            nullptr, nullptr, &error);
        if (error) std::fprintf(stderr, "raw: %s\n", error);
        sqlite3_free(error);
    }
    long long rows = 0;
    for (auto _ : state)
        rows =
            r.step("select count(*) from main.设备资料表 where rowid in (select rowid from tri.eq where eq "
                   "match '\"S001\"')");
    sqlite3_exec(r.db, "detach tri", nullptr, nullptr, nullptr);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_RawSixColumnTrigram)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv);
}
