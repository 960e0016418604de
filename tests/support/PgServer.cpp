#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <unistd.h>

namespace zeph::test {

namespace {

QString binDir() {
    // Debian keeps the server programs per major version.
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// Runs a server program as the postgres user; false (with its output) when it fails.
bool asPostgres(const QStringList& command, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("runuser"),
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return ok;
}

class Server {
public:
    Server() {
        const QString bin = binDir();
        if (bin.isEmpty()) {
            m_why = QStringLiteral("PostgreSQL is not installed (scripts/install-deps.sh installs it)");
            return;
        }
        m_dir = QDir::tempPath() + QStringLiteral("/zephpg-") + QString::number(qint64(::getpid()));
        QDir(m_dir).removeRecursively();
        QDir().mkpath(m_dir);
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                         QFileDevice::WriteOther | QFileDevice::ExeOther);
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), m_dir});
        QString out;
        if (!asPostgres({bin + QStringLiteral("/initdb"), QStringLiteral("-D"),
                         m_dir + QStringLiteral("/data"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                         QStringLiteral("--locale=C"), QStringLiteral("--auth=trust"), QStringLiteral("-U"),
                         QStringLiteral("postgres")},
                        &out)) {
            m_why = QStringLiteral("initdb failed: ") + out;
            return;
        }
        if (!asPostgres({bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                         m_dir + QStringLiteral("/data"), QStringLiteral("-o"),
                         QStringLiteral("-k %1 -c listen_addresses=''").arg(m_dir), QStringLiteral("-l"),
                         m_dir + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")},
                        &out)) {
            m_why = QStringLiteral("pg_ctl start failed: ") + out;
            return;
        }
        m_bin = bin;
        m_up = true;
    }
    ~Server() {
        if (m_up)
            asPostgres({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                        m_dir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
                        QStringLiteral("-w"), QStringLiteral("stop")},
                       nullptr);
        if (!m_dir.isEmpty()) QDir(m_dir).removeRecursively();
    }
    bool up() const { return m_up; }
    QString why() const { return m_why; }
    QString conninfo(const QString& db) const {
        return QStringLiteral("host=%1 dbname=%2 user=postgres").arg(m_dir, db);
    }
    QString newDatabase() {
        const QString name = QStringLiteral("zt%1").arg(++m_count);
        QString out;
        asPostgres({QStringLiteral("psql"), QStringLiteral("-q"), QStringLiteral("-h"), m_dir,
                    QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-c"),
                    QStringLiteral(
                        "CREATE DATABASE %1 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")
                        .arg(name)},
                   &out);
        return conninfo(name);
    }

private:
    QString m_dir;
    QString m_bin;
    QString m_why;
    bool m_up = false;
    int m_count = 0;
};

Server& server() {
    static Server s;
    return s;
}

} // namespace

bool PgServerAvailable(QString* why) {
    if (why) *why = server().why();
    return server().up();
}

QString NewPgDatabase() {
    return server().newDatabase();
}

} // namespace zeph::test
