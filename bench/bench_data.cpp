// The engine against raw SQLite and plain loops on 100,000 equipment rows:
//  - opening the movement window's three-table equipment query as a Dataset vs stepping it raw;
//  - the six-column quick filter vs a plain loop over the same strings;
//  - memory held by the opened Dataset.
#include "BenchDb.h"
#include "data/Dataset.h"
#include "data/SqlDialect.h"

#include "data/sqlite/SqliteEngine.h"
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <string>
#include <vector>

using namespace zeph;

namespace {

// The nested right joins keep equipment rows whose unit or class has no match; the joined columns
// are then null.
const QString kSourceEquipment =
    QStringLiteral("SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM "
                   "单位分类表 RIGHT JOIN (单位资料表 "
                   "RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON 单位分类表.类别号 "
                   "= 单位资料表.分类编号 ");

Connection& db() {
    static std::unique_ptr<Connection> c = bench::openBenchDb();
    return *c;
}

// A new Dataset on each pass makes the timing cover the whole open, and its destruction as well.
void BM_DatasetOpen(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        Dataset q(c);
        q.setSql(kSourceEquipment);
        q.open();
        benchmark::DoNotOptimize(q.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DatasetOpen)->Unit(benchmark::kMillisecond);

void BM_RawStep(benchmark::State& state) {
    sqlite3* h = nullptr;
    sqlite3_open_v2((bench::benchDir() + QStringLiteral("/MainData.mdb")).toUtf8().constData(), &h,
                    SQLITE_OPEN_READONLY, nullptr);
    // Translated once, outside the timing, so that the raw run executes the same query in SQLite's
    // dialect.
    const QByteArray sql = sql::translate(kSourceEquipment, FileDatabaseWriter()).toUtf8();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        // Prepared inside the loop, so the cost of compiling the statement is part of each pass.
        sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        std::size_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < n; ++i) {
                // Each value is fetched by its stored type and added to the sum, so no column read
                // can be skipped. Text counts by its length and first byte; nulls and blobs add
                // nothing.
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER:
                    sum += std::size_t(sqlite3_column_int64(st, i));
                    break;
                case SQLITE_FLOAT:
                    sum += std::size_t(sqlite3_column_double(st, i));
                    break;
                case SQLITE_TEXT:
                    sum +=
                        std::size_t(sqlite3_column_bytes(st, i)) + std::size_t(*sqlite3_column_text(st, i));
                    break;
                default:
                    break;
                }
            }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(h);
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_RawStep)->Unit(benchmark::kMillisecond);

const char* kTyped = "柴油";

// Builds the filter from typed text, doubling quotes so they stay inside the literal: o'b gives
// '%O''B%' for the code column and '%o''b%' for the other five. Both arguments go in through one
// arg() call, so a %2 in the typed text is not taken for a placeholder.
QString quickFilter(const QString& typed) {
    QString t = typed;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("设备编码 like '%%1%' Or 名称简码 like '%%2%' Or 设备名称 like '%%2%' Or 规格型号 "
                          "like '%%2%' Or "
                          "标示编号 like '%%2%' Or 备注说明 like '%%2%'")
        .arg(t.toUpper(), t);
}

void BM_QuickFilter(benchmark::State& state) {
    Dataset q(db());
    q.setSql(kSourceEquipment);
    q.open();
    const QString f = quickFilter(QString::fromUtf8(kTyped));
    int rows = 0;
    for (auto _ : state) {
        // Switched off before the text changes and on again after, so that each pass applies the
        // filter anew.
        q.setFiltered(false);
        q.setFilter(f);
        q.setFiltered(true);
        rows = q.rowCount();
    }
    // The plain loop reports the same counter, which lets the two results be compared.
    state.counters["rows"] = rows;
}
BENCHMARK(BM_QuickFilter)->Unit(benchmark::kMillisecond);

// Only A to Z change ('A' 65 becomes 97). Bytes of multi-byte UTF-8 characters lie above that
// range and pass through untouched.
inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// The same test as a plain loop: six strings per row, ASCII-case-free substring search.
void BM_QuickFilterPlainLoop(benchmark::State& state) {
    // The strings are copied out before timing starts, six in a row for each record: column k of
    // row r sits at r * 6 + k, so row 2, column 3 is at 15. The loop's step of 6 relies on this.
    Dataset q(db());
    q.setSql(kSourceEquipment);
    q.open();
    const char* cols[] = {"设备编码", "名称简码", "设备名称", "规格型号", "标示编号", "备注说明"};
    std::vector<std::string> strings;
    strings.reserve(size_t(q.rowCount()) * 6);
    for (int r = 0; r < q.rowCount(); ++r)
        for (const char* col : cols)
            strings.push_back(q.textAt(r, q.fieldIndex(QString::fromUtf8(col))).toStdString());
    // Must hold no ASCII capitals, since only the row text is folded.
    const std::string needle = kTyped;
    std::string buffer;
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (size_t r = 0; r < strings.size(); r += 6) {
            bool hit = false;
            // Stops at the first matching column, so a row counts once however many columns match.
            for (size_t k = 0; k < 6 && !hit; ++k) {
                buffer.assign(strings[r + k]);
                for (auto& ch : buffer)
                    ch = char(fold(static_cast<unsigned char>(ch)));
                hit = buffer.find(needle) != std::string::npos;
            }
            rows += hit;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_QuickFilterPlainLoop)->Unit(benchmark::kMillisecond);

// Sets the Dataset's own account of its memory beside the growth of the process. The connection is
// opened before the first reading and the Dataset is still alive at the second, so the growth
// covers the Dataset and not the opening of the database.
void BM_DatasetMemory(benchmark::State& state) {
    Connection& c = db();
    for (auto _ : state) {
        const long before = bench::residentBytes();
        Dataset q(c);
        q.setSql(kSourceEquipment);
        q.open();
        const long after = bench::residentBytes();
        state.counters["held_MB"] = double(q.memoryBytes()) / 1e6;
        state.counters["rss_growth_MB"] = double(after - before) / 1e6;
    }
}
// One pass only: a later one could reuse memory freed by the first and show too little growth.
BENCHMARK(BM_DatasetMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
