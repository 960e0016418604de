#pragma once
// The benchmarks' database: a delivered file with 100,000 seeded equipment rows, made once in the
// temporary folder and reused by later runs.
#include "DemoData.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Startup.h"

#include <QDir>
#include <QFileInfo>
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
