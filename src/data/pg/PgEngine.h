#pragma once
// A PostgreSQL server as the database of several workstations, over libpq. The only part of the
// program that sees libpq; everything else reaches it through Engine.
#include "data/Engine.h"
#include "data/SqlDialect.h"

#include <functional>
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
// Makes the meta table in an empty database (as CreateServerDatabase), then runs build, which
// makes the rest in a transaction of its own and runs ServerBuiltStatement() in it just before it
// commits; when build throws, the meta table goes again, so the database is left as empty as it
// was (and when the process is killed, the next build takes it as empty). Throws what build
// threw, or DbError.
void BuildServerDatabase(const ServerSettings& settings, const std::function<void()>& build);
// The statement that marks a database made by BuildServerDatabase as built (the program's tables
// are whole), in the build's own transaction.
QString ServerBuiltStatement();

} // namespace zeph
