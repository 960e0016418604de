#include "data/sqlite/SqliteEngine.h"

#include "data/Connection.h"
#include "data/sqlite/SqliteError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <unordered_map>

namespace zeph {

namespace {

QString engineText(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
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

FieldType typeFromDecl(const char* decl, int& size) {
    size = 0;
    if (!decl) return FieldType::Unknown;
    const QString d = QString::fromUtf8(decl).trimmed().toUpper();
    if (d == QLatin1String("INTEGER")) return FieldType::Counter;
    if (d == QLatin1String("INT") || d == QLatin1String("LONG") || d == QLatin1String("BIGINT"))
        return FieldType::Long;
    if (d == QLatin1String("SMALLINT") || d == QLatin1String("SHORT")) return FieldType::Short;
    if (d == QLatin1String("MONEY") || d == QLatin1String("CURRENCY")) return FieldType::Money;
    if (d == QLatin1String("DATE") || d == QLatin1String("DATETIME")) return FieldType::Date;
    if (d == QLatin1String("REAL") || d == QLatin1String("DOUBLE") || d == QLatin1String("FLOAT"))
        return FieldType::Float;
    static const QRegularExpression sized(
        QStringLiteral("^(VARCHAR|CHAR|TEXT|STRING|NVARCHAR)\\s*\\((\\d+)\\)"));
    const auto m = sized.match(d);
    if (m.hasMatch()) {
        size = m.captured(2).toInt();
        return FieldType::Text;
    }
    if (d.startsWith(QLatin1String("TEXT")) || d.startsWith(QLatin1String("VARCHAR"))) return FieldType::Text;
    return FieldType::Unknown;
}

const QString kFileDatabaseRowId = QStringLiteral("rowid");

// A prepared statement with its parameter names (position i holds parameter i + 1).
class Statement final : public Cursor {
public:
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
    bool cached = false;
    std::vector<QString> names;
    QHash<QString, int> index;
    // The bound texts as UTF-8, read by SQLite in place until release. Grown by hand: a
    // std::string would clear every byte it grows by.
    std::unique_ptr<char[]> scratch;
    std::size_t scratchSize = 0;
    std::size_t scratchCapacity = 0;

    ~Statement() override { sqlite3_finalize(stmt); }

    // Room for n more bytes at the end of the scratch buffer.
    char* scratchSpace(std::size_t n) {
        if (scratchSize + n > scratchCapacity) {
            const std::size_t capacity = std::max<std::size_t>((scratchSize + n) * 2, 256);
            std::unique_ptr<char[]> grown(new char[capacity]);
            std::copy_n(scratch.get(), scratchSize, grown.get());
            scratch = std::move(grown);
            scratchCapacity = capacity;
        }
        return scratch.get() + scratchSize;
    }

    bool next() override {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SqliteError(rc, engineText(db));
    }
    int columnCount() const override { return sqlite3_column_count(stmt); }
    ColumnInfo column(int i) const override {
        ColumnInfo c;
        c.name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        c.type = typeFromDecl(sqlite3_column_decltype(stmt, i), c.size);
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        if (table && origin) {
            c.table = QString::fromUtf8(table);
            c.column = QString::fromUtf8(origin);
        }
        return c;
    }
    CellKind kind(int i) const override {
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return CellKind::Integer;
        case SQLITE_FLOAT:
            return CellKind::Real;
        case SQLITE_NULL:
            return CellKind::Null;
        default:
            return CellKind::Text;
        }
    }
    std::int64_t integer(int i) const override { return sqlite3_column_int64(stmt, i); }
    double real(int i) const override { return sqlite3_column_double(stmt, i); }
    std::string_view text(int i) const override {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(stmt, i))) : std::string_view();
    }
};

// The texts of one binding, as positions in the statement's scratch buffer.
struct TextParam {
    int idx;
    std::size_t at;
    std::size_t len;
};

struct TextHash {
    size_t operator()(const QString& s) const { return qHash(s); }
};

class FileEngine final : public Engine {
public:
    explicit FileEngine(const FileDatabaseSettings& s) : m_s(s) {
        m_caps.parameters = Capabilities::Parameters::Named;
        m_caps.newRowId = Capabilities::NewRowId::LastInsertId;
        m_caps.rowLocks = Capabilities::RowLocks::WriteTransaction;
        m_caps.implicitRowId = kFileDatabaseRowId;
        m_caps.singleFile = true;
        m_caps.compact = true;
    }
    ~FileEngine() override { close(); }

    const Capabilities& capabilities() const override { return m_caps; }
    const sql::SqlWriter& writer() const override { return FileDatabaseWriter(); }

    void open() override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }

    Cursor& prepare(const QString& sql, bool translated, const Params& params) override {
        return bound(sql, translated, params);
    }
    Cursor& prepare(const QString& sql, bool translated, std::span<const Value> values) override {
        return bound(sql, translated, values);
    }
    void release(Cursor& cursor) noexcept override;
    int changes() override { return sqlite3_changes(m_db); }
    std::int64_t lastInsertId() override { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }
    bool onlyReads(const QString& sql) override {
        Statement& st = statementFor(sql, true);
        const bool reads = sqlite3_stmt_readonly(st.stmt) != 0 && sqlite3_column_count(st.stmt) > 0;
        release(st);
        return reads;
    }

    void begin(bool write) override {
        exec(write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    }
    void commit() override { exec(QStringLiteral("COMMIT")); }
    void rollback() override {
        if (m_db && !sqlite3_get_autocommit(m_db)) exec(QStringLiteral("ROLLBACK"));
    }
    bool transactionAlive() override { return m_db && !sqlite3_get_autocommit(m_db); }
    bool replaced() override {
        // Statements in use read the file they opened; the check waits until none is.
        if (!m_db || m_inUse > 0) return false;
        int moved = 0;
        return sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
    }

    QStringList tableNames() override;
    bool tableExists(const QString& name) override;
    QString keyColumn(const QString& table) override;
    // Every table of the file keeps its rows by their row IDs, in the order they were made.
    QString orderColumn(const QString&) override { return kFileDatabaseRowId; }
    // Each row of a catalogue PRAGMA.
    void eachRow(const QString& pragma, const std::function<void(Statement&)>& each);
    TableDef tableDefinition(const QString& table) override;

    QStringList substringIndexColumns(const QString& table) override;
    QString addSubstringIndex(const QString& table, const QStringList& columns,
                              const std::function<void(qint64, qint64)>& progress) override;
    std::optional<QString> substringCondition(const QString& table, const QString& tableRef,
                                              const std::vector<SubstringTerm>& terms, Params& params) override;

    void setBusyTimeout(int ms) override {
        m_s.busyMs = ms;
        if (m_db) sqlite3_busy_timeout(m_db, ms);
    }
    void setSizeLimit(int pages) override {
        m_s.maxPages = pages;
        if (m_db && pages > 0) exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages));
    }

    void compact() override { runOnce("VACUUM"); }
    bool worthCompacting() override;
    void copyInto(const QString& target) override { runOnce("VACUUM INTO ?1", target); }
    QString checkIntegrity(bool quick) override;

private:
    // statementFor() and bind(); the statement is given back when binding fails.
    template <class Values> Cursor& bound(const QString& sql, bool translated, const Values& values) {
        Statement& st = statementFor(sql, !translated);
        try {
            bind(st, values);
        } catch (...) {
            release(st);
            throw;
        }
        return st;
    }
    // Opens the file with the given flags and the busy timeout; raises the engine's text.
    sqlite3* openHandle(int flags) const;
    // Opens the file read-only and checks that it is ours, whole, and that the password matches;
    // rolls back a crash's hot journal first when allowed to.
    void verifyReadOnly(bool mayRecover);
    Statement& statementFor(const QString& sql, bool dialect);
    void bind(Statement& entry, const Params& params);
    void bind(Statement& entry, std::span<const Value> values);
    void bindValue(Statement& entry, int idx, const Value& v, std::vector<TextParam>& texts);
    void bindTexts(Statement& entry, const std::vector<TextParam>& texts);
    void exec(const QString& sql) {
        Statement& st = statementFor(sql, false);
        auto give = qScopeGuard([&] { release(st); });
        while (st.next()) {
        }
    }
    // A statement of the engine's own, run once outside the statement cache.
    QString runOnce(const char* sql, const QString& text = {});
    sqlite3* handle() {
        if (!m_db) open();
        return m_db;
    }

    FileDatabaseSettings m_s;
    Capabilities m_caps;
    sqlite3* m_db = nullptr;
    int m_inUse = 0;
    std::unordered_map<QString, std::unique_ptr<Statement>, TextHash> m_cache; // by statement text
    std::unordered_map<Statement*, std::unique_ptr<Statement>> m_loose; // not cached: finalized on release
};

sqlite3* FileEngine::openHandle(int flags) const {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_s.path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = engineText(db);
        sqlite3_close_v2(db);
        throw SqliteError(rc, msg, QStringLiteral("打开数据库失败"));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, m_s.busyMs);
    return db;
}

void FileEngine::open() {
    if (m_db) return;
    if (m_s.path.isEmpty()) throw DbError(DbError::Code::NotFound, QStringLiteral("没有指定数据库文件。"));
    checkFile(m_s.path);
    // Whose file it is, and whether the password matches, is judged read-only: a refused file
    // (another program's, or ours under another password) is left exactly as it was.
    verifyReadOnly(true);
    m_db = openHandle(SQLITE_OPEN_READWRITE);
    try {
        // Rollback journal: a second copy of the program may write the same file, and WAL is not
        // safe for that with this SQLite. EXTRA syncs the folder after the journal is deleted, so
        // a commit survives a power cut right after it.
        exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        exec(QStringLiteral("PRAGMA synchronous=EXTRA"));
        exec(QStringLiteral("PRAGMA cache_size=-%1").arg(std::max(m_s.cacheKb, 100)));
        if (m_s.maxPages > 0) exec(QStringLiteral("PRAGMA max_page_count=%1").arg(m_s.maxPages));
    } catch (const DbError&) {
        close();
        throw;
    }
}

void FileEngine::verifyReadOnly(bool mayRecover) {
    sqlite3* db = openHandle(SQLITE_OPEN_READONLY);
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
        rc = sqlite3_open_v2(m_s.path.toUtf8().constData(), &rw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(rw, 1);
            sqlite3_busy_timeout(rw, m_s.busyMs);
            QString ignored;
            rc = readText(rw, "select count(*) from sqlite_master", ignored);
        }
        const QString msg = engineText(rw);
        sqlite3_close_v2(rw);
        if (rc != SQLITE_OK) throw SqliteError(rc, msg, QStringLiteral("打开数据库失败"));
        verifyReadOnly(false);
        return;
    }
    if (rc == SQLITE_OK) rc = readText(db, "select value from _zeph_meta where key='password'", stored);
    if (rc == SQLITE_OK && cutShort(m_s.path)) throw truncatedError(m_s.path);
    if (rc != SQLITE_OK) {
        const QString msg = engineText(db);
        if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
            // A cut file may fail before its size is known; say so when the header tells.
            if (rc != SQLITE_NOTADB && cutShort(m_s.path)) throw truncatedError(m_s.path);
        }
        if ((rc & 0xff) == SQLITE_ERROR || rc == SQLITE_DONE) // no meta table: a database, but not ours
            throw DbError(DbError::Code::NotADatabase,
                          QStringLiteral("文件不是本系统的数据库：%1（%2）").arg(m_s.path, msg), msg);
        throw SqliteError(rc, msg, QStringLiteral("打开数据库失败"));
    }
    if (!Connection::checkPassword(m_s.password, stored))
        throw DbError(DbError::Code::WrongPassword, QStringLiteral("数据库密码错误，无法打开数据库。"));
}

void FileEngine::close() {
    if (!m_db) return;
    m_cache.clear();
    m_loose.clear();
    m_inUse = 0;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Statement& FileEngine::statementFor(const QString& sqlText, bool dialect) {
    sqlite3* db = handle();
    // Statements are kept by their text (the engine's own text under a mark of its own, so that
    // the two spellings never meet); one in use is not handed out twice.
    const QString key = dialect ? sqlText : QChar(0x1) + sqlText;
    auto cached = m_cache.find(key);
    Statement* entry = nullptr;
    if (cached != m_cache.end() && !cached->second->inUse) {
        entry = cached->second.get();
    } else {
        sqlite3_stmt* st = nullptr;
        // Translated here and nowhere else: the dialect's rewrites are not meant to run twice.
        const QByteArray utf8 = (dialect ? sql::translate(sqlText, writer()) : sqlText).toUtf8();
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &st, &tail);
        if (rc != SQLITE_OK) throw SqliteError(rc, engineText(db));
        if (!st) throw DbError(DbError::Code::Syntax, QStringLiteral("语句为空。"));
        auto made = std::make_unique<Statement>();
        made->db = db;
        made->stmt = st;
        // Only one statement per call: anything after it would run unseen.
        if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";")
            throw DbError(DbError::Code::Syntax, QStringLiteral("一次只能执行一条语句。"));
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            const char* n = sqlite3_bind_parameter_name(st, i);
            made->names.push_back(n ? QString::fromUtf8(n + 1) : QString());
            if (n) made->index.insert(made->names.back(), i);
        }
        entry = made.get();
        if (cached == m_cache.end() && m_cache.size() < 200) {
            entry->cached = true;
            m_cache.emplace(key, std::move(made));
        } else {
            m_loose.emplace(entry, std::move(made));
        }
    }
    entry->inUse = true;
    ++m_inUse;
    return *entry;
}

void FileEngine::release(Cursor& cursor) noexcept {
    auto& st = static_cast<Statement&>(cursor);
    if (!st.inUse) return;
    st.inUse = false;
    --m_inUse;
    sqlite3_reset(st.stmt);
    sqlite3_clear_bindings(st.stmt);
    if (!st.cached) m_loose.erase(&st);
}

void FileEngine::bindValue(Statement& entry, int idx, const Value& v, std::vector<TextParam>& texts) {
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
    if (rc != SQLITE_OK) throw SqliteError(rc, engineText(m_db));
}

void FileEngine::bindTexts(Statement& entry, const std::vector<TextParam>& texts) {
    for (const TextParam& t : texts) {
        // Each text ends in a NUL. Told so (a length of -1), SQLite need not copy a text to end it
        // when it reads one as a number; a text with a NUL inside keeps its length.
        const char* text = entry.scratch.get() + t.at;
        const bool plain = std::memchr(text, 0, t.len) == nullptr;
        const int rc = sqlite3_bind_text(entry.stmt, t.idx, text, plain ? -1 : int(t.len), SQLITE_STATIC);
        if (rc != SQLITE_OK) throw SqliteError(rc, engineText(m_db));
    }
}

void FileEngine::bind(Statement& entry, const Params& params) {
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

void FileEngine::bind(Statement& entry, std::span<const Value> values) {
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

QStringList FileEngine::tableNames() {
    QStringList r;
    // Ordinary tables only: a search index (a virtual table) and the tables that hold it are the
    // engine's own.
    Statement& st = statementFor(
        QStringLiteral("select name from pragma_table_list where schema='main' and type='table' and name not "
                       "like 'sqlite\\_%' escape '\\' and name <> '_zeph_meta' order by name"),
        false);
    auto give = qScopeGuard([&] { release(st); });
    while (st.next())
        r << QString::fromUtf8(st.text(0));
    return r;
}

bool FileEngine::tableExists(const QString& name) {
    Cursor& st =
        prepare(QStringLiteral("select 1 from sqlite_master where type='table' and name=:n collate nocase"),
                true, Params{{QStringLiteral("n"), name}});
    auto give = qScopeGuard([&] { release(st); });
    return st.next();
}

void FileEngine::eachRow(const QString& pragma, const std::function<void(Statement&)>& each) {
    Statement& st = statementFor(pragma, false);
    auto give = qScopeGuard([&] { release(st); });
    while (st.next())
        each(st);
}

QString FileEngine::keyColumn(const QString& table) {
    // The integer key, else a one-column unique index, else nothing (rowid).
    QString key;
    eachRow(QStringLiteral("PRAGMA table_info(%1)").arg(sql::quoteIdent(table)), [&](Statement& st) {
        if (st.integer(5) == 1 &&
            QString::fromUtf8(st.text(2)).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
            key = QString::fromUtf8(st.text(1));
    });
    if (!key.isEmpty()) return key;
    QStringList unique;
    eachRow(QStringLiteral("PRAGMA index_list(%1)").arg(sql::quoteIdent(table)), [&](Statement& st) {
        if (st.integer(2) == 1) unique << QString::fromUtf8(st.text(1));
    });
    for (const QString& idx : unique) {
        QStringList cols;
        eachRow(QStringLiteral("PRAGMA index_info(%1)").arg(sql::quoteIdent(idx)),
                [&](Statement& st) { cols << QString::fromUtf8(st.text(2)); });
        if (cols.size() == 1) return cols[0];
    }
    return {};
}

TableDef FileEngine::tableDefinition(const QString& table) {
    TableDef def;
    def.name = table;
    static const QRegularExpression sized(QStringLiteral("^\\s*VARCHAR\\s*\\((\\d+)\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    eachRow(QStringLiteral("PRAGMA table_info(%1)").arg(sql::quoteIdent(table)), [&](Statement& st) {
        TableColumnDef col;
        col.name = QString::fromUtf8(st.text(1));
        const QString decl = QString::fromUtf8(st.text(2)).trimmed();
        col.notNull = st.integer(3) == 1;
        const QString upper = decl.toUpper();
        // The declarations the file's writer makes, back in the dialect's words.
        if (st.integer(5) == 1 && upper.startsWith(QLatin1String("INTEGER"))) {
            col.type = QStringLiteral("COUNTER");
            col.notNull = false;
        } else if (const auto m = sized.match(decl); m.hasMatch()) {
            col.type = QStringLiteral("String(%1)").arg(m.captured(1));
        } else if (upper.startsWith(QLatin1String("TEXT")) || upper.isEmpty()) {
            col.type = QStringLiteral("Text");
        } else if (upper.startsWith(QLatin1String("SMALLINT"))) {
            col.type = QStringLiteral("SMALLINT");
        } else if (upper.startsWith(QLatin1String("INT"))) {
            col.type = QStringLiteral("Long");
        } else if (upper.startsWith(QLatin1String("MONEY"))) {
            col.type = QStringLiteral("money");
        } else if (upper.startsWith(QLatin1String("DATE"))) {
            col.type = QStringLiteral("Date");
        } else if (upper.startsWith(QLatin1String("REAL")) || upper.startsWith(QLatin1String("DOUBLE")) ||
                   upper.startsWith(QLatin1String("FLOAT"))) {
            col.type = QStringLiteral("Double");
        } else {
            col.type = decl;
        }
        def.columns.push_back(std::move(col));
    });
    if (def.columns.empty())
        throw DbError(DbError::Code::NotFound, QStringLiteral("表“%1”不存在。").arg(table));
    struct Listed {
        QString name;
        bool unique;
        QString origin;
    };
    std::vector<Listed> listed;
    eachRow(QStringLiteral("PRAGMA index_list(%1)").arg(sql::quoteIdent(table)), [&](Statement& st) {
        listed.push_back({QString::fromUtf8(st.text(1)), st.integer(2) == 1, QString::fromUtf8(st.text(3))});
    });
    const QString prefix = table + QLatin1Char('.');
    int unnamed = 0;
    for (const Listed& l : listed) {
        if (l.origin == QLatin1String("pk")) continue;
        TableIndexDef idx;
        idx.unique = l.unique;
        idx.name = l.name.startsWith(prefix, Qt::CaseInsensitive) ? l.name.mid(prefix.size())
                   : l.name.startsWith(QLatin1String("sqlite_"))  ? QStringLiteral("unique%1").arg(++unnamed)
                                                                  : l.name;
        eachRow(QStringLiteral("PRAGMA index_info(%1)").arg(sql::quoteIdent(l.name)),
                [&](Statement& st) { idx.columns << QString::fromUtf8(st.text(2)); });
        def.indexes.push_back(std::move(idx));
    }
    return def;
}

namespace {

// The search index of a table: an FTS5 table of the trigram tokenizer over the table's own rows
// (external content, by rowid), kept current by three triggers. It answers "contains this text"
// for texts of three characters or more, ignoring case as widely as LIKE does or wider. It keeps
// which rows hold each trigram, not where (detail=none: a third of the size, and built in less
// than half the time): a text is looked up as the rows holding all of its trigrams in any of the
// columns, a few more than hold the text itself, which the exact comparison beside it drops.
QString substringIndexName(const QString& table) {
    return table + QStringLiteral("_fts");
}

// A string of FTS5's query language: in double quotes, a double quote inside doubled.
QString ftsString(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

constexpr int kIndexChunkRows = 20000; // rows indexed per statement, between two reports of progress

} // namespace

QStringList FileEngine::substringIndexColumns(const QString& table) {
    const QString index = substringIndexName(table);
    QStringList cols;
    {
        Cursor& st = prepare(QStringLiteral("select 1 from sqlite_master where type='table' and name=:n and "
                                            "sql like 'create virtual table%'"),
                             true, Params{{QStringLiteral("n"), index}});
        auto give = qScopeGuard([&] { release(st); });
        if (!st.next()) return cols;
    }
    eachRow(QStringLiteral("PRAGMA table_info(%1)").arg(sql::quoteIdent(index)),
            [&](Statement& st) { cols << QString::fromUtf8(st.text(1)); });
    return cols;
}

QString FileEngine::addSubstringIndex(const QString& table, const QStringList& columns,
                                      const std::function<void(qint64, qint64)>& progress) {
    const QString index = substringIndexName(table);
    const QStringList have = substringIndexColumns(table);
    const auto same = [&] {
        if (have.size() != columns.size()) return false;
        for (const QString& c : columns)
            if (!have.contains(c, Qt::CaseInsensitive)) return false;
        return true;
    };
    if (!have.isEmpty() && same()) return {};
    const QString t = sql::quoteIdent(table), i = sql::quoteIdent(index);
    const auto trigger = [&](const char* suffix) { return sql::quoteIdent(index + QLatin1String(suffix)); };
    const auto run = [&](const QString& text, const Params& params = {}) {
        Cursor& st = prepare(text, true, params);
        auto give = qScopeGuard([&] { release(st); });
        while (st.next()) {
        }
        return changes();
    };
    // An index over other columns (an older layout) goes first.
    for (const char* suffix : {"_ai", "_ad", "_au"})
        run(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger(suffix)));
    run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(i));

    QStringList cols, olds, news;
    for (const QString& c : columns) {
        cols << sql::quoteIdent(c);
        olds << QStringLiteral("old.") + sql::quoteIdent(c);
        news << QStringLiteral("new.") + sql::quoteIdent(c);
    }
    const QString list = cols.join(QLatin1Char(','));
    run(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content=%3, content_rowid='rowid', "
                       "tokenize='trigram', detail=none)")
            .arg(i, list, QLatin1Char('\'') + QString(table).replace(QLatin1Char('\''), QStringLiteral("''")) +
                              QLatin1Char('\'')));
    const QString add = QStringLiteral("INSERT INTO %1(rowid,%2) VALUES (new.rowid,%3);")
                            .arg(i, list, news.join(QLatin1Char(',')));
    const QString remove = QStringLiteral("INSERT INTO %1(%1,rowid,%2) VALUES ('delete',old.rowid,%3);")
                               .arg(i, list, olds.join(QLatin1Char(',')));
    run(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END").arg(trigger("_ai"), t, add));
    run(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END").arg(trigger("_ad"), t, remove));
    // Only a change of an indexed column touches the index: the runs that write amounts and
    // dates over every row leave it alone.
    run(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
            .arg(trigger("_au"), list, t, remove, add));

    // The rows there are now, a chunk at a time in rowid order, so that progress can be told.
    qint64 total = 0;
    {
        Cursor& st = prepare(QStringLiteral("SELECT count(*) FROM %1").arg(t), true, Params{});
        auto give = qScopeGuard([&] { release(st); });
        if (st.next()) total = st.integer(0);
    }
    if (progress) progress(0, total);
    const QString chunkEnd =
        QStringLiteral("SELECT max(rowid) FROM (SELECT rowid FROM %1 WHERE rowid > :from ORDER BY rowid LIMIT %2)")
            .arg(t)
            .arg(kIndexChunkRows);
    const QString fill = QStringLiteral("INSERT INTO %1(rowid,%2) SELECT rowid,%2 FROM %3 "
                                        "WHERE rowid > :from AND rowid <= :to")
                             .arg(i, list, t);
    qint64 done = 0;
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        std::int64_t to = 0;
        {
            Cursor& st = prepare(chunkEnd, true, Params{{QStringLiteral("from"), Value(from)}});
            auto give = qScopeGuard([&] { release(st); });
            if (!st.next() || st.kind(0) == CellKind::Null) break;
            to = st.integer(0);
        }
        done += run(fill, {{QStringLiteral("from"), Value(from)}, {QStringLiteral("to"), Value(to)}});
        from = to;
        if (progress) progress(std::min(done, total), total);
    }
    return {};
}

std::optional<QString> FileEngine::substringCondition(const QString& table, const QString& tableRef,
                                                      const std::vector<SubstringTerm>& terms, Params& params) {
    if (terms.empty()) return std::nullopt;
    const QStringList covered = substringIndexColumns(table);
    if (covered.isEmpty()) return std::nullopt;
    // Each text as all of its trigrams, the texts joined by OR: ("abc" AND "bcd") OR "xyz".
    QStringList texts;
    for (const SubstringTerm& term : terms) {
        const auto covers = [&](const QString& c) { return c.compare(term.column, Qt::CaseInsensitive) == 0; };
        if (std::none_of(covered.begin(), covered.end(), covers)) return std::nullopt;
        const QList<uint> chars = term.text.toUcs4();
        // The trigram index finds nothing for a text shorter than one trigram.
        if (chars.size() < 3) return std::nullopt;
        QStringList trigrams;
        for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
            const QString t = ftsString(QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + i), 3));
            if (!trigrams.contains(t)) trigrams << t;
        }
        const QString all = QLatin1Char('(') + trigrams.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        if (!texts.contains(all)) texts << all;
    }
    const QString name = QStringLiteral("f__%1").arg(params.size());
    params.push_back({name, Value(texts.join(QStringLiteral(" OR ")))});
    const QString index = sql::quoteIdent(substringIndexName(table));
    return QStringLiteral("%1.rowid IN (SELECT rowid FROM %2 WHERE %2 MATCH :%3)").arg(tableRef, index, name);
}

QString FileEngine::runOnce(const char* sql, const QString& text) {
    sqlite3* db = handle();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, engineText(db), QString::fromUtf8(sql));
    auto finalize = qScopeGuard([&] { sqlite3_finalize(st); });
    const QByteArray bytes = text.toUtf8();
    if (sqlite3_bind_parameter_count(st) > 0)
        sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    QString first;
    if (rc == SQLITE_ROW)
        first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw SqliteError(rc, engineText(db), QString::fromUtf8(sql));
    return first;
}

bool FileEngine::worthCompacting() {
    const qint64 free = runOnce("PRAGMA freelist_count").toLongLong();
    const qint64 pages = runOnce("PRAGMA page_count").toLongLong();
    return free > 0 && free * 100 >= pages;
}

QString FileEngine::checkIntegrity(bool quick) {
    sqlite3* db = handle();
    // The check reads every page, index entries in table order: through a memory map it takes
    // less time than page reads into the cache. The map ends with the check, and it covers only
    // the first 64 MB: every mapped page the check touches stays resident until then, so a
    // larger map would hold a gigabyte file in memory whole; pages beyond it are read as usual.
    runOnce("PRAGMA mmap_size=67108864");
    auto unmap = qScopeGuard([&] { sqlite3_exec(db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr); });
    const QString first = runOnce(quick ? "PRAGMA quick_check" : "PRAGMA integrity_check");
    return first.isEmpty() ? QStringLiteral("ok") : first;
}

} // namespace

std::unique_ptr<Engine> MakeFileEngine(const FileDatabaseSettings& settings) {
    return std::make_unique<FileEngine>(settings);
}

} // namespace zeph
