// Print engine speed: recording a 1,000-page table and building its preview, stepping through a
// spilled store, the memory a spilled store holds, and 100 pages to the PDF printer.
#include "data/AppDir.h"
#include "printing/MvrPreview.h"
#include "printing/MvrPrinter.h"
#include "printing/SystemPrinter.h"
#include "printing/TableDocument.h"

#include "BenchMain.h"
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

using namespace zeph;

namespace {

// Builds six columns of 115, 690 in total, with a distinct text in each cell: the first is R1C1设备.
TableDocument table(int rows) {
    TableDocument doc;
    doc.Title = QStringLiteral("设备资料清单");
    for (int c = 0; c < 6; ++c) {
        doc.Headers << QStringLiteral("列%1").arg(c + 1);
        doc.ColumnWidths.push_back(115);
    }
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << QStringLiteral("R%1C%2设备").arg(r + 1).arg(c + 1);
        doc.Rows.push_back(std::move(cells));
    }
    return doc;
}

// Integer division drops a row that fits only in part: a page height of 1100 leaves 1000 for rows,
// which gives 41. If the table layout changes, these numbers must follow, or recordPages no longer
// yields the page count asked for.
int rowsPerPage(const TMvrPrinter& job) {
    // Matches the table layout: title 48, footer 28, header row 24, rows of 24.
    return (job.PageSize().height() - 48 - 28 - 24) / 24;
}

// Fills every page to the last row: at 41 rows per page, 1,000 pages take 41,000 rows. The caller
// owns the finished job.
std::unique_ptr<TMvrPrinter> recordPages(int pages) {
    auto job = std::make_unique<TMvrPrinter>(TPrintOption{});
    const TableDocument doc = table(pages * rowsPerPage(*job));
    job->BeginDoc();
    const QSize s = job->PageSize();
    DrawTableDocument(*job, doc, 0, 0, 0, 0, s.width(), s.height());
    job->EndDoc();
    return job;
}

// Reads a line such as "VmRSS:   52340 kB": rfind at position 0 tests the prefix, and stol skips
// the blanks and stops before the unit, giving 52340. Returns 0 if the file or the line is absent.
long residentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_Record1000PagesAndBuildPreview(benchmark::State& state) {
    for (auto _ : state) {
        auto job = recordPages(1000);
        TmvrPreview preview;
        preview.resize(1000, 800);
        preview.AttachJob(job.get());
        preview.SetPageNumber(1);
        benchmark::DoNotOptimize(preview.PageImage()->HasPage());
        state.counters["pages"] = job->PageCount;
        state.counters["store_MB"] = job->Stream()->Size() / 1e6;
        // Tells whether the store really left memory, since nothing here forces it to.
        state.counters["spilled"] = job->Stream()->InMemory() ? 0 : 1;
        // The preview holds a plain pointer to a job owned here, so it is detached while the job
        // is still alive.
        preview.AttachJob(nullptr);
    }
}
BENCHMARK(BM_Record1000PagesAndBuildPreview)->Unit(benchmark::kMillisecond)->Iterations(1);

// Recording happens before the loop and is not timed. The page alternates between 501 and 500, so
// each step is a real page change in the middle of the document.
void BM_NextPreviousPageOfSpilledStore(benchmark::State& state) {
    auto job = recordPages(1000);
    TmvrPreview preview;
    preview.resize(1000, 800);
    preview.AttachJob(job.get());
    int page = 500;
    preview.SetPageNumber(page);
    bool forward = true;
    for (auto _ : state) {
        page += forward ? 1 : -1;
        forward = !forward;
        preview.SetPageNumber(page);
        // Paint it too: what the user waits for is the page on screen.
        QImage img(preview.PageImage()->size(), QImage::Format_RGB32);
        preview.PageImage()->render(&img);
        benchmark::DoNotOptimize(img.bits());
    }
    state.counters["spilled"] = job->Stream()->InMemory() ? 0 : 1;
    preview.AttachJob(nullptr);
}
BENCHMARK(BM_NextPreviousPageOfSpilledStore)->Unit(benchmark::kMillisecond);

void BM_MemoryOfSpilledStore(benchmark::State& state) {
    for (auto _ : state) {
        const long before = residentKb();
        auto job = recordPages(int(state.range(0)));
        // Read while job is still alive, so its store is counted. The figure is for the whole
        // process and also takes in memory kept from building the table.
        const long after = residentKb();
        state.counters["rss_growth_kB"] = double(after - before);
        state.counters["store_MB"] = job->Stream()->Size() / 1e6;
    }
}
// Three document sizes show whether memory grows with the page count or levels off.
BENCHMARK(BM_MemoryOfSpilledStore)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Records once and prints the same job in each iteration, always to the same path, so the size
// reported at the end is that of one output file.
void BM_Print100PagesToPdf(benchmark::State& state) {
    QTemporaryDir dir;
    SystemPrinter::instance().SetPdfOutputPath(dir.path() + QStringLiteral("/bench.pdf"));
    auto job = recordPages(100);
    for (auto _ : state) {
        job->FromPage = 1;
        job->ToPage = 100;
        if (!job->Print(false, {})) state.SkipWithError("print failed");
    }
    state.counters["pdf_kB"] = QFile(dir.path() + QStringLiteral("/bench.pdf")).size() / 1024.0;
}
BENCHMARK(BM_Print100PagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Lives in main so that the folder outlasts all benchmarks; the callback captures it by
    // reference.
    QTemporaryDir appFolder;
    return zeph::bench::RunWidgetBenchmarks(argc, argv, [&] {
        setAppDir(appFolder.path() + QLatin1Char('/'));
        SystemPrinter::instance().SetSystemPrintersVisible(false);
    });
}
