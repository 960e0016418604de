/*
 * Runs private PostgreSQL servers through their command-line programs and hands out databases on
 * them. The free functions share one process-wide Server, built on first use, which adopts the
 * run's server or sets up its own; PgOwnServer holds a separate one. Set-up failures are recorded
 * as a reason text instead of thrown, so callers check availability before asking for a database.
 * Server programs and psql run as the postgres user through runuser, so the test process needs the
 * right to use it.
 */
#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <atomic>
#include <unistd.h>

namespace zeph::test {

namespace {

// Takes the last folder in name order, so 17 wins over 15; the order is textual, not numeric. An
// empty result makes the Server constructor give up.
QString binDir() {
    // Debian keeps the server programs per major version.
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// Runs a server program as the postgres user; false (with its output) when it fails.
bool asPostgres(const QStringList& command, QString* out) {
    QProcess p;
    // Error text goes to the same channel as normal output, so the caller's `out` explains a
    // failure.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("runuser"),
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    // Failing to start, running beyond two minutes, crashing and a nonzero exit code all count as
    // failure.
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return ok;
}

class Server {
public:
    explicit Server(bool shared = true, bool passwords = false) {
        m_bin = binDir();
        if (m_bin.isEmpty()) {
            m_why = QStringLiteral("PostgreSQL is not installed (scripts/install-deps.sh installs it)");
            return;
        }
#ifdef ZEPH_PG_SHARED
        // The run's own server, when the fixture started it.
        if (shared && QFileInfo::exists(QStringLiteral(ZEPH_PG_SHARED "/.s.PGSQL.5432"))) {
            // The adopted server is not owned: m_owned stays false, so the destructor leaves it
            // running for the other programs.
            m_dir = QStringLiteral(ZEPH_PG_SHARED);
            m_up = true;
            return;
        }
#endif
        // Numbers the separate servers of one process, so their folders differ: process 4242 uses
        // zephpg-4242 for the common server, then zephpg-4242-own1, zephpg-4242-own2.
        static int own = 0;
        m_dir = QDir::tempPath() + QStringLiteral("/zephpg-") + QString::number(qint64(::getpid())) +
                (shared ? QString() : QStringLiteral("-own%1").arg(++own));
        // Process IDs are reused, so a folder left under the same name must go first; initdb
        // refuses a data folder that is not empty.
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        // initdb runs as postgres and has to create the data folder in here.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), m_dir});
        // Should this program die before its clean-up (a crash, a kill), the server goes with it:
        // a watcher stops it and removes its folder once the program is gone.
        QProcess::startDetached(
            QStringLiteral("setsid"),
            {QStringLiteral("bash"), QStringLiteral("-c"),
             QStringLiteral("while kill -0 \"$0\" 2>/dev/null; do sleep 2; done; "
                            "[ -f \"$1/data/postmaster.pid\" ] && runuser -u postgres -- \"$2/pg_ctl\" -D "
                            "\"$1/data\" -m immediate -w stop >/dev/null 2>&1; rm -rf \"$1\""),
             QString::number(qint64(::getpid())), m_dir, m_bin});
        QString out;
        if (!asPostgres({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"),
                         m_dir + QStringLiteral("/data"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                         QStringLiteral("--locale=C"), QStringLiteral("--auth=trust"), QStringLiteral("-U"),
                         QStringLiteral("postgres")},
                        &out)) {
            m_why = QStringLiteral("initdb failed: ") + out;
            return;
        }
        // Set before the start is tried, so that the destructor also clears up after a server that
        // failed to start.
        m_owned = true;
        if (passwords) {
            // The superuser the harness works as stays trusted; every other user logs in with
            // its password, as on a firm's server.
            QFile hba(m_dir + QStringLiteral("/data/pg_hba.conf"));
            // The first matching line decides, so the postgres line must precede the general one.
            // The file closes at the end of this block, which writes it out before the server
            // starts and reads it.
            if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                hba.write("local all postgres trust\nlocal all all scram-sha-256\n") < 0) {
                m_why = QStringLiteral("cannot write pg_hba.conf");
                return;
            }
        }
        if (!start(&out)) {
            m_why = QStringLiteral("pg_ctl start failed: ") + out;
            return;
        }
        m_up = true;
    }
    ~Server() {
        if (m_owned) {
            // The result is ignored because a test may have stopped the server already.
            stop(nullptr);
            QDir(m_dir).removeRecursively();
        }
    }
    // The socket goes into the server's own folder and the empty listen_addresses turns TCP off,
    // so servers cannot collide on a port. With -w the call returns only once the server is ready
    // or the start has failed.
    bool start(QString* out) {
        return asPostgres({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                           m_dir + QStringLiteral("/data"), QStringLiteral("-o"),
                           QStringLiteral("-k %1 -c listen_addresses=''").arg(m_dir), QStringLiteral("-l"),
                           m_dir + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")},
                          out);
    }
    // Immediate mode cuts sessions off without a clean shutdown; the next start recovers committed
    // work from the write-ahead log.
    bool stop(QString* out) {
        return asPostgres({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                           m_dir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
                           QStringLiteral("-w"), QStringLiteral("stop")},
                          out);
    }
    bool up() const {
        return m_up;
    }
    QString why() const {
        return m_why;
    }
    QString dir() const {
        return m_dir;
    }
    // The folder given to -h makes psql use the Unix socket there, and -X keeps a personal psqlrc
    // from changing the outcome.
    bool sql(const QString& db, const QString& statement, QString* out) {
        return asPostgres({QStringLiteral("psql"), QStringLiteral("-q"), QStringLiteral("-X"),
                           QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                           m_dir, QStringLiteral("-d"), db, QStringLiteral("-c"), statement},
                          out);
    }
    // Process 4242 gets zt4242_1, then zt4242_2. template0 is named because PostgreSQL refuses an
    // encoding or locale that differs from that of any other template.
    PgDatabase newDatabase() {
        // Several test programs share the run's server: the process ID keeps names apart.
        const QString name = QStringLiteral("zt%1_%2").arg(qint64(::getpid())).arg(++m_count);
        QString out;
        sql(QStringLiteral("postgres"),
            QStringLiteral(
                "CREATE DATABASE %1 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")
                .arg(name),
            &out);
        return {m_dir, name, QStringLiteral("postgres"),
                QStringLiteral("host=%1 dbname=%2 user=postgres").arg(m_dir, name)};
    }

private:
    QString m_dir;
    QString m_bin;
    QString m_why;
    // Tells whether set-up succeeded; start() and stop() do not change it, so it stays true while
    // a test has the server stopped.
    bool m_up = false;
    bool m_owned = false;
    int m_count = 0;
};

Server& server() {
    // Built on the first call, which may take the time of an initdb, and destroyed at normal
    // program exit.
    static Server s;
    return s;
}

} // namespace

bool PgServerAvailable(QString* why) {
    if (why) *why = server().why();
    return server().up();
}

PgDatabase NewPgServerDatabase() {
    return server().newDatabase();
}

void DropPgDatabase(const QString& name) {
    // Sent from the postgres database, since a session cannot drop the database it is connected
    // to.
    server().sql(QStringLiteral("postgres"),
                 QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), nullptr);
}

bool PgSuperuserSql(const QString& database, const QString& statement, QString* out) {
    return server().sql(database, statement, out);
}

QString PgServerDir() {
    return server().dir();
}

bool PgServerRestart(QString* out) {
    // The start is tried only after a successful stop, and `out` keeps the output of the last
    // command run.
    return server().stop(out) && server().start(out);
}

struct PgOwnServer::Impl {
    // Passing false for `shared` rules out adopting the run's server, so stopping this one
    // disturbs no other test.
    explicit Impl(bool passwords) : server(false, passwords) {}
    Server server;
};

PgOwnServer::PgOwnServer(bool passwords) : m(std::make_unique<Impl>(passwords)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs for deleting it.
PgOwnServer::~PgOwnServer() = default;
bool PgOwnServer::up(QString* why) const {
    if (why) *why = m->server.why();
    return m->server.up();
}
PgDatabase PgOwnServer::newDatabase() {
    return m->server.newDatabase();
}
bool PgOwnServer::stop() {
    return m->server.stop(nullptr);
}
bool PgOwnServer::start() {
    return m->server.start(nullptr);
}
bool PgOwnServer::sql(const QString& database, const QString& statement, QString* out) {
    return m->server.sql(database, statement, out);
}

} // namespace zeph::test
