// Rent computation over many rows, and stop-rent entries against the same inserts as raw
// prepared SQLite statements on the same connection (its journal and sync settings), both in
// one transaction. Run: build/bin/bench_ledger
#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

using namespace zeph;

namespace {

constexpr int kRentRows = 100000;
constexpr int kEntries = 10000;

QDateTime date(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

std::vector<RentRow> makeRows() {
    std::vector<RentRow> rows(kRentRows);
    for (int i = 0; i < kRentRows; ++i) {
        RentRow& r = rows[size_t(i)];
        if (i % 17 != 0) r.startDate = Value(date(2012, 1 + i % 12, 1 + i % 28));
        r.rule = Value(i % 3 == 0 ? QStringLiteral("含停租日") : QStringLiteral("不含停租日"));
        if (i % 5 != 0) r.price = Value(Money::fromUnits(125000 + i));
        r.standardPrice = Value(Money::fromUnits(100000));
        if (i % 7 == 0) r.adjustDays = Value(std::int64_t(i % 5 - 2));
        if (i % 11 == 0) r.damage = Value(Money::fromInt(100));
    }
    return rows;
}

// ComputeRent over 100,000 in-memory rows (the record every bulk run fills from its query).
void BM_ComputeRent100k(benchmark::State& state) {
    std::vector<RentRow> rows = makeRows();
    const QDateTime at = date(2012, 12, 31);
    for (auto _ : state) {
        for (RentRow& r : rows)
            ComputeRent(r, at);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = kRentRows;
}
BENCHMARK(BM_ComputeRent100k)->Unit(benchmark::kMillisecond);

// The same arithmetic as a plain loop on integers: the floor ComputeRent is measured against.
void BM_PlainRentLoop100k(benchmark::State& state) {
    struct Plain {
        std::int64_t startJd;
        bool endDay;
        std::int64_t price, standard, adjust, damage, days, rent, total;
    };
    std::vector<Plain> rows(kRentRows);
    for (int i = 0; i < kRentRows; ++i)
        rows[size_t(i)] = {date(2012, 1 + i % 12, 1 + i % 28).date().toJulianDay(),
                           i % 3 == 0,
                           125000 + i,
                           100000,
                           i % 7 == 0 ? i % 5 - 2 : 0,
                           i % 11 == 0 ? 1000000 : 0,
                           0,
                           0,
                           0};
    const std::int64_t at = QDate(2012, 12, 31).toJulianDay();
    for (auto _ : state) {
        for (Plain& r : rows) {
            std::int64_t d = at - r.startJd;
            if (r.endDay && d >= 0) ++d;
            r.days = d;
            r.rent = (r.price ? r.price : r.standard) * (d + r.adjust);
            r.total = r.rent + r.damage;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_PlainRentLoop100k)->Unit(benchmark::kMillisecond);

// A delivered database in a temporary folder with one rented unit, its query open and computed.
struct LedgerFile {
    QTemporaryDir dir;
    Connection conn;
    std::unique_ptr<Dataset> row;

    LedgerFile() {
        setAppDir(dir.path());
        CreateDeliveredDatabase(dir.path());
        PrepareConnection(conn);
        conn.open();
        conn.execute(
            "insert into 单位资料表 (单位简称,单位类型,租金计算) values ('租户甲','租赁单位','含停租日')");
        conn.execute(
            "insert into 设备资料表 (设备编码,分类编号,标示编号,设备名称,规格型号,备注说明,购置日期,计量单位,"
            "标准租价,购置价格,设备价值,名称简码,所在单位,本期租价,起租日期,损赔说明) values ('SB001',3,"
            "'BQ-1','挖掘机','PC200','履带式','2010-05-06','台',12.5,100000,80000,'WJJ','租户甲',12.5,"
            ":s,'押金')",
            {{"s", Value(date(2012, 12, 20))}});
        row = std::make_unique<Dataset>(conn);
        row->setSql(
            "SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM 单位分类表 "
            "RIGHT JOIN (单位资料表 RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON "
            "单位分类表.类别号 = 单位资料表.分类编号");
        row->open();
        ComputeRent(*row, date(2013, 1, 5));
    }
    ~LedgerFile() {
        sqlite3_close_v2(raw);
        setAppDir(QString());
    }

    // A raw SQLite connection of its own on the same file, set up as the engine sets up its own.
    sqlite3* rawHandle() {
        if (!raw) {
            sqlite3_open_v2(conn.databasePath().toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(raw, "PRAGMA synchronous=EXTRA; PRAGMA cache_size=-32000", nullptr, nullptr,
                         nullptr);
        }
        return raw;
    }
    sqlite3* raw = nullptr;

    void freshTable() {
        if (conn.tableExists("租金表2013")) conn.execute("drop table 租金表2013");
        CreateLedgerTable(conn, "租金表2013");
    }
};

// Wall and thread CPU time of one run: the machine is shared, so CPU time is the steadier figure.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class Stopwatch {
public:
    Stopwatch() : m_wall(std::chrono::steady_clock::now()), m_cpu(cpuNow()) {}
    Timing elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count(),
                cpuNow() - m_cpu};
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

Timing runAppend(LedgerFile& f) {
    f.freshTable();
    const Stopwatch watch;
    {
        Connection::Transaction tx(f.conn);
        for (int i = 0; i < kEntries; ++i)
            AppendLedgerEntry(f.conn, QStringLiteral("张三"), *f.row, QStringLiteral("2013-01-05"));
        tx.commit();
    }
    return watch.elapsed();
}

// The same entry as raw prepared statements: the probe and the insert, values bound typed.
Timing runRaw(LedgerFile& f) {
    f.freshTable();
    // The raw inserts have the file to themselves, as the engine has its own: a second connection
    // writing the same file would cost each the other's page cache.
    f.conn.close();
    sqlite3* db = f.rawHandle();
    const char* insertSql =
        "insert into 租金表2013 "
        "(日期,账目生成,设备编码,分类编号,标示编号,设备名称,规格型号,备注说明,购置日期,计量单位,"
        "标准租价,购置价格,设备价值,名称简码,所在单位,单位类型,本期租价,起租日期,损赔说明,本期天数,本期租金,"
        "本期总额,"
        "租金计算,停租日期,调整标志,生成时间) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    const Stopwatch watch;
    sqlite3_stmt* probe = nullptr;
    sqlite3_stmt* ins = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "select ID from 租金表2013 limit 1", -1, &probe, nullptr);
    sqlite3_prepare_v2(db, insertSql, -1, &ins, nullptr);
    // The time stamp is read once per second, as AppendLedgerEntry does.
    QByteArray stamp;
    auto stampUntil = std::chrono::steady_clock::now();
    for (int i = 0; i < kEntries; ++i) {
        sqlite3_step(probe);
        sqlite3_reset(probe);
        if (const auto now = std::chrono::steady_clock::now(); stamp.isEmpty() || now >= stampUntil) {
            const QDateTime dt = QDateTime::currentDateTime();
            stamp = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            stampUntil = now + std::chrono::milliseconds(1000 - dt.time().msec());
        }
        int k = 0;
        auto text = [&](const char* s) { sqlite3_bind_text(ins, ++k, s, -1, SQLITE_STATIC); };
        auto integer = [&](sqlite3_int64 v) { sqlite3_bind_int64(ins, ++k, v); };
        // Money as the engine stores it: whole amounts as integers, others as the nearest double.
        auto real = [&](double v) { sqlite3_bind_double(ins, ++k, v); };
        text("2013-01");
        text("张三");
        text("SB001");
        integer(3);
        text("BQ-1");
        text("挖掘机");
        text("PC200");
        text("履带式");
        text("2010-05-06");
        text("台");
        real(12.5);
        integer(100000);
        integer(80000);
        text("WJJ");
        text("租户甲");
        text("租赁单位");
        real(12.5);
        text("2012-12-20");
        text("押金");
        integer(17);
        real(212.5);
        real(212.5);
        text("含停租日");
        text("2013-01-05");
        integer(0);
        sqlite3_bind_text(ins, ++k, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(ins);
    }
    sqlite3_finalize(probe);
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return watch.elapsed();
}

// 10,000 AppendLedgerEntry calls in one transaction against the raw inserts, run alternately;
// the counters give the raw times and the ratios (wall clock and CPU).
void BM_AppendLedgerEntry10k(benchmark::State& state) {
    LedgerFile g; // the raw inserts' own file
    LedgerFile f;
    Timing ours;
    Timing raw;
    bool rawFirst = false;
    for (auto _ : state) {
        Timing a;
        Timing b;
        if (rawFirst) {
            b = runRaw(g);
            a = runAppend(f);
        } else {
            a = runAppend(f);
            b = runRaw(g);
        }
        rawFirst = !rawFirst;
        if (f.conn.scalar("select count(*) from 租金表2013").toInt() != kEntries ||
            g.conn.scalar("select count(*) from 租金表2013").toInt() != kEntries)
            state.SkipWithError("a run did not write every entry");
        state.SetIterationTime(a.wall);
        ours.wall += a.wall;
        ours.cpu += a.cpu;
        raw.wall += b.wall;
        raw.cpu += b.cpu;
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = ours.cpu * 1000.0 / n;
    state.counters["raw_ms"] = raw.wall * 1000.0 / n;
    state.counters["raw_cpu_ms"] = raw.cpu * 1000.0 / n;
    state.counters["ratio"] = ours.wall / raw.wall;
    state.counters["cpu_ratio"] = ours.cpu / raw.cpu;
}
BENCHMARK(BM_AppendLedgerEntry10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
