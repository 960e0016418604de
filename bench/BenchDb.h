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

// Resident memory of this process in bytes.
inline long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}

} // namespace zeph::bench
