// The peak memory of `zephctl sql` over 1,000,000 equipment rows (every column), as tab-separated
// lines and as CSV, beside the same rows read by the SQLite library alone in a child process (the
// least any reader needs) and beside `zephctl --version` (the program with nothing read). The seeded folder
// (`zephctl seed DIR --equipment 1000000`) is made once and kept under the temporary folder, named by the
// seed's arguments.
//
//   build/bin/bench_sqlmemory        (zephctl beside it)
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRows = 1000000;
const char* const kQuery = "select * from 设备资料表";

QString zephctl() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zephctl");
}

// The seeded folder, made on first use: built under another name and renamed once complete, so
// an interrupted seed is never taken for a finished one.
QString seededFolder() {
    const QString args = QStringLiteral("equipment-%1").arg(kRows);
    const QString dir = QDir::tempPath() + QStringLiteral("/zeph-bench-cache/seed-") + args;
    if (QFileInfo::exists(dir + QStringLiteral("/MainData.mdb"))) return dir;
    const QString work = dir + QStringLiteral(".part");
    QDir(work).removeRecursively();
    const auto run = [](const QStringList& a) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(zephctl(), a);
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            throw std::runtime_error("zephctl " + a.join(u' ').toStdString() + " failed");
    };
    std::fprintf(stderr, "seeding %d equipment rows into %s (once)\n", kRows, qPrintable(dir));
    run({QStringLiteral("create"), work});
    run({QStringLiteral("seed"), work, QStringLiteral("--equipment"), QString::number(kRows)});
    QDir().rmdir(dir);
    if (!QDir().rename(work, dir)) throw std::runtime_error("cannot rename the seeded folder");
    return dir;
}

struct ChildRun {
    long peakKb = 0;
    int status = -1;
};

// Runs fn in a child process with stdout on /dev/null; its peak resident memory from wait4.
template <typename Fn> ChildRun inChild(Fn fn) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
        _exit(fn());
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    return {usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

ChildRun runZephctl(const QString& dir, bool csv) {
    const std::string program = zephctl().toStdString();
    const std::string folder = dir.toStdString();
    return inChild([&] {
        std::vector<const char*> argv{program.c_str(), "sql", folder.c_str(), kQuery};
        if (csv) argv.push_back("--csv");
        argv.push_back(nullptr);
        execv(program.c_str(), const_cast<char* const*>(argv.data()));
        return 4;
    });
}

// The rows through the SQLite library alone: step, and write each column's text.
ChildRun runRawSqlite(const QString& dir) {
    const std::string file = (dir + QStringLiteral("/MainData.mdb")).toStdString();
    return inChild([&] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 5;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, kQuery, -1, &st, nullptr) != SQLITE_OK) return 6;
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                if (t) std::fputs(reinterpret_cast<const char*>(t), stdout);
                std::fputc(i + 1 < n ? '\t' : '\n', stdout);
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return 0;
    });
}

// A forked child counts the pages it shares with this process until it starts another program:
// the peak of a child that starts /bin/true is the floor of every figure here.
long floorKb() {
    static const long kb = inChild([] {
                               execl("/bin/true", "true", static_cast<char*>(nullptr));
                               return 4;
                           }).peakKb;
    return kb;
}

void report(benchmark::State& state, const ChildRun& r, long rawKb) {
    if (r.status != 0) state.SkipWithError("the reader failed");
    state.counters["peak_MB"] = double(r.peakKb) / 1024.0;
    state.counters["floor_MB"] = double(floorKb()) / 1024.0;
    if (rawKb > 0) state.counters["x_raw"] = double(r.peakKb) / double(rawKb);
}

long rawPeakKb() {
    static const long kb = runRawSqlite(seededFolder()).peakKb;
    return kb;
}

void BM_RawSqliteRows(benchmark::State& state) {
    const QString dir = seededFolder();
    for (auto _ : state) {
        const ChildRun r = runRawSqlite(dir);
        report(state, r, 0);
    }
}

// The program itself, reading nothing: Qt and its libraries loaded.
void BM_ZephctlVersion(benchmark::State& state) {
    const std::string program = zephctl().toStdString();
    for (auto _ : state)
        report(state, inChild([&] {
                   execl(program.c_str(), "zephctl", "--version", static_cast<char*>(nullptr));
                   return 4;
               }),
               0);
}

void BM_ZephctlSqlTsv(benchmark::State& state) {
    const QString dir = seededFolder();
    for (auto _ : state)
        report(state, runZephctl(dir, false), rawPeakKb());
}

void BM_ZephctlSqlCsv(benchmark::State& state) {
    const QString dir = seededFolder();
    for (auto _ : state)
        report(state, runZephctl(dir, true), rawPeakKb());
}

BENCHMARK(BM_RawSqliteRows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ZephctlVersion)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ZephctlSqlTsv)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ZephctlSqlCsv)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!QFileInfo(zephctl()).isExecutable()) {
        std::fprintf(stderr, "build zephctl first: %s\n", qPrintable(zephctl()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
