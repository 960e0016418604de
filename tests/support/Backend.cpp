/*
 * Holds the run-wide choice of database and carries it out for the tests. BackendDatabase reads
 * the flag once, in its constructor, so the flag must be set before one is made; its destructor
 * goes by the stored name instead. RefuseRows ignores the flag and picks its trigger syntax from
 * the connection's own capabilities.
 */
#include "support/Backend.h"

#include "data/Connection.h"
#include "data/Startup.h"

#include <QDir>
#include <stdexcept>

namespace zeph::test {

namespace {
bool g_server = false;
}

bool ServerBackend() {
    return g_server;
}

void SetServerBackend(bool server) {
    g_server = server;
}

void RefuseRows(Connection& c, const QString& name, const QString& timing, const QString& condition,
                const QString& message) {
    QString quoted = message;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (c.capabilities().singleFile) {
        c.executeNative(QStringLiteral("CREATE TRIGGER %1 %2%3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                            .arg(name, timing,
                                 condition.isEmpty() ? QString() : QStringLiteral(" WHEN ") + condition,
                                 quoted));
        return;
    }
    // The function body is itself a string literal, so quotes are doubled a second time: it's
    // becomes it''s above and it''''s here, and each of the two parses halves them again.
    c.executeNative(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                                   "'BEGIN RAISE EXCEPTION ''%2''; END'")
                        .arg(name, QString(quoted).replace(QLatin1Char('\''), QStringLiteral("''"))));
    c.executeNative(QStringLiteral("CREATE TRIGGER %1 %2 FOR EACH ROW%3 EXECUTE FUNCTION %1()")
                        .arg(name, timing,
                             condition.isEmpty() ? QString() : QStringLiteral(" WHEN (%1)").arg(condition)));
}

BackendDatabase::BackendDatabase(const QString& dir) {
    if (!g_server) return;
    QString why;
    if (!PgServerAvailable(&why)) throw std::runtime_error("no test server: " + why.toStdString());
    m_db = NewPgServerDatabase();
    QDir().mkpath(dir);
    WriteServerSetting(QDir(dir).filePath(QStringLiteral("Database.ini")),
                       {m_db.host, {}, m_db.name, m_db.user, {}});
}

BackendDatabase::~BackendDatabase() {
    // The name stays empty on the file backend, which leaves nothing to drop.
    if (!m_db.name.isEmpty()) DropPgDatabase(m_db.name);
}

} // namespace zeph::test
