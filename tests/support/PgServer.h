#pragma once
// A private PostgreSQL server for the tests. Under CTest one server serves the whole run (started
// by scripts/pgserver.sh as a fixture, at the folder compiled in as ZEPH_PG_SHARED); a test program
// run by hand without it starts its own: made with initdb in a temporary folder (as the postgres
// user: initdb refuses root), listening on a Unix socket in that folder only, stopped and removed
// when the program ends. The machine's own clusters are never touched. Each test gets a fresh
// database of its own on it.
#include <QString>
#include <memory>

namespace zeph::test {

// Whether a private server could be found or started here; the reason in `why` when not.
bool PgServerAvailable(QString* why = nullptr);

struct PgDatabase {
    QString host; // the socket's folder
    QString name;
    QString user;
    QString conninfo; // libpq's connection settings for it
};

// A new empty database (UTF8, C collation) on the private server.
PgDatabase NewPgServerDatabase();
// Its libpq connection settings only.
inline QString NewPgDatabase() {
    return NewPgServerDatabase().conninfo;
}
// Drops a database made above, closing any session still on it.
void DropPgDatabase(const QString& name);
// Runs one statement as the server's superuser in the given database (for tests that stop or
// change the server under a run); false with the output when it fails.
bool PgSuperuserSql(const QString& database, const QString& statement, QString* out = nullptr);
// The server's folder and programs, for tests that stop and start it.
QString PgServerDir();
bool PgServerRestart(QString* out = nullptr);

// A server of the test's own, for tests that stop it under a run (the run's shared server serves
// other tests meanwhile). Made on construction, removed on destruction.
class PgOwnServer {
public:
    // With `passwords`, users other than the harness's superuser log in with a password.
    explicit PgOwnServer(bool passwords = false);
    ~PgOwnServer();
    bool up(QString* why = nullptr) const;
    PgDatabase newDatabase();
    bool stop();
    bool start();
    // Runs one statement as the superuser in the given database; false with the output.
    bool sql(const QString& database, const QString& statement, QString* out = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace zeph::test
