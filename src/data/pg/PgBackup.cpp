#include "data/pg/PgBackup.h"
#include "data/pg/PgSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <vector>

namespace zeph {

namespace {

// The program's tables a backup must hold to be one of ours.
const char* const kNeededTables[] = {"_zeph_meta", "设备资料表", "单位资料表", "用户权限表"};

// One of the server's client programs: Debian keeps them per major version, and the newest reads
// and writes dumps of every older server; elsewhere the one on the PATH.
QString clientProgram(const QString& name) {
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int best = -1;
    for (const QString& v : versions) {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (ok && n > best &&
            QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(n).arg(name)))
            best = n;
    }
    if (best >= 0) return QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(best).arg(name);
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        throw DbError(DbError::Code::NotFound,
                      QStringLiteral("找不到数据库服务器的程序 %1（请安装 postgresql-client）。").arg(name));
    return found;
}

struct ToolRun {
    bool ok = false;
    QString out;
    QString err;
};

// Runs a client program to its end. The password, when one was typed, goes to it in its
// environment (never on its command line, where other users of the machine could read it).
ToolRun runTool(const QString& name, const QStringList& args, const QString& password = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), password);
    if (!env.contains(QStringLiteral("PGCONNECT_TIMEOUT")))
        env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("15"));
    p.setProcessEnvironment(env);
    p.start(clientProgram(name), args);
    ToolRun r;
    if (!p.waitForStarted(-1)) {
        r.err = p.errorString();
        return r;
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.ok && r.err.isEmpty()) r.err = p.errorString();
    return r;
}

// libpq's settings with another database in place of the one they name (a later keyword wins).
QString withDatabase(const QString& conninfo, const QString& database) {
    QString quoted = database;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return conninfo + QStringLiteral(" dbname='") + quoted + QLatin1Char('\'');
}

// A session that ends with its scope.
class Session {
public:
    explicit Session(const ServerSettings& s) : m_conn(pg::connect(s)) {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const DbError e = pg::connectError(s, m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
            throw e;
        }
        PQsetClientEncoding(m_conn, "UTF8");
    }
    ~Session() { end(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void end() {
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
    }

    // Rows of a statement with text parameters; throws DbError.
    std::vector<QStringList> rows(const QString& sql, const QStringList& params = {}) {
        PGresult* r = exec(sql, params);
        std::vector<QStringList> out;
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList row;
            for (int j = 0; j < PQnfields(r); ++j)
                row << QString::fromUtf8(PQgetvalue(r, i, j));
            out.push_back(row);
        }
        PQclear(r);
        return out;
    }
    void run(const QString& sql) { PQclear(exec(sql, {})); }
    // The statement's SQLSTATE when it fails, empty when it succeeds.
    QString tryRun(const QString& sql, QString* message) {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        QString state;
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
            const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            state = s ? QString::fromLatin1(s) : QStringLiteral("?");
            if (message) *message = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        }
        PQclear(r);
        return state;
    }
    QString ident(const QString& name) const { return escaped(PQescapeIdentifier, name); }
    QString literal(const QString& value) const { return escaped(PQescapeLiteral, value); }

private:
    QString escaped(char* (*escape)(PGconn*, const char*, size_t), const QString& text) const {
        const QByteArray t = text.toUtf8();
        char* q = escape(m_conn, t.constData(), size_t(t.size()));
        const QString out = QString::fromUtf8(q);
        PQfreemem(q);
        return out;
    }
    PGresult* exec(const QString& sql, const QStringList& params) {
        std::vector<QByteArray> texts;
        std::vector<const char*> ptrs;
        for (const QString& p : params)
            texts.push_back(p.toUtf8());
        for (const QByteArray& t : texts)
            ptrs.push_back(t.constData());
        PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
            const DbError e = pg::resultError(r, m_conn);
            PQclear(r);
            throw e;
        }
        return r;
    }

    PGconn* m_conn;
};

// A database's name cut to at most `bytes` bytes of UTF-8, whole characters only, so the names
// made from it stay within the server's 63 bytes.
QString cutName(const QString& name, int bytes) {
    QString out;
    for (const QChar* p = name.constBegin(); p != name.constEnd();) {
        const int n = p->isHighSurrogate() && p + 1 != name.constEnd() ? 2 : 1;
        const QString ch(p, n);
        if ((out + ch).toUtf8().size() > bytes) break;
        out += ch;
        p += n;
    }
    return out;
}

} // namespace

bool IsServerDump(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

void DumpServerDatabase(const ServerSettings& settings, const QString& path) {
    const ToolRun r = runTool(
        QStringLiteral("pg_dump"),
        {QStringLiteral("--format=custom"), QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
         QStringLiteral("--lock-wait-timeout=%1").arg(qMax(settings.busyMs, 1000)),
         QStringLiteral("--file=") + path, QStringLiteral("--dbname=") + settings.conninfo},
        settings.password);
    if (!r.ok)
        throw DbError(DbError::Code::Generic,
                      QStringLiteral("数据库服务器（%1）的数据导出失败：%2")
                          .arg(DescribeServer(settings.conninfo), r.err),
                      r.err);
}

int CheckServerDump(const QString& path) {
    if (!IsServerDump(path)) return 1;
    const ToolRun r = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), path});
    if (!r.ok) return 1;
    // "215; 1259 16491 TABLE public 设备资料表 zeph": an entry's ID, its catalogue and object,
    // its kind, schema, name and owner.
    static const QRegularExpression table(QStringLiteral("^\\d+; \\d+ \\d+ TABLE (?!DATA )\\S+ (.+) \\S+$"),
                                          QRegularExpression::MultilineOption);
    QSet<QString> tables;
    for (auto it = table.globalMatch(r.out); it.hasNext();)
        tables.insert(it.next().captured(1));
    for (const char* needed : kNeededTables)
        if (!tables.contains(QString::fromUtf8(needed))) return 2;
    return 0;
}

QString RestoreServerDatabase(const ServerSettings& settings, const QString& dumpPath,
                              const std::function<void(const QString&)>& warn) {
    const QString where = DescribeServer(settings.conninfo);
    QString name, encoding, collate, ctype;
    {
        Session current(settings);
        const auto facts = current.rows(QStringLiteral(
            "select current_database(), pg_encoding_to_char(d.encoding), d.datcollate, d.datctype, "
            "(r.rolcreatedb or r.rolsuper)::text, current_user from pg_database d, pg_roles r "
            "where d.datname = current_database() and r.rolname = current_user"));
        if (facts.size() != 1)
            throw DbError(DbError::Code::Generic, QStringLiteral("读不到数据库的设置（%1）。").arg(where));
        name = facts[0][0];
        encoding = facts[0][1];
        collate = facts[0][2];
        ctype = facts[0][3];
        if (facts[0][4] != QLatin1String("true"))
            throw DbError(DbError::Code::Generic,
                          QStringLiteral(
                              "数据库用户“%1”没有建立数据库的权限（CREATEDB）：服务器上的恢复先恢复到一个新的"
                              "数据库，检查无误后才替换现有的数据库（%2）。")
                              .arg(facts[0][5], where));
    }

    // The renames are done from another database: a database cannot be renamed from inside.
    ServerSettings maintenance = settings;
    maintenance.conninfo =
        withDatabase(settings.conninfo, name == QLatin1String("postgres") ? QStringLiteral("template1")
                                                                          : QStringLiteral("postgres"));
    Session admin(maintenance);
    // One restore of a database at a time; the lock goes with the session, also when it is killed.
    if (admin.rows(QStringLiteral("select pg_try_advisory_lock(hashtext($1))::text"),
                   {QStringLiteral("zeph restore ") + name})[0][0] != QLatin1String("true"))
        throw DbError(DbError::Code::Busy,
                      QStringLiteral("另一个工作站正在恢复这个数据库的数据，请稍后再试（%1）。").arg(where));

    const QString base = cutName(name, 30);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    const QString prefix = base + QStringLiteral("_restore_");
    // Databases of killed restores: no other restore runs now (the lock), so every one is a
    // leftover. One still in use by someone is left for the next time.
    for (const QStringList& row :
         admin.rows(QStringLiteral("select datname from pg_database where left(datname, length($1)) = $1"),
                    {prefix})) {
        QString message;
        if (!admin.tryRun(QStringLiteral("DROP DATABASE ") + admin.ident(row[0]), &message).isEmpty() && warn)
            warn(QStringLiteral("无法删除以前中断的恢复留下的数据库 %1：%2").arg(row[0], message));
    }

    const QString incoming = prefix + stamp;
    admin.run(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING %2 LC_COLLATE %3 LC_CTYPE %4")
                  .arg(admin.ident(incoming), admin.literal(encoding), admin.literal(collate),
                       admin.literal(ctype)));
    const auto dropIncoming = [&] {
        QString message;
        if (!admin.tryRun(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.ident(incoming), &message)
                 .isEmpty() &&
            warn)
            warn(QStringLiteral("无法删除恢复用的数据库 %1：%2").arg(incoming, message));
    };
    QString kept;
    try {
        ServerSettings into = settings;
        into.conninfo = withDatabase(settings.conninfo, incoming);
        const ToolRun r = runTool(QStringLiteral("pg_restore"),
                                  {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                                   QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                                   QStringLiteral("--dbname=") + into.conninfo, dumpPath},
                                  settings.password);
        if (!r.ok)
            throw DbError(DbError::Code::Generic, QStringLiteral("备份恢复到新数据库时失败：%1").arg(r.err),
                          r.err);
        {
            Session check(into);
            bool whole = check.rows(QStringLiteral("select value from _zeph_meta where key = 'schema'")) ==
                         std::vector<QStringList>{{QStringLiteral("zeph")}};
            for (const char* t : kNeededTables)
                whole = whole && check.rows(QStringLiteral("select to_regclass($1) is not null"),
                                            {admin.ident(QString::fromUtf8(t))})[0][0] == QLatin1String("t");
            if (!whole) throw DbError(DbError::Code::Corrupt, QStringLiteral("恢复到新数据库的数据不完整。"));
        }

        kept = base + QStringLiteral("_before_restore_") + stamp;
        for (int n = 2;
             !admin.rows(QStringLiteral("select 1 from pg_database where datname = $1"), {kept}).empty(); ++n)
            kept = base + QStringLiteral("_before_restore_%1_%2").arg(stamp).arg(n);
        // Sessions still on the current database would hold the rename off: they are ended (what
        // they had not committed is undone, as when the server restarts). Those of other users
        // this user may not end make the restore fail, with nothing changed.
        const QString swap =
            QStringLiteral("BEGIN; ALTER DATABASE %1 RENAME TO %2; ALTER DATABASE %3 RENAME TO %1; COMMIT")
                .arg(admin.ident(name), admin.ident(kept), admin.ident(incoming));
        for (int attempt = 0;; ++attempt) {
            admin.rows(
                QStringLiteral(
                    "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = $1 and "
                    "pid <> pg_backend_pid() and (usename = current_user or "
                    "(select rolsuper from pg_roles where rolname = current_user))"),
                {name});
            QString message;
            const QString state = admin.tryRun(swap, &message);
            if (state.isEmpty()) break;
            admin.tryRun(QStringLiteral("ROLLBACK"), nullptr);
            // 55006: still in use (the server has waited five seconds for the ended sessions).
            if (state != QLatin1String("55006") || attempt == 3)
                throw DbError(
                    state == QLatin1String("55006") ? DbError::Code::Busy : DbError::Code::Generic,
                    QStringLiteral("数据库正被其他用户使用，无法替换（%1）：%2").arg(where, message),
                    message);
        }
    } catch (...) {
        dropIncoming();
        throw;
    }
    return kept;
}

} // namespace zeph
