#pragma once
// A PostgreSQL server as the database of several workstations, over libpq. The only part of the
// program that sees libpq; everything else reaches it through Engine.
#include "data/Engine.h"
#include "data/SqlDialect.h"

#include <memory>

namespace zeph {

struct ServerSettings {
    QString conninfo; // libpq's "host=... port=... dbname=... user=..."; no password in it
    int busyMs = 10000;
    // The password typed at login, kept in memory only; empty: libpq's password file or the
    // server's own authentication.
    QString password;
};

// How messages name a server: "host:port/database" (never the password).
QString DescribeServer(const QString& conninfo);

std::unique_ptr<Engine> MakeServerEngine(const ServerSettings& settings);

// How PostgreSQL spells the dialect: String(n) varchar(n), money numeric(19,4), Date timestamp(0),
// Long integer, COUNTER an identity key; "top N" LIMIT N; a locked read FOR UPDATE OF its tables.
const sql::SqlWriter& ServerWriter();

// Makes the program's meta table in an empty database of a server (refused when it is not empty).
void CreateServerDatabase(const ServerSettings& settings);
// Takes the meta table of a database just made by CreateServerDatabase away again, when what was
// to follow it failed (nothing else of ours is in it then).
void RemoveServerMeta(const ServerSettings& settings);

} // namespace zeph
