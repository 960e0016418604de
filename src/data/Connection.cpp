#include "data/Connection.h"

#include "data/SqlDialect.h"
#include "data/pg/PgEngine.h"
#include "data/sqlite/SqliteEngine.h"

#include <QByteArray>
#include <sodium.h>

namespace zeph {

namespace {

// Parses "a=b;c='d''e';..." into the parts that matter here.
void parseConnectionString(const QString& cs, QString& path, QString& password) {
    path.clear();
    password.clear();
    int i = 0;
    const int n = cs.size();
    while (i < n) {
        int eq = cs.indexOf(QLatin1Char('='), i);
        if (eq < 0) break;
        const QString key = cs.mid(i, eq - i).trimmed();
        int j = eq + 1;
        QString value;
        if (j < n && (cs[j] == QLatin1Char('\'') || cs[j] == QLatin1Char('"'))) {
            const QChar q = cs[j];
            ++j;
            while (j < n) {
                if (cs[j] == q) {
                    if (j + 1 < n && cs[j + 1] == q) {
                        value += q;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += cs[j++];
            }
            while (j < n && cs[j] != QLatin1Char(';'))
                ++j;
        } else {
            const int semi = cs.indexOf(QLatin1Char(';'), j);
            const int end = semi < 0 ? n : semi;
            value = cs.mid(j, end - j).trimmed();
            j = end;
        }
        if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
            path = value;
        else if (key.compare(QLatin1String("Jet OLEDB:Database Password"), Qt::CaseInsensitive) == 0)
            password = value;
        i = j + 1;
    }
}

} // namespace

Value Cursor::value(int i) const {
    switch (kind(i)) {
    case CellKind::Integer:
        return Value(integer(i));
    case CellKind::Real:
        return Value(real(i));
    case CellKind::Text: {
        const std::string_view t = text(i);
        return Value(QString::fromUtf8(t.data(), qsizetype(t.size())));
    }
    case CellKind::Null:
        break;
    }
    return {};
}

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

QString Connection::makeConnectionString(const QString& path, const QString& password) {
    QString pw = password;
    pw.replace(QLatin1Char('\''), QStringLiteral("''"));
    // The path is quoted too: a folder name may hold ";" (or quotes), which would end it.
    QString p = path;
    p.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Password=;User ID=Admin;Data Source=\"") + p +
           QStringLiteral("\";Persist Security Info=False;Jet OLEDB:Database Password='") + pw +
           QLatin1Char('\'');
}

void Connection::setConnectionString(const QString& cs) {
    close();
    m_engine.reset();
    m_connectionString = cs;
    parseConnectionString(cs, m_path, m_password);
}

void Connection::setServer(const QString& conninfo, const QString& password) {
    close();
    m_engine.reset();
    m_server = conninfo;
    m_serverPassword = password;
}

ServerSettings Connection::serverSettings() const {
    return {m_server, m_busyMs, m_serverPassword};
}

void Connection::sameDatabaseAs(const Connection& other) {
    if (!other.m_server.isEmpty())
        setServer(other.m_server, other.m_serverPassword);
    else
        setConnectionString(other.m_connectionString);
}

void Connection::open() {
    if (isOpen()) return;
    if (!m_engine) {
        if (!m_server.isEmpty())
            m_engine = MakeServerEngine(serverSettings());
        else if (m_path.isEmpty())
            throw DbError(DbError::Code::NotFound, QStringLiteral("没有指定数据库文件。"));
        else
            m_engine = MakeFileEngine({m_path, m_password, m_busyMs, m_maxPages, m_cacheKb});
    }
    m_engine->open();
}

void Connection::close() {
    if (m_engine) m_engine->close();
    m_txDepth = 0;
}

Engine& Connection::engine() {
    if (!isOpen()) open();
    return *m_engine;
}

const Capabilities& Connection::capabilities() {
    return engine().capabilities();
}

void Connection::setBusyTimeout(int ms) {
    m_busyMs = std::max(ms, 0);
    if (m_engine) m_engine->setBusyTimeout(m_busyMs);
}

void Connection::setMaxPageCount(int pages) {
    m_maxPages = pages;
    if (m_engine) m_engine->setSizeLimit(pages);
}

bool Connection::onlyReads(const QString& sqlText) {
    return engine().onlyReads(sqlText);
}

Connection::Query Connection::query(const QString& sqlText, const Params& params) {
    Engine& e = engine();
    return Query(e, e.prepare(sqlText, false, params));
}

Connection::Query Connection::queryNative(const QString& sqlText, const Params& params) {
    Engine& e = engine();
    return Query(e, e.prepare(sqlText, true, params));
}

QString Connection::translate(const QString& sqlText) {
    return sql::translate(sqlText, engine().writer());
}

QString Connection::keyColumn(const QString& table) {
    return engine().keyColumn(table);
}

QString Connection::orderColumn(const QString& table) {
    return engine().orderColumn(table);
}

int Connection::run(Query q) {
    while (q->next()) {
    }
    return m_engine->changes();
}

int Connection::execute(const QString& sqlText, const Params& params) {
    return run(query(sqlText, params));
}

int Connection::executeNative(const QString& sqlText, const Params& params) {
    return run(queryNative(sqlText, params));
}

int Connection::executePositional(const QString& sqlText, std::span<const Value> values) {
    Engine& e = engine();
    return run(Query(e, e.prepare(sqlText, false, values)));
}

Value Connection::scalar(const QString& sqlText, const Params& params) {
    Query q = query(sqlText, params);
    return q->next() ? q->value(0) : Value();
}

std::int64_t Connection::lastInsertId() {
    return isOpen() ? m_engine->lastInsertId() : 0;
}

QStringList Connection::tableNames() {
    return engine().tableNames();
}

bool Connection::tableExists(const QString& name) {
    return engine().tableExists(name);
}

TableDef Connection::tableDefinition(const QString& table) {
    return engine().tableDefinition(table);
}

QStringList Connection::substringIndexColumns(const QString& table) {
    return engine().substringIndexColumns(table);
}

QString Connection::addSubstringIndex(const QString& table, const QStringList& columns,
                                      const std::function<void(qint64, qint64)>& progress) {
    return engine().addSubstringIndex(table, columns, progress);
}

std::optional<QString> Connection::substringCondition(const QString& table, const QString& tableRef,
                                                      const std::vector<SubstringTerm>& terms, Params& params) {
    return engine().substringCondition(table, tableRef, terms, params);
}

void Connection::lockName(const QString& name) {
    if (!inTransaction())
        throw DbError(DbError::Code::State, QStringLiteral("名称锁只能在事务中使用：%1").arg(name));
    engine().lockName(name);
}

void Connection::begin(bool immediate) {
    // A restore may have replaced the data since it was opened: a transaction on the old one could
    // never be saved, so the data now under the name is opened instead.
    if (m_txDepth == 0 && isOpen() && m_engine->replaced()) close();
    if (m_txDepth == 0)
        engine().begin(immediate);
    else
        execute(QStringLiteral("SAVEPOINT tx%1").arg(m_txDepth));
    ++m_txDepth;
}

void Connection::commitTx() {
    // Closing the connection ends (undoes) every transaction on it: a commit after that has
    // nothing to commit and must not pass for one.
    if (m_txDepth <= 0)
        throw DbError(DbError::Code::State,
                      QStringLiteral("连接已关闭，这次操作的修改已撤销，没有保存任何内容。"));
    if (m_txDepth == 1) {
        // The engine undoes a whole transaction on its own after some failures (a full disk, an I/O
        // error): then there is nothing left to commit, and saying so is the only honest answer.
        if (!engine().transactionAlive()) {
            m_txDepth = 0;
            throw DbError(
                DbError::Code::Generic,
                QStringLiteral("数据库已撤销这次操作的全部修改（之前的错误使事务中止），没有保存任何内容。"));
        }
        try {
            m_engine->commit();
        } catch (const DbError&) {
            // A COMMIT that failed (a reader of another process held the file past the busy
            // timeout) may leave the transaction open: undo it, so that no later statement runs
            // inside it and reports a success that never reaches the data.
            m_txDepth = 0;
            try {
                m_engine->rollback();
            } catch (const DbError&) {
                // The commit's own error is the one to report; the engine's recovery restores the rest.
            }
            throw;
        }
        m_txDepth = 0;
    } else {
        execute(QStringLiteral("RELEASE tx%1").arg(m_txDepth - 1));
        --m_txDepth;
    }
}

void Connection::rollbackTx() {
    if (m_txDepth <= 0 || !isOpen()) return;
    --m_txDepth;
    try {
        if (m_txDepth == 0) {
            m_engine->rollback();
        } else {
            execute(QStringLiteral("ROLLBACK TO tx%1").arg(m_txDepth));
            execute(QStringLiteral("RELEASE tx%1").arg(m_txDepth));
        }
    } catch (const DbError&) {
        // A failed rollback leaves the engine's own recovery (the journal, the server) to restore
        // the data.
    }
}

Connection::Transaction::Transaction(Connection& c) : m_c(c) {
    m_c.begin(true);
}

Connection::Transaction::~Transaction() {
    if (!m_done) m_c.rollbackTx();
}

void Connection::Transaction::commit() {
    if (m_done) return;
    // Marked done only once the commit is through. A failed outermost commit has been undone by
    // commitTx already; a failed inner release is left for the destructor to roll back.
    const int depth = m_c.m_txDepth;
    try {
        m_c.commitTx();
    } catch (...) {
        m_done = m_c.m_txDepth < depth;
        throw;
    }
    m_done = true;
}

Connection::BulkRun::BulkRun(Connection& c) : m_c(c), m_tx(c), m_uncaught(std::uncaught_exceptions()) {}

Connection::BulkRun::~BulkRun() noexcept(false) {
    if (m_committed) return;
    // Leaving the run's scope by an error: the error is on its way to the user, and the run is
    // undone as a whole (the transaction's destructor) rather than half kept behind it.
    if (std::uncaught_exceptions() > m_uncaught) return;
    // Leaving it normally commits; a failed commit is thrown, never swallowed.
    commit();
}

void Connection::BulkRun::commit() {
    if (m_committed) return;
    m_committed = true;
    m_tx.commit();
}

QString Connection::BulkRun::step(const std::function<void()>& work) {
    // A transaction the engine has undone on its own (after a full disk, say) cannot take rows:
    // they would each commit alone, behind the back of the run.
    if (!m_c.engine().transactionAlive())
        throw DbError(
            DbError::Code::Generic,
            QStringLiteral("数据库已撤销这次操作的全部修改（之前的错误使事务中止），没有保存任何内容。"));
    // One name for every row's savepoint: the statements then come from the statement cache
    // instead of being compiled twice per row. Each is released before the next is taken, and a
    // nested run's RELEASE or ROLLBACK TO acts on the innermost savepoint of the name.
    const QString sp = QStringLiteral("zeph_row");
    m_c.execute(QStringLiteral("SAVEPOINT ") + sp);
    try {
        work();
        m_c.execute(QStringLiteral("RELEASE ") + sp);
        return {};
    } catch (const std::exception& e) {
        try {
            m_c.execute(QStringLiteral("ROLLBACK TO ") + sp);
            m_c.execute(QStringLiteral("RELEASE ") + sp);
        } catch (const DbError&) {
        }
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("未知错误") : text;
    }
}

namespace {

// BLAKE2b of the salt followed by the password's UTF-8 bytes.
void saltedHash(const QByteArray& salt, const QString& password, unsigned char (&out)[32]) {
    const QByteArray pw = password.toUtf8();
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof out);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt.constData()),
                              size_t(salt.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(pw.constData()),
                              size_t(pw.size()));
    crypto_generichash_final(&state, out, sizeof out);
}

} // namespace

QString Connection::hashPassword(const QString& password) {
    if (sodium_init() < 0) return {};
    QByteArray salt(16, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    unsigned char out[32];
    saltedHash(salt, password, out);
    return QStringLiteral("b2$") + salt.toHex() + QLatin1Char('$') +
           QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex();
}

bool Connection::checkPassword(const QString& password, const QString& stored) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 3 || parts[0] != QLatin1String("b2") || sodium_init() < 0) return false;
    const QByteArray salt = QByteArray::fromHex(parts[1].toLatin1());
    const QByteArray want = QByteArray::fromHex(parts[2].toLatin1());
    unsigned char out[32];
    if (want.size() != sizeof out) return false;
    saltedHash(salt, password, out);
    return sodium_memcmp(out, want.constData(), sizeof out) == 0;
}

} // namespace zeph
