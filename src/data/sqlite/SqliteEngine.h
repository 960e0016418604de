#pragma once
// The file database: a SQLite file named MainData.mdb. The only part of the program that sees
// SQLite; everything else reaches it through Engine.
#include "data/Engine.h"
#include "data/SqlDialect.h"

#include <memory>

namespace zeph {

struct FileDatabaseSettings {
    QString path;
    QString password; // checked against the hash the file stores
    int busyMs = 10000;
    int maxPages = 0;
    int cacheKb = 32000;
};

std::unique_ptr<Engine> MakeFileEngine(const FileDatabaseSettings& settings);

// How the file database spells the dialect: String(n) becomes VARCHAR(n) with a length check and
// case-free comparison, money MONEY, Date DATE, Long INT, COUNTER the table's auto-numbered
// INTEGER PRIMARY KEY; "top N" becomes LIMIT N; an index is kept under "table.index".
const sql::SqlWriter& FileDatabaseWriter();

} // namespace zeph
