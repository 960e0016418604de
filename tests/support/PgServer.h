#pragma once
// A private PostgreSQL server for the tests of one test program: made with initdb in a temporary
// folder (as the postgres user: initdb refuses root), listening on a Unix socket in that folder
// only, started on first use and stopped and removed when the program ends. The machine's own
// clusters are never touched. Each test gets a fresh database of its own on it.
#include <QString>

namespace zeph::test {

// Whether a private server could be started here; the reason in `why` when not.
bool PgServerAvailable(QString* why = nullptr);

// A new empty database (UTF8, C collation) on the private server: its libpq connection settings.
QString NewPgDatabase();

} // namespace zeph::test
