#include "data/Connection.h"

#include "data/SqlDialect.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringEncoder>
#include <cstring>
#include <sodium.h>
#include <sqlite3.h>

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

QString engineText(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
}

// Turns an engine failure into our error with a clear text.
DbError makeError(int rc, const QString& engine, const QString& context) {
    const int primary = rc & 0xff;
    QString lead = context.isEmpty() ? QString() : context + QStringLiteral("：");
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError(DbError::Code::Busy,
                       lead +
                           QStringLiteral("数据库正被其他程序使用，等待超时，请稍后再试。（%1）").arg(engine),
                       engine);
    case SQLITE_READONLY:
        // The file this connection opened was replaced under it (a restore by this or another
        // program): writing the old one would be lost work.
        if (rc == SQLITE_READONLY_DBMOVED)
            return DbError(DbError::Code::ReadOnly,
                           lead + QStringLiteral("数据库文件已被替换（刚做过数据恢复），这次修改没有保存。"
                                                 "请重新打开窗口后再试。（%1）")
                                      .arg(engine),
                           engine);
        return DbError(
            DbError::Code::ReadOnly,
            lead + QStringLiteral("数据库文件或其所在文件夹是只读的，无法写入。（%1）").arg(engine), engine);
    case SQLITE_FULL:
        return DbError(DbError::Code::Full,
                       lead + QStringLiteral("磁盘已满，数据未能写入。（%1）").arg(engine), engine);
    case SQLITE_CORRUPT:
        return DbError(DbError::Code::Corrupt,
                       lead + QStringLiteral("数据库文件已损坏或不完整。（%1）").arg(engine), engine);
    case SQLITE_NOTADB:
        return DbError(DbError::Code::NotADatabase,
                       lead + QStringLiteral("文件不是有效的数据库。（%1）").arg(engine), engine);
    case SQLITE_CANTOPEN:
        return DbError(
            DbError::Code::ReadOnly,
            lead + QStringLiteral("无法打开或写入数据库文件（文件夹可能只读）。（%1）").arg(engine), engine);
    case SQLITE_IOERR:
        return DbError(DbError::Code::Generic,
                       lead + QStringLiteral("读写数据库文件出错。（%1）").arg(engine), engine);
    case SQLITE_CONSTRAINT: {
        // Our length checks are named "长度:<column>:<n>".
        const int at = engine.indexOf(QStringLiteral("长度:"));
        if (at >= 0) {
            const QStringList parts = engine.mid(at).split(QLatin1Char(':'));
            if (parts.size() >= 3)
                return DbError(
                    DbError::Code::TooLong,
                    lead +
                        QStringLiteral("字段“%1”最多只能输入 %2 个字符。").arg(parts[1], parts[2].trimmed()),
                    engine);
        }
        return DbError(DbError::Code::Constraint, lead + engine, engine);
    }
    case SQLITE_ERROR:
        return DbError(DbError::Code::Syntax, lead + engine, engine);
    default:
        return DbError(DbError::Code::Generic, lead + engine, engine);
    }
}

// Checks what can be told without SQLite and without changing anything: missing, or not an
// SQLite file at all.
void checkFile(const QString& path) {
    QFileInfo fi(path);
    if (!fi.exists())
        throw DbError(DbError::Code::NotFound, QStringLiteral("找不到数据库文件：%1").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法读取数据库文件：%1").arg(path));
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16)))
        throw DbError(DbError::Code::NotADatabase, QStringLiteral("文件不是本系统的数据库：%1").arg(path));
}

DbError truncatedError(const QString& path) {
    return DbError(DbError::Code::Corrupt, QStringLiteral("数据库文件不完整（可能已被截断）：%1").arg(path));
}

// One row of one column as text, or an error code (SQLITE_DONE when there is no row).
int readText(sqlite3* db, const char* sqlText, QString& out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sqlText, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Whether the file is shorter than its header's page count says (trusted only when written by
// the same change as the header, as SQLite does). Asked inside a read transaction: then no other
// process is writing the file, and a crash's hot journal has been rolled back already. SQLite
// itself would silently read such a file as shorter.
bool cutShort(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(100);
    if (head.size() < 100) return true;
    const auto u = [&](int at) { return quint32(quint8(head[at])); };
    quint32 pageSize = (u(16) << 8) | u(17);
    if (pageSize == 1) pageSize = 65536;
    const quint32 pages = (u(28) << 24) | (u(29) << 16) | (u(30) << 8) | u(31);
    const quint32 change = (u(24) << 24) | (u(25) << 16) | (u(26) << 8) | u(27);
    const quint32 valid = (u(92) << 24) | (u(93) << 16) | (u(94) << 8) | u(95);
    return pages > 0 && change == valid && qint64(pages) * pageSize > f.size();
}

// Opens the file with the given flags and the busy timeout; raises the engine's text.
sqlite3* openHandle(const QString& path, int flags, int busyMs) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = engineText(db);
        sqlite3_close_v2(db);
        throw makeError(rc, msg, QStringLiteral("打开数据库失败"));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyMs);
    return db;
}

} // namespace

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
    m_connectionString = cs;
    parseConnectionString(cs, m_path, m_password);
}

void Connection::open() {
    if (m_db) return;
    if (m_path.isEmpty()) throw DbError(DbError::Code::NotFound, QStringLiteral("没有指定数据库文件。"));
    checkFile(m_path);
    // Whose file it is, and whether the password matches, is judged read-only: a refused file
    // (another program's, or ours under another password) is left exactly as it was.
    verifyReadOnly(true);
    m_db = openHandle(m_path, SQLITE_OPEN_READWRITE, m_busyMs);
    try {
        // Rollback journal: a second copy of the program may write the same file, and WAL is not
        // safe for that with this SQLite. EXTRA syncs the folder after the journal is deleted, so
        // a commit survives a power cut right after it.
        execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        execute(QStringLiteral("PRAGMA synchronous=EXTRA"));
        execute(QStringLiteral("PRAGMA cache_size=-32000"));
        if (m_maxPages > 0) execute(QStringLiteral("PRAGMA max_page_count=%1").arg(m_maxPages));
    } catch (const DbError&) {
        close();
        throw;
    }
}

void Connection::verifyReadOnly(bool mayRecover) {
    sqlite3* db = openHandle(m_path, SQLITE_OPEN_READONLY, m_busyMs);
    auto closeDb = qScopeGuard([&] { sqlite3_close_v2(db); });
    // A read transaction: it waits for a writer of another process to finish its commit, and no
    // writer can change the file while the checks below run.
    QString stored;
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        QString schema;
        rc = readText(db, "select count(*) from sqlite_master", schema);
    }
    if (rc == SQLITE_READONLY_ROLLBACK && mayRecover) {
        // A crash left a hot journal. Rolling it back restores the file's last committed state,
        // as any program that reads the file would; this needs a writable connection.
        closeDb.dismiss();
        sqlite3_close_v2(db);
        sqlite3* rw = nullptr;
        rc = sqlite3_open_v2(m_path.toUtf8().constData(), &rw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(rw, 1);
            sqlite3_busy_timeout(rw, m_busyMs);
            QString ignored;
            rc = readText(rw, "select count(*) from sqlite_master", ignored);
        }
        const QString msg = engineText(rw);
        sqlite3_close_v2(rw);
        if (rc != SQLITE_OK) throw makeError(rc, msg, QStringLiteral("打开数据库失败"));
        verifyReadOnly(false);
        return;
    }
    if (rc == SQLITE_OK) rc = readText(db, "select value from _zeph_meta where key='password'", stored);
    if (rc == SQLITE_OK && cutShort(m_path)) throw truncatedError(m_path);
    if (rc != SQLITE_OK) {
        const QString msg = engineText(db);
        if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
            // A cut file may fail before its size is known; say so when the header tells.
            if (rc != SQLITE_NOTADB && cutShort(m_path)) throw truncatedError(m_path);
        }
        if ((rc & 0xff) == SQLITE_ERROR || rc == SQLITE_DONE) // no meta table: a database, but not ours
            throw DbError(DbError::Code::NotADatabase,
                          QStringLiteral("文件不是本系统的数据库：%1（%2）").arg(m_path, msg), msg);
        throw makeError(rc, msg, QStringLiteral("打开数据库失败"));
    }
    if (!checkPassword(m_password, stored))
        throw DbError(DbError::Code::WrongPassword, QStringLiteral("数据库密码错误，无法打开数据库。"));
}

void Connection::close() {
    if (!m_db) return;
    for (const auto& [text, entry] : m_cache)
        sqlite3_finalize(entry->stmt);
    for (const auto& [st, entry] : m_loose)
        sqlite3_finalize(st);
    m_cache.clear();
    m_loose.clear();
    m_inUse.clear();
    m_txDepth = 0;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3* Connection::handle() {
    if (!m_db) open();
    return m_db;
}

void Connection::setBusyTimeout(int ms) {
    m_busyMs = std::max(ms, 0);
    if (m_db) sqlite3_busy_timeout(m_db, m_busyMs);
}

void Connection::setMaxPageCount(int pages) {
    m_maxPages = pages;
    if (m_db && pages > 0) execute(QStringLiteral("PRAGMA max_page_count=%1").arg(pages));
}

DbError Connection::engineError(int rc, const QString& engineMessage, const QString& context) {
    return makeError(rc, engineMessage, context);
}

bool Connection::onlyReads(const QString& sqlText) {
    sqlite3_stmt* st = statementFor(sqlText, true).stmt;
    const bool reads = sqlite3_stmt_readonly(st) != 0 && sqlite3_column_count(st) > 0;
    release(st);
    return reads;
}

void Connection::fail(int rc, const QString& context) {
    throw makeError(rc, engineText(m_db), context);
}

Connection::Statement& Connection::statementFor(const QString& sqlText, bool dialect) {
    sqlite3* db = handle();
    // Statements are kept by their text (SQLite's own text under a mark of its own, so that the
    // two spellings never meet); one in use is not handed out twice.
    const QString key = dialect ? sqlText : QChar(0x1) + sqlText;
    auto cached = m_cache.find(key);
    Statement* entry = nullptr;
    if (cached != m_cache.end() && !cached->second->inUse) {
        entry = cached->second.get();
    } else {
        sqlite3_stmt* st = nullptr;
        // Translated here and nowhere else: the dialect's rewrites are not meant to run twice.
        const QByteArray utf8 = (dialect ? sql::translate(sqlText) : sqlText).toUtf8();
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &st, &tail);
        if (rc != SQLITE_OK) {
            throw makeError(rc, engineText(db), QString());
        }
        if (!st) throw DbError(DbError::Code::Syntax, QStringLiteral("语句为空。"));
        // Only one statement per call: anything after it would run unseen.
        if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
            sqlite3_finalize(st);
            throw DbError(DbError::Code::Syntax, QStringLiteral("一次只能执行一条语句。"));
        }
        auto made = std::make_unique<Statement>();
        made->stmt = st;
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            const char* n = sqlite3_bind_parameter_name(st, i);
            made->names.push_back(n ? QString::fromUtf8(n + 1) : QString());
            if (n) made->index.insert(made->names.back(), i);
        }
        entry = made.get();
        if (cached == m_cache.end() && m_cache.size() < 200)
            m_cache.emplace(key, std::move(made));
        else
            m_loose.emplace(st, std::move(made));
    }
    entry->inUse = true;
    m_inUse.insert(entry->stmt, entry);
    return *entry;
}

template <class Values>
sqlite3_stmt* Connection::prepareBound(const QString& sqlText, const Values& values, bool dialect) {
    Statement& entry = statementFor(sqlText, dialect);
    try {
        bind(entry, values);
    } catch (...) {
        release(entry.stmt);
        throw;
    }
    return entry.stmt;
}

sqlite3_stmt* Connection::prepare(const QString& sqlText, const Params& params) {
    return prepareBound(sqlText, params, true);
}

sqlite3_stmt* Connection::prepareNative(const QString& sqliteText, const Params& params) {
    return prepareBound(sqliteText, params, false);
}

void Connection::release(sqlite3_stmt* st) {
    if (!st) return;
    Statement* entry = m_inUse.take(st);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (entry) entry->inUse = false;
    auto loose = m_loose.find(st);
    if (loose != m_loose.end()) {
        sqlite3_finalize(st);
        m_loose.erase(loose);
    } else if (!entry) {
        sqlite3_finalize(st);
    }
}

void Connection::bindValue(Statement& entry, int idx, const Value& v, std::vector<TextParam>& texts) {
    sqlite3_stmt* st = entry.stmt;
    int rc = SQLITE_OK;
    switch (v.kind()) {
    case Value::Kind::Null:
        rc = sqlite3_bind_null(st, idx);
        break;
    case Value::Kind::Int:
        rc = sqlite3_bind_int64(st, idx, v.toInt());
        break;
    case Value::Kind::Money: {
        const Money m = v.toMoney();
        // Whole amounts stay integers in the file; others as the nearest double, which reads
        // back to the same ten-thousandths.
        if (m.units() % Money::kScale == 0)
            rc = sqlite3_bind_int64(st, idx, m.units() / Money::kScale);
        else
            rc = sqlite3_bind_double(st, idx, m.toDouble());
        break;
    }
    case Value::Kind::Float:
        rc = sqlite3_bind_double(st, idx, v.toDouble());
        break;
    case Value::Kind::Text: {
        // Texts are written as UTF-8 into the statement's own buffer and bound by bindTexts()
        // once the buffer has stopped growing: SQLite then reads them in place, copying nothing.
        const QString& t = v.text();
        char* out = entry.scratchSpace(std::size_t(t.size()) * 3 + 1);
        QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        const std::size_t len = std::size_t(utf8.appendToBuffer(out, t) - out);
        out[len] = '\0';
        texts.push_back({idx, entry.scratchSize, len});
        entry.scratchSize += len + 1;
        break;
    }
    case Value::Kind::Date: {
        char* out = entry.scratchSpace(Value::kMaxDateChars + 1);
        const auto len = std::size_t(v.formatDate(out));
        out[len] = '\0';
        texts.push_back({idx, entry.scratchSize, len});
        entry.scratchSize += len + 1;
        break;
    }
    }
    if (rc != SQLITE_OK) fail(rc);
}

char* Connection::Statement::scratchSpace(std::size_t n) {
    if (scratchSize + n > scratchCapacity) {
        const std::size_t capacity = std::max<std::size_t>((scratchSize + n) * 2, 256);
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::copy_n(scratch.get(), scratchSize, grown.get());
        scratch = std::move(grown);
        scratchCapacity = capacity;
    }
    return scratch.get() + scratchSize;
}

void Connection::bindTexts(Statement& entry, const std::vector<TextParam>& texts) {
    for (const TextParam& t : texts) {
        // Each text ends in a NUL. Told so (a length of -1), SQLite need not copy a text to end it
        // when it reads one as a number; a text with a NUL inside keeps its length.
        const char* text = entry.scratch.get() + t.at;
        const bool plain = std::memchr(text, 0, t.len) == nullptr;
        const int rc = sqlite3_bind_text(entry.stmt, t.idx, text, plain ? -1 : int(t.len), SQLITE_STATIC);
        if (rc != SQLITE_OK) fail(rc);
    }
}

void Connection::bind(Statement& entry, const Params& params) {
    const int count = int(entry.names.size());
    std::vector<bool> bound(size_t(count) + 1, false);
    std::vector<TextParam> texts;
    texts.reserve(params.size());
    entry.scratchSize = 0;
    int position = 0;
    for (const Param& p : params) {
        // Callers mostly pass the parameters in statement order: then no lookup is needed.
        const int idx = position < count && entry.names[size_t(position)] == p.name
                            ? position + 1
                            : entry.index.value(p.name, 0);
        ++position;
        if (idx == 0) throw DbError(DbError::Code::Syntax, QStringLiteral("语句中没有参数 :%1").arg(p.name));
        bound[size_t(idx)] = true;
        bindValue(entry, idx, p.value, texts);
    }
    for (int i = 1; i <= count; ++i)
        if (!bound[size_t(i)]) {
            const char* n = sqlite3_bind_parameter_name(entry.stmt, i);
            throw DbError(
                DbError::Code::Syntax,
                QStringLiteral("参数 %1 没有给出值").arg(n ? QString::fromUtf8(n) : QString::number(i)));
        }
    bindTexts(entry, texts);
}

void Connection::bind(Statement& entry, std::span<const Value> values) {
    const int count = int(entry.names.size());
    if (int(values.size()) != count)
        throw DbError(DbError::Code::Syntax,
                      QStringLiteral("语句有 %1 个参数，给出了 %2 个值").arg(count).arg(values.size()));
    thread_local std::vector<TextParam> texts;
    texts.clear();
    entry.scratchSize = 0;
    for (int i = 0; i < count; ++i)
        bindValue(entry, i + 1, values[size_t(i)], texts);
    bindTexts(entry, texts);
}

int Connection::run(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const DbError e = makeError(rc, engineText(m_db), QString());
        release(st);
        throw e;
    }
    release(st);
    return sqlite3_changes(m_db);
}

int Connection::execute(const QString& sqlText, const Params& params) {
    return run(prepare(sqlText, params));
}

int Connection::executeNative(const QString& sqlText, const Params& params) {
    return run(prepareNative(sqlText, params));
}

int Connection::executePositional(const QString& sqlText, std::span<const Value> values) {
    return run(prepareBound(sqlText, values, true));
}

Value Connection::scalar(const QString& sqlText, const Params& params) {
    sqlite3_stmt* st = prepare(sqlText, params);
    const int rc = sqlite3_step(st);
    Value v;
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_INTEGER:
            v = Value(std::int64_t(sqlite3_column_int64(st, 0)));
            break;
        case SQLITE_FLOAT:
            v = Value(sqlite3_column_double(st, 0));
            break;
        case SQLITE_TEXT:
            v = Value(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                        sqlite3_column_bytes(st, 0)));
            break;
        default:
            break;
        }
    } else if (rc != SQLITE_DONE) {
        const DbError e = makeError(rc, engineText(m_db), QString());
        release(st);
        throw e;
    }
    release(st);
    return v;
}

std::int64_t Connection::lastInsertId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

QStringList Connection::tableNames() {
    QStringList r;
    sqlite3_stmt* st =
        prepare(QStringLiteral("select name from sqlite_master where type='table' and name not like "
                               "'sqlite\\_%' escape '\\' and name <> '_zeph_meta' order by name"),
                {});
    while (sqlite3_step(st) == SQLITE_ROW)
        r << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    release(st);
    return r;
}

bool Connection::tableExists(const QString& name) {
    return !scalar(
                QStringLiteral("select 1 from sqlite_master where type='table' and name=:n collate nocase"),
                {{QStringLiteral("n"), name}})
                .isNull();
}

void Connection::begin(bool immediate) {
    if (m_txDepth == 0 && m_db && m_inUse.isEmpty()) {
        // A restore may have replaced the file since it was opened: a transaction on the old one
        // could never be saved, so the file now under the name is opened instead.
        int moved = 0;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) close();
    }
    if (m_txDepth == 0)
        execute(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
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
        // SQLite undoes a whole transaction on its own after some failures (a full disk, an I/O
        // error): then there is nothing left to commit, and saying so is the only honest answer.
        if (sqlite3_get_autocommit(handle())) {
            m_txDepth = 0;
            throw DbError(
                DbError::Code::Generic,
                QStringLiteral("数据库已撤销这次操作的全部修改（之前的错误使事务中止），没有保存任何内容。"));
        }
        try {
            execute(QStringLiteral("COMMIT"));
        } catch (const DbError&) {
            // A COMMIT that failed (a reader of another process held the file past the busy
            // timeout) leaves SQLite's transaction open: undo it, so that no later statement runs
            // inside it and reports a success that never reaches the file.
            m_txDepth = 0;
            if (!sqlite3_get_autocommit(m_db)) {
                char* ignored = nullptr;
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, &ignored);
                sqlite3_free(ignored);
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
    if (m_txDepth <= 0 || !m_db) return;
    --m_txDepth;
    try {
        if (m_txDepth == 0) {
            if (!sqlite3_get_autocommit(m_db)) execute(QStringLiteral("ROLLBACK"));
        } else {
            execute(QStringLiteral("ROLLBACK TO tx%1").arg(m_txDepth));
            execute(QStringLiteral("RELEASE tx%1").arg(m_txDepth));
        }
    } catch (const DbError&) {
        // A failed rollback leaves SQLite's own recovery (the journal) to restore the file.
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
    if (sqlite3_get_autocommit(m_c.handle()))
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
