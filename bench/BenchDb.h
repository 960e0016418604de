#pragma once
// The benchmarks' database: a delivered file with 100,000 seeded equipment rows, made once in the
// temporary folder and reused by later runs.
#include "DemoData.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace zeph::bench {

inline QString benchDir(int rows = 100000) {
    return QDir::tempPath() + QStringLiteral("/zeph_bench_%1").arg(rows);
}

// Makes the folder AppDir and, when it holds no database yet, a delivered one filled by `fill`.
inline void ensureBenchDb(const QString& dir, const std::function<void(Connection&)>& fill) {
    setAppDir(dir);
    if (QFileInfo::exists(dir + QStringLiteral("/MainData.mdb"))) return;
    QDir().mkpath(dir);
    CreateDeliveredDatabase(dir);
    Connection c;
    PrepareConnection(c);
    fill(c);
}

// Opens (creating and seeding when missing) the benchmark database and makes its folder AppDir.
inline std::unique_ptr<Connection> openBenchDb(int rows = 100000) {
    ensureBenchDb(benchDir(rows), [rows](Connection& c) { SeedEquipment(c, rows); });
    auto c = std::make_unique<Connection>();
    PrepareConnection(*c);
    c->open();
    return c;
}

// The folder of a file seeded as `zephctl seed DIR --equipment N [--ledger-months M]` does, named
// by those arguments, so that every benchmark asking for the same seed shares one file.
inline QString seedDir(int equipment, int ledgerMonths = 0) {
    QString name = QStringLiteral("/zeph_bench_seed_equipment_%1").arg(equipment);
    if (ledgerMonths > 0) name += QStringLiteral("_ledger-months_%1").arg(ledgerMonths);
    return QDir::tempPath() + name;
}

// Opens the seeded file (seeding it on first use) and makes its folder AppDir.
inline std::unique_ptr<Connection> openSeededDb(int equipment, int ledgerMonths = 0) {
    const QString dir = seedDir(equipment, ledgerMonths);
    ensureBenchDb(dir, [&](Connection& c) {
        std::fprintf(stderr, "seeding %s ...\n", qPrintable(dir));
        if (equipment > 0) SeedEquipment(c, equipment);
        if (ledgerMonths > 0) SeedLedger(c, ledgerMonths);
    });
    auto c = std::make_unique<Connection>();
    PrepareConnection(*c);
    c->open();
    return c;
}

// A private PostgreSQL server for one benchmark run (scripts/pgserver.sh: initdb into a folder
// under /tmp as the postgres user, a Unix socket in that folder only), with one empty database
// "zeph" made as `zephctl migrate` and `create` expect it. Stopped and removed when this goes, or
// with the process that started it.
class PrivateServer {
public:
    explicit PrivateServer(const QString& name)
        : m_folder(
              QStringLiteral("/tmp/zephpg-bench-%1-%2").arg(name).arg(QCoreApplication::applicationPid())) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Durable, as a firm's server is: every commit on disk, as the file database's is.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEPH_PG_DURABLE"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("start"), m_folder});
        p.waitForFinished(-1);
        if (p.exitCode() != 0 || !QFileInfo::exists(m_folder + QStringLiteral("/.s.PGSQL.5432"))) {
            m_why =
                QStringLiteral("the private server did not start: ") + QString::fromLocal8Bit(p.readAll());
            return;
        }
        QProcess psql;
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start(
            QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), m_folder, QStringLiteral("-U"),
             QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
             QStringLiteral("-c"),
             QStringLiteral(
                 "CREATE DATABASE zeph ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")});
        psql.waitForFinished(-1);
        if (psql.exitCode() != 0)
            m_why = QStringLiteral("CREATE DATABASE failed: ") + QString::fromLocal8Bit(psql.readAll());
    }
    ~PrivateServer() {
        QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), m_folder});
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;
    bool up() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    QString host() const { return m_folder; } // the socket's folder
    QString conninfo() const { return QStringLiteral("host=%1 dbname=zeph user=postgres").arg(m_folder); }

private:
    static QString script() { return QStringLiteral(ZEPH_SOURCE_DIR "/scripts/pgserver.sh"); }
    QString m_folder;
    QString m_why;
};

// Resident memory of this process in bytes.
inline long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}

// The highest resident memory of this process since the last resetPeakResident(), in bytes.
inline long peakResidentBytes() {
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
        std::fclose(f);
    }
    return kb * 1024;
}

// Starts a new peak of resident memory (Linux: "5" to clear_refs resets VmHWM to what is resident).
inline void resetPeakResident() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace zeph::bench
