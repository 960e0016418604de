// Export and report speed: 100,000 rows x 20 columns to .xlsx and the 65,535 rows a legacy sheet
// holds to .xls (against writing the same cells as CSV with a plain loop), with the peak memory
// growth; a 100,000-row list report recorded
// and previewed; one voucher page.
#include "BenchDb.h"
#include "BenchMain.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/SpreadsheetExport.h"
#include "masterdata/ListReport.h"
#include "movements/Voucher.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "printing/SystemPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace zeph;

namespace {

// Times spreadsheet export and printing on large data, with memory growth and output size as
// counters beside the times. The two spreadsheet benchmarks go through exportOnce and share one
// table with the CSV baseline; sheet() builds it on first use and keeps it for the rest of the
// process. The list and voucher benchmarks each build a ListWindow, whose grid and dataset fill
// the structures that the drawing functions read. Memory figures come from the Linux /proc files
// in a fixed order: reset the peak, read the resident size, do the work, read the peak.
constexpr int kRows = 100000;
constexpr int kColumns = 20;

// 20 columns: 8 texts (codes, Chinese names, mixed), 4 amounts, 4 whole numbers, 4 dates.
struct Sheet {
    std::vector<SpreadsheetColumn> columns;
    std::vector<std::vector<Value>> rows;
};

// Built by the first caller and only read afterwards. Callers fetch it before their timing loop,
// so building it is not in the reported times.
const Sheet& sheet() {
    static const Sheet s = [] {
        Sheet s;
        for (int c = 0; c < kColumns; ++c) {
            SpreadsheetColumn col;
            col.title = QStringLiteral("列%1").arg(c + 1);
            // The source index equals the cell's position in the row vector, so the formats for
            // columns 8 to 11 and 16 to 19 must stay in step with the order in which the cells are
            // appended below.
            col.source = c;
            if (c >= 8 && c < 12) col.displayFormat = QStringLiteral("###,##0.00");
            if (c >= 16) col.displayFormat = QStringLiteral("YYYY-MM-DD");
            s.columns.push_back(col);
        }
        const QDate base(2012, 1, 1);
        s.rows.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            std::vector<Value> row;
            row.reserve(kColumns);
            row.emplace_back(QStringLiteral("SB%1").arg(r, 6, 10, QLatin1Char('0')));
            row.emplace_back(QStringLiteral("冲击钻%1型").arg(r % 500));
            row.emplace_back(QStringLiteral("Z1C-FF-%1").arg(r % 97));
            row.emplace_back(QStringLiteral("城东客户%1").arg(r % 40));
            row.emplace_back(QStringLiteral("台"));
            row.emplace_back(QStringLiteral("BQ-%1").arg(r));
            row.emplace_back(QStringLiteral("北区仓库"));
            row.emplace_back(QStringLiteral("备注：第%1行，含逗号, 和引号\"").arg(r));
            // Cells 8 to 11: row 2 gives 24690, 24691, 24692 and 24693 units.
            for (int c = 0; c < 4; ++c)
                row.emplace_back(Money::fromUnits(qint64(r) * 12345 + c));
            for (int c = 0; c < 4; ++c)
                row.emplace_back(r * (c + 1));
            // Cells 16 to 19 cycle through 3000 days: row 2999 starts at offset 2999 (2020-03-18)
            // and its next cell wraps to offset 0, the base date.
            for (int c = 0; c < 4; ++c)
                row.emplace_back(base.addDays((r + c) % 3000));
            s.rows.push_back(std::move(row));
        }
        return s;
    }();
    return s;
}

// Finds the line that starts with key and parses the number after it. The key has to include the
// colon: "VmRSS:" on a line "VmRSS:   5120 kB" gives 5120, as stol skips the blanks and stops at
// the unit. The result is 0 when the file can't be read or no line matches.
long kbOf(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n));
    return 0;
}

// Resets the peak resident size so VmHWM shows the peak of the next step alone.
void resetPeak() {
    // If the file can't be opened for writing, the reset is skipped silently and VmHWM still
    // covers the process's earlier peak.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// rows must not exceed kRows, because the cell callback indexes the shared table without a range
// check. The temporary folder, and the exported file with it, goes away when the function returns.
void exportOnce(benchmark::State& state, const QString& name, int rows) {
    const Sheet& s = sheet();
    QTemporaryDir dir;
    const QString file = dir.path() + QLatin1Char('/') + name;
    for (auto _ : state) {
        // The peak is reset before the starting size is read, so the difference belongs to this
        // export: 50000 kB before and a peak of 70480 kB are reported as 20 MB.
        resetPeak();
        const long before = kbOf("VmRSS:");
        const ExportResult r = WriteSpreadsheet(
            file, s.columns, rows, [&](int row, int col) { return s.rows[size_t(row)][size_t(col)]; });
        const long peak = kbOf("VmHWM:");
        if (!r.ok()) state.SkipWithError((r.message + r.detail).toUtf8().constData());
        state.counters["rows"] = rows;
        state.counters["peak_growth_MB"] = (peak - before) / 1024.0;
        // Here a MB is 1e6 bytes, while the memory counter divides kB by 1024.
        state.counters["file_MB"] = QFile(file).size() / 1e6;
    }
}

// A legacy sheet holds 65,536 rows: the header and 65,535 data rows is the most it can take.
void BM_ExportXls(benchmark::State& state) {
    exportOnce(state, QStringLiteral("bench.xls"), kXlsMaxRows - 1);
}
BENCHMARK(BM_ExportXls)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportXlsx(benchmark::State& state) {
    exportOnce(state, QStringLiteral("bench.xlsx"), kRows);
}
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);

// The baseline: the same cells as CSV text, display texts, one plain loop.
void BM_PlainCsvLoop(benchmark::State& state) {
    // This loop writes all 100,000 rows but the .xls export only 65,535, so compare those two per
    // row, not by total time.
    const Sheet& s = sheet();
    QTemporaryDir dir;
    for (auto _ : state) {
        std::string out;
        for (const auto& row : s.rows) {
            for (const Value& v : row) {
                out += v.toString().toStdString();
                out += ',';
            }
            out += '\n';
        }
        FILE* f = std::fopen((dir.path() + QStringLiteral("/b.csv")).toLocal8Bit().constData(), "wb");
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
}
BENCHMARK(BM_PlainCsvLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

// The equipment list of the benchmark database in a grid laid out as the equipment window's.
struct ListWindow {
    // Declared first and so destroyed last: owner goes before it and deletes its children, so the
    // dataset is gone by the time its connection closes.
    std::unique_ptr<Connection> conn = bench::openBenchDb();
    QWidget owner;
    Dataset* ds = new Dataset(*conn, &owner);
    DataGrid* grid = new DataGrid(&owner);
    ListWindow() {
        owner.setWindowTitle(QStringLiteral("设备资料维护"));
        ds->setSql(QStringLiteral("select * from 设备资料表"));
        ds->open();
        const struct {
            const char* field;
            int width;
            FooterType footer;
            bool money;
        } columns[] = {{"设备编码", 68, FooterType::Count, false}, {"设备名称", 95, FooterType::None, false},
                       {"规格型号", 79, FooterType::None, false},  {"标准租价", 0, FooterType::None, true},
                       {"计量单位", 68, FooterType::None, false},  {"标示编号", 85, FooterType::None, false},
                       {"购置日期", 74, FooterType::None, false},  {"购置价格", 0, FooterType::Sum, true},
                       {"设备价值", 0, FooterType::Sum, true},     {"所在单位", 68, FooterType::None, false}};
        for (const auto& c : columns) {
            GridColumn g = ListColumn(QString::fromUtf8(c.field), QString::fromUtf8(c.field), c.width,
                                      c.footer, c.money);
            g.tag = 2;
            grid->addColumn(g);
        }
        grid->setDataset(ds);
    }
    // The report carries the window's own grid and dataset pointers, so the ListWindow has to stay
    // alive while the report is drawn.
    ListReport report() const {
        ListReport r;
        r.grid = grid;
        r.data = ds;
        r.firmName = QStringLiteral("宏达设备租赁公司");
        r.currentUser = QStringLiteral("ADMIN");
        r.title = QStringLiteral("设备清单表（全部）");
        return r;
    }
};

void BM_ListReport100kRecordAndPreview(benchmark::State& state) {
    // Opening the database and its query stays outside the timing; creating the form and preparing
    // the preview are inside it.
    ListWindow w;
    for (auto _ : state) {
        resetPeak();
        const long before = kbOf("VmRSS:");
        TmvrPreviewForm form(&w.owner);
        form.resize(1000, 800);
        const ListReport report = w.report();
        // The callback holds report by reference, so the pages have to be drawn while report is
        // still in scope.
        form.OnDrawPages = [&](TMvrPrinter& p, int l, int t, int r, int b, int width, int height) {
            DrawListReport(report, p, l, t, r, b, width, height);
        };
        form.PreparePreview();
        // Read while the form still exists, so the growth includes what its job holds. The peak
        // can be higher, since it also counts memory already given back.
        const long after = kbOf("VmRSS:");
        state.counters["pages"] = form.Job()->PageCount;
        state.counters["rss_growth_MB"] = (after - before) / 1024.0;
        state.counters["peak_growth_MB"] = (kbOf("VmHWM:") - before) / 1024.0;
        state.counters["store_MB"] = form.Job()->Stream()->Size() / 1e6;
    }
}
BENCHMARK(BM_ListReport100kRecordAndPreview)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OneVoucherPage(benchmark::State& state) {
    ListWindow w;
    w.ds->first();
    Voucher v;
    v.grid = w.grid;
    v.data = w.ds;
    // Collected once before the loop, so each iteration times only creating the job, drawing the
    // voucher and ending the job.
    v.rows = VoucherRows(*w.grid, *w.ds);
    v.firmName = QStringLiteral("宏达设备租赁公司");
    v.caption = QStringLiteral("正常停租");
    v.sourceHint = QStringLiteral("城东客户");
    v.stopDate = QDate(2012, 5, 17);
    v.currentUser = QStringLiteral("ADMIN");
    v.targetFullName = QStringLiteral("北区仓库");
    for (auto _ : state) {
        TMvrPrinter job{TPrintOption{}};
        job.BeginDoc();
        const QSize s = job.PageSize();
        DrawVoucher(v, job, 19, 19, 19, 19, s.width(), s.height());
        job.EndDoc();
        benchmark::DoNotOptimize(job.PageCount);
    }
}
BENCHMARK(BM_OneVoucherPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Passed as a callback because main creates no QApplication itself; that is left to the
    // runner, and the widgets above can't exist without one.
    return zeph::bench::RunWidgetBenchmarks(
        argc, argv, [] { SystemPrinter::instance().SetSystemPrintersVisible(false); });
}
