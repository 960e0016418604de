// Backup and restore of the 100,000-row seeded file with a year of ledger entries: every rented
// unit renewed at each month end of one year (twelve runs of the renewal routine, 560,000
// entries), made once in the temporary folder. Compared with a plain synced copy of the same
// file, the least any backup or restore must do.
#include "BenchDb.h"
#include "accounting/Renewal.h"
#include "admin/BackupRestore.h"
#include "data/Dataset.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace zeph;

namespace {

const int kYear = 2025;

QString ledgerDir() {
    return QDir::tempPath() + QStringLiteral("/zeph_bench_backup_100000");
}

// The seeded file with every rented unit on hire from the first day of the year and renewed at
// each month end.
void makeLedgerYear() {
    const QString dir = ledgerDir();
    const QString db = dir + QStringLiteral("/MainData.mdb");
    if (QFileInfo::exists(db)) return;
    bench::openBenchDb(100000).reset();
    QDir().mkpath(dir + QStringLiteral("/work"));
    const QString work = dir + QStringLiteral("/work/MainData.mdb");
    QFile::remove(work);
    for (const char* name : {"MainData.mdb", "Database.ini"})
        QFile::copy(bench::benchDir(100000) + QLatin1Char('/') + QString::fromLatin1(name),
                    dir + QStringLiteral("/work/") + QString::fromLatin1(name));
    setAppDir(dir + QStringLiteral("/work"));
    Connection c;
    PrepareConnection(c);
    c.execute(QStringLiteral("update 设备资料表 set 起租日期='%1-01-01', 本期租价=标准租价 where 所在单位 in "
                             "(select 单位简称 from 单位资料表 where 单位类型='租赁单位')")
                  .arg(kYear));
    for (int month = 1; month <= 12; ++month) {
        const QDate end = QDate(kYear, month, 1).addMonths(1).addDays(-1);
        const RunResult result =
            RenewUnits(c, RenewalRequest{EquipmentScope::all(), end, QStringLiteral("ADMIN"), {}});
        if (!result.complete) {
            std::fprintf(stderr, "renewal refused: %s\n", qPrintable(result.warning));
            std::abort();
        }
        std::fprintf(stderr, "%s: %d entries\n", qPrintable(end.toString(Qt::ISODate)), result.done);
    }
    c.close();
    QFile::rename(work, db);
    QFile::copy(dir + QStringLiteral("/work/Database.ini"), dir + QStringLiteral("/Database.ini"));
}

// A fresh copy of the year file as the database of AppDir.
QString freshCopy() {
    const QString dir = ledgerDir() + QStringLiteral("/run");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const char* name : {"MainData.mdb", "Database.ini"})
        QFile::copy(ledgerDir() + QLatin1Char('/') + QString::fromLatin1(name),
                    dir + QLatin1Char('/') + QString::fromLatin1(name));
    setAppDir(dir);
    return dir;
}

void syncedCopy(const QString& from, const QString& to) {
    QFile::remove(to);
    QFile::copy(from, to);
    const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void BM_Backup(benchmark::State& state) {
    makeLedgerYear();
    const QString dir = freshCopy();
    Connection c;
    PrepareConnection(c);
    for (auto _ : state)
        BackupDatabase(c, DefaultBackupFile(), {});
    state.counters["MB"] = double(QFileInfo(dir + QStringLiteral("/MainData.mdb")).size()) / 1e6;
}

void BM_Restore(benchmark::State& state) {
    makeLedgerYear();
    const QString dir = freshCopy();
    Connection c;
    PrepareConnection(c);
    BackupDatabase(c, DefaultBackupFile(), {});
    for (auto _ : state) {
        const QString kept = RestoreDatabase(c, DefaultBackupFile(), {});
        state.PauseTiming();
        QFile::remove(kept);
        state.ResumeTiming();
    }
}

void BM_PlainSyncedCopy(benchmark::State& state) {
    makeLedgerYear();
    const QString dir = freshCopy();
    for (auto _ : state)
        syncedCopy(dir + QStringLiteral("/MainData.mdb"), dir + QStringLiteral("/copy.mdb"));
}

BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainSyncedCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
