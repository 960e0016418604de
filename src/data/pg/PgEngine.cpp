#include "data/pg/PgEngine.h"
#include "data/pg/PgSession.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <libpq-fe.h>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace zeph {

namespace pg {

// Connects with the settings, the password (when one was typed) passed apart from them.
PGconn* connect(const ServerSettings& s) {
    const QByteArray info = s.conninfo.toUtf8();
    const QByteArray password = s.password.toUtf8();
    const char* keys[] = {"dbname", s.password.isEmpty() ? nullptr : "password", nullptr};
    const char* values[] = {info.constData(), password.constData(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    // The server's notices ("... does not exist, skipping") are not for the user: libpq would
    // print them on standard error.
    if (conn)
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
    return conn;
}

// A failed connection as our error: a missing or refused password has its own code, so the login
// can ask for it.
DbError connectError(const ServerSettings& s, PGconn* conn) {
    const QString engine = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QString where = DescribeServer(s.conninfo);
    if (PQconnectionNeedsPassword(conn))
        return DbError(DbError::Code::WrongPassword,
                       s.password.isEmpty() ? QStringLiteral("数据库服务器（%1）需要密码。").arg(where)
                                            : QStringLiteral("数据库服务器（%1）的密码不正确。").arg(where),
                       engine);
    if (PQconnectionUsedPassword(conn) && engine.contains(QLatin1String("password authentication failed")))
        return DbError(DbError::Code::WrongPassword,
                       QStringLiteral("数据库服务器（%1）的密码不正确。").arg(where), engine);
    return DbError(DbError::Code::NotFound,
                   QStringLiteral("无法连接数据库服务器（%1）：%2").arg(where, engine), engine);
}

QString serverText(const PGconn* conn) {
    return conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
}

// Whether the server is gone from under the connection (dropped, restarted, unreachable).
bool connectionLost(const PGconn* conn) {
    return conn && (PQstatus(conn) == CONNECTION_BAD || PQsocket(conn) < 0);
}

// Our error, with a clear text, for a failed statement: by its SQLSTATE.
DbError resultError(const PGresult* r, const PGconn* conn, const QString& context) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString code = state ? QString::fromLatin1(state) : QString();
    QString engine = r ? QString::fromUtf8(PQresultErrorMessage(r)).trimmed() : QString();
    if (engine.isEmpty()) engine = serverText(conn);
    const QString lead = context.isEmpty() ? QString() : context + QStringLiteral("：");
    // 08: the connection failed; 57P01-57P03: the server shut down or restarted under it; no
    // SQLSTATE at all: libpq itself failed to reach the server.
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0")) || code.isEmpty() ||
        connectionLost(conn))
        return DbError(
            DbError::Code::Generic,
            lead + QStringLiteral("与数据库服务器的连接已中断，这次操作已撤销。（%1）").arg(engine), engine);
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("57014"))
        return DbError(DbError::Code::Busy,
                       lead +
                           QStringLiteral("数据正被其他工作站使用，等待超时，请稍后再试。（%1）").arg(engine),
                       engine);
    if (code == QLatin1String("22001"))
        return DbError(DbError::Code::TooLong,
                       lead + QStringLiteral("输入的文字超过了字段允许的长度。（%1）").arg(engine), engine);
    if (code == QLatin1String("23514")) {
        // Our length checks are named "长度:<column>:<n>".
        const char* name = r ? PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME) : nullptr;
        const QStringList parts = QString::fromUtf8(name ? name : "").split(QLatin1Char(':'));
        if (parts.size() == 3 && parts[0] == QStringLiteral("长度"))
            return DbError(DbError::Code::TooLong,
                           lead + QStringLiteral("字段“%1”最多只能输入 %2 个字符。").arg(parts[1], parts[2]),
                           engine);
    }
    if (code.startsWith(QLatin1String("23")))
        return DbError(DbError::Code::Constraint, lead + engine, engine);
    // A number too large for its column (an amount beyond numeric(19,4), an integer beyond its
    // type): the server does not name the column.
    if (code == QLatin1String("22003"))
        return DbError(DbError::Code::BadValue,
                       lead + QStringLiteral("数值超出了字段允许的范围，未能写入。（%1）").arg(engine), engine);
    if (code == QLatin1String("53100"))
        return DbError(DbError::Code::Full,
                       lead + QStringLiteral("服务器磁盘已满，数据未能写入。（%1）").arg(engine), engine);
    if (code.startsWith(QLatin1String("42"))) return DbError(DbError::Code::Syntax, lead + engine, engine);
    if (code.startsWith(QLatin1String("22"))) return DbError(DbError::Code::BadValue, lead + engine, engine);
    return DbError(DbError::Code::Generic, lead + engine, engine);
}

} // namespace pg

using pg::connect;
using pg::connectError;
using pg::connectionLost;
using pg::resultError;
using pg::serverText;

namespace {

// The hidden column of every table without an auto-numbered key: numbered as the rows are made,
// it keeps their order for the lists and names a row of a table without a key, as the file
// database's row ID does. No read shows it under its own name.
constexpr char kRowColumn[] = "zeph_row";
const QString kRowColumnDef = QStringLiteral("zeph_row bigint GENERATED ALWAYS AS IDENTITY UNIQUE");

// A CREATE TABLE of the server's spelling with the hidden row column after the table's own; as
// it was when the table numbers its rows already (an identity key), has no column list (AS
// SELECT) or names the column itself.
QString withRowColumn(const QString& text) {
    const std::vector<sql::Token> t = sql::tokenize(text);
    int open = -1, close = -1, depth = 0;
    for (int i = 0; i < int(t.size()); ++i) {
        const sql::Token& k = t[size_t(i)];
        if (k.is("as") && open < 0) return text;
        if (k.is(kRowColumn)) return text;
        if (k.text == QLatin1String("(")) {
            if (depth++ == 0 && open < 0) open = i;
        } else if (k.text == QLatin1String(")")) {
            if (--depth == 0 && close < 0 && open >= 0) close = i;
        }
    }
    if (open < 0 || close < 0) return text;
    QString r;
    for (int i = 0; i < int(t.size()); ++i) {
        if (i == close) r += QStringLiteral(", ") + kRowColumnDef;
        r += t[size_t(i)].text;
    }
    return r;
}

// Type OIDs of the built-in types the program's tables use.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700, kFloat8 = 701,
              kVarchar = 1043, kDate = 1082, kTimestamp = 1114, kNumeric = 1700;

// Whether a numeric's digits (as the server writes them: a sign, digits, a point and digits)
// are beyond an amount's range, ±922337203685477.5807.
bool beyondAmount(std::string_view v) {
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
    while (v.size() > 1 && v[0] == '0' && v[1] != '.')
        v.remove_prefix(1);
    if (v == "NaN" || v == "Infinity") return true;
    const size_t point = std::min(v.find('.'), v.size());
    constexpr std::string_view most = "922337203685477", mostFraction = "5807";
    if (point != most.size()) return point > most.size();
    if (const int c = v.substr(0, point).compare(most); c != 0) return c > 0;
    std::string fraction(v.substr(std::min(point + 1, v.size())));
    fraction.resize(std::max(fraction.size(), mostFraction.size()), '0');
    return std::string_view(fraction).substr(0, 4) > mostFraction ||
           (std::string_view(fraction).substr(0, 4) == mostFraction &&
            fraction.find_first_not_of('0', 4) != std::string::npos);
}

// One statement's result, read row by row.
class ServerCursor final : public Cursor {
public:
    // Read whole: every row in one result. Streamed: one result per row, taken off the
    // connection as the server sends them, so the rows are read while the server still makes
    // the later ones.
    PGresult* result = nullptr;
    int row = -1;
    bool streamed = false;
    PGconn* stream = nullptr;       // while rows are still coming
    std::deque<PGresult*> pending;  // rows taken off the connection before they were read
    std::optional<DbError> failure; // how a stream ended when the server failed it
    bool inUse = false;
    // The base table and column of each result column, told by the engine's catalogue, and
    // where it is in the server's result (the hidden row column is left out).
    std::vector<ColumnInfo> columns;
    std::vector<int> at;

    ~ServerCursor() override {
        PQclear(result);
        for (PGresult* r : pending)
            PQclear(r);
    }

    bool next() override {
        if (!streamed) return result && ++row < PQntuples(result);
        PQclear(result);
        result = nullptr;
        row = 0;
        if (!pending.empty()) {
            result = pending.front();
            pending.pop_front();
            return true;
        }
        if (stream) result = take();
        if (result) return true;
        if (failure) {
            const DbError e = *failure;
            failure.reset();
            throw e;
        }
        return false;
    }
    // The next row off the connection; nullptr at the end, when the connection is free again.
    PGresult* take() {
        while (stream) {
            PGresult* r = PQgetResult(stream);
            if (!r) {
                stream = nullptr;
                break;
            }
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) return r;
            if (PQresultStatus(r) != PGRES_TUPLES_OK && !failure) failure = resultError(r, stream);
            PQclear(r);
        }
        return nullptr;
    }
    // Takes the rest of the rows off the connection, to be read later: the connection is needed
    // for another statement.
    void settle() {
        while (stream)
            if (PGresult* r = take()) pending.push_back(r);
    }
    // Takes the rest of the rows off the connection and drops them at once: nobody reads them.
    void discard() {
        while (stream) {
            PGresult* r = PQgetResult(stream);
            if (!r) stream = nullptr;
            PQclear(r);
        }
    }
    int columnCount() const override { return int(columns.size()); }
    ColumnInfo column(int i) const override { return columns[size_t(i)]; }
    CellKind kind(int n) const override {
        const int i = at[size_t(n)];
        if (PQgetisnull(result, row, i)) return CellKind::Null;
        switch (PQftype(result, i)) {
        case kBool:
        case kInt2:
        case kInt4:
        case kInt8:
            return CellKind::Integer;
        case kFloat4:
        case kFloat8:
            return CellKind::Real;
        case kNumeric:
            // An amount is read exactly from its digits; one beyond what an amount can be (put
            // there by another tool) as the real number it nearly is, which the readers refuse
            // for an amount as they do the file's.
            return beyondAmount(std::string_view(PQgetvalue(result, row, i), size_t(PQgetlength(result, row, i))))
                       ? CellKind::Real
                       : CellKind::Text;
        default:
            return CellKind::Text;
        }
    }
    std::int64_t integer(int n) const override {
        const int i = at[size_t(n)];
        const char* v = PQgetvalue(result, row, i);
        if (PQftype(result, i) == kBool) return v[0] == 't' ? 1 : 0;
        return std::strtoll(v, nullptr, 10);
    }
    double real(int n) const override { return std::strtod(PQgetvalue(result, row, at[size_t(n)]), nullptr); }
    std::string_view text(int n) const override {
        const int i = at[size_t(n)];
        std::string_view v(PQgetvalue(result, row, i), size_t(PQgetlength(result, row, i)));
        // A date at midnight reads as the file database keeps it: the day alone.
        if (PQftype(result, i) == kTimestamp && v.size() == 19 && v.substr(10) == " 00:00:00")
            v = v.substr(0, 10);
        // An amount in its shortest form, as the file database gives it back ("75", "12.5").
        if (PQftype(result, i) == kNumeric && v.find('.') != std::string_view::npos) {
            while (v.back() == '0')
                v.remove_suffix(1);
            if (v.back() == '.') v.remove_suffix(1);
        }
        return v;
    }
};

// A prepared statement of the server: its name there and its parameters in order.
struct Prepared {
    QByteArray name;
    std::vector<QString> params; // name of $1, $2, ... (empty for a positional "?")
    bool positional = false;
    QString numberedTable;      // a CREATE TABLE with an auto-numbered key: the table's name
    bool reads = false;         // a SELECT: outside a transaction its rows are streamed
    bool changesTables = false; // makes, drops or alters a table or index
    // Columns it makes whose names have upper-case Latin letters ("ID", "Email"): the server keeps
    // them in lower case, so the name as written is noted beside the column for the results.
    std::vector<std::pair<QString, QString>> spelled; // table, column as written
    mutable bool described = false;
    mutable std::vector<ColumnInfo> columns; // its result's columns, once described
    mutable std::vector<int> at;             // and where each is in the server's result
};

class ServerWriterImpl final : public sql::SqlWriter {
public:
    QString columnType(const QString& column, sql::DeclaredType kind, const QString& type,
                       int size) const override {
        switch (kind) {
        case sql::DeclaredType::Counter:
            return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        case sql::DeclaredType::Text:
            // Texts compare, sort and match (LIKE) without regard to the case of Latin letters,
            // as on the file database: the citext type, in the database's C collation (code point
            // order otherwise). Its length is checked under the same name as on the file, so the
            // refusal names column and limit.
            if (size > 0)
                return QStringLiteral("citext CONSTRAINT %2 CHECK (char_length(%3) <= %1)")
                    .arg(size)
                    .arg(sql::quoteIdent(QStringLiteral("长度:%1:%2").arg(column).arg(size)),
                         sql::nameInStatement(column));
            return QStringLiteral("citext");
        case sql::DeclaredType::Short:
            return QStringLiteral("smallint");
        case sql::DeclaredType::Long:
            return QStringLiteral("integer");
        case sql::DeclaredType::Money:
            return QStringLiteral("numeric(19,4)");
        case sql::DeclaredType::Date:
            return QStringLiteral("timestamp(0)");
        case sql::DeclaredType::Float:
            return QStringLiteral("double precision");
        case sql::DeclaredType::Other:
            break;
        }
        return type;
    }
    bool subqueriesNeedNames() const override { return true; }
    // PostgreSQL's LIKE takes a backslash as its escape by default; the dialect's has none.
    bool likeEscapesByDefault() const override { return true; }
    QString createIndex(bool unique, const QString& table, const QString& index,
                        const QString& columns) const override {
        // The table as the program's statements name it (a plain name folds to lower case here).
        return QStringLiteral("CREATE %1INDEX %2 ON %3%4")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(),
                 sql::quoteIdent(sql::indexName(table, index)), sql::nameInStatement(table), columns);
    }
    QString lockedRead(const QString& select, const QStringList& tableRefs) const override {
        if (tableRefs.isEmpty()) return select;
        // As the query names them: a plain word unquoted (the server folds it as it folded the
        // query's own), anything else quoted.
        QStringList refs;
        for (const QString& r : tableRefs)
            refs << sql::nameInStatement(r);
        return select + QStringLiteral(" FOR UPDATE OF ") + refs.join(QLatin1Char(','));
    }
};

// The statement with its parameters written as $1, $2, ...: a name used twice is one parameter.
QString numberParameters(const QString& sqlText, Prepared& p) {
    std::vector<sql::Token> t = sql::tokenize(sqlText);
    QHash<QString, int> seen;
    for (sql::Token& k : t) {
        if (k.kind == sql::Token::Param) {
            const QString name = k.text.mid(1);
            int n = seen.value(name, 0);
            if (n == 0) {
                p.params.push_back(name);
                n = int(p.params.size());
                seen.insert(name, n);
            }
            k.text = QStringLiteral("$%1").arg(n);
        } else if (k.kind == sql::Token::Punct && k.text == QLatin1String("?")) {
            p.positional = true;
            p.params.push_back(QString());
            k.text = QStringLiteral("$%1").arg(p.params.size());
        }
    }
    return sql::join(t);
}

// A value as the server reads it in text form; false for null.
bool valueText(const Value& v, QByteArray& out) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return false;
    case Value::Kind::Int:
        out = QByteArray::number(qlonglong(v.toInt()));
        return true;
    case Value::Kind::Money:
        out = v.toMoney().toString().toLatin1();
        return true;
    case Value::Kind::Float: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
        out = QByteArray(buf);
        return true;
    }
    case Value::Kind::Text:
        out = v.text().toUtf8();
        return true;
    case Value::Kind::Date: {
        char buf[Value::kMaxDateChars + 1];
        out = QByteArray(buf, v.formatDate(buf));
        return true;
    }
    }
    return false;
}

class ServerEngine final : public Engine {
public:
    explicit ServerEngine(const ServerSettings& s) : m_s(s) {
        m_caps.parameters = Capabilities::Parameters::Numbered;
        m_caps.newRowId = Capabilities::NewRowId::Returning;
        m_caps.rowLocks = Capabilities::RowLocks::ForUpdate;
        m_caps.singleFile = false;
        m_caps.compact = false;
        m_caps.insertOrder = false;
        m_caps.rowsSentAhead = true;
        m_caps.dropsUnusedJoins = true;
        m_caps.implicitRowId = QString::fromLatin1(kRowColumn);
    }
    ~ServerEngine() override { close(); }

    const Capabilities& capabilities() const override { return m_caps; }
    const sql::SqlWriter& writer() const override { return ServerWriter(); }

    void open() override;
    void close() override {
        m_keyColumns.clear();
        m_orderColumns.clear();
        m_streaming = nullptr;
        m_cursors.clear();
        m_prepared.clear();
        m_origins.clear();
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        m_inTransaction = false;
    }
    bool isOpen() const override { return m_conn != nullptr; }

    Cursor& prepare(const QString& sql, bool translated, const Params& params) override {
        return guarded(sql, [&]() -> Cursor& { return prepareNamed(sql, translated, params); });
    }
    Cursor& prepare(const QString& sql, bool translated, std::span<const Value> values) override {
        return guarded(sql, [&]() -> Cursor& { return preparePositional(sql, translated, values); });
    }
    // After a table with an auto-numbered key was made: its numbering follows rows written with
    // their own numbers.
    // The column names of a CREATE TABLE or an ALTER TABLE ... ADD of the dialect that hold
    // upper-case Latin letters, with their table.
    static std::vector<std::pair<QString, QString>> spelledColumns(const QString& dialectSql) {
        std::vector<std::pair<QString, QString>> out;
        const std::vector<sql::Token> t = sql::tokenize(dialectSql);
        std::vector<size_t> sig;
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i].kind != sql::Token::Space && t[i].kind != sql::Token::Comment) sig.push_back(i);
        const auto word = [&](size_t n, const char* w) { return n < sig.size() && t[sig[n]].is(w); };
        const auto note = [&](const QString& table, const sql::Token& column) {
            const QString name = sql::unquote(column.text);
            bool upper = false;
            for (QChar ch : name)
                upper = upper || (ch >= u'A' && ch <= u'Z');
            if (upper && (column.kind == sql::Token::Word || column.kind == sql::Token::Ident))
                out.emplace_back(table, name);
        };
        if (sig.size() < 4 || !word(1, "table")) return out;
        const QString table = sql::unquote(t[sig[2]].text);
        if (word(0, "alter")) {
            size_t n = 3;
            if (!word(n, "add")) return out;
            if (word(++n, "column")) ++n;
            if (n < sig.size()) note(table, t[sig[n]]);
        } else if (word(0, "create") && t[sig[3]].text == QLatin1String("(")) {
            // the first word of each definition at the list's own level
            int depth = 0;
            bool first = true;
            for (size_t n = 3; n < sig.size(); ++n) {
                const sql::Token& x = t[sig[n]];
                if (x.text == QLatin1String("(")) {
                    if (++depth == 1) first = true;
                    continue;
                }
                if (x.text == QLatin1String(")")) {
                    if (--depth == 0) break;
                    continue;
                }
                if (depth == 1 && x.text == QLatin1String(",")) {
                    first = true;
                    continue;
                }
                if (depth == 1 && first) note(table, x);
                first = false;
            }
        }
        return out;
    }
    void followNumbering(const Prepared& p) {
        for (const auto& [table, column] : p.spelled)
            command(QStringLiteral("COMMENT ON COLUMN %1.%2 IS '%3'")
                        .arg(sql::nameInStatement(table), sql::nameInStatement(column),
                             QString(column).replace(QLatin1Char('\''), QStringLiteral("''")))
                        .toUtf8()
                        .constData());
        if (p.numberedTable.isEmpty()) return;
        const QString key = keyColumn(p.numberedTable);
        if (key.isEmpty()) return;
        const QString text =
            QStringLiteral("CREATE TRIGGER zeph_keys AFTER INSERT ON %1 REFERENCING NEW TABLE AS "
                           "zeph_new FOR EACH STATEMENT EXECUTE FUNCTION zeph_follow_keys('%2')")
                .arg(sql::nameInStatement(p.numberedTable), key);
        command(text.toUtf8().constData());
    }
    Cursor& prepareNamed(const QString& sql, bool translated, const Params& params) {
        const Prepared& p = prepared(sql, translated);
        std::vector<Value> values(p.params.size());
        std::vector<bool> bound(p.params.size(), false);
        if (p.positional) throw DbError(DbError::Code::Syntax, QStringLiteral("语句的参数没有名字。"));
        for (const Param& given : params) {
            bool found = false;
            for (size_t i = 0; i < p.params.size(); ++i)
                if (p.params[i] == given.name) {
                    values[i] = given.value;
                    bound[i] = found = true;
                }
            if (!found)
                throw DbError(DbError::Code::Syntax, QStringLiteral("语句中没有参数 :%1").arg(given.name));
        }
        for (size_t i = 0; i < bound.size(); ++i)
            if (!bound[i])
                throw DbError(DbError::Code::Syntax, QStringLiteral("参数 :%1 没有给出值").arg(p.params[i]));
        Cursor& c = run(p, values);
        followNumbering(p);
        return c;
    }
    Cursor& preparePositional(const QString& sql, bool translated, std::span<const Value> values) {
        const Prepared& p = prepared(sql, translated);
        if (values.size() != p.params.size())
            throw DbError(
                DbError::Code::Syntax,
                QStringLiteral("语句有 %1 个参数，给出了 %2 个值").arg(p.params.size()).arg(values.size()));
        Cursor& c = run(p, std::vector<Value>(values.begin(), values.end()));
        followNumbering(p);
        return c;
    }
    void release(Cursor& cursor) noexcept override {
        auto* c = static_cast<ServerCursor*>(&cursor);
        if (c == m_streaming) { // rows not read are taken off the connection and dropped
            c->discard();
            m_streaming = nullptr;
        }
        for (auto it = m_cursors.begin(); it != m_cursors.end(); ++it)
            if (it->get() == c) {
                m_cursors.erase(it);
                return;
            }
    }
    int changes() override { return m_changes; }
    std::int64_t lastInsertId() override {
        // The value the last insert drew from an identity column in this session; 0 when none
        // did. Asked under a savepoint inside a transaction: the server's refusal would abort it.
        settle();
        const bool inside = transactionAlive();
        if (inside) command("SAVEPOINT zeph_lastval");
        PGresult* r = PQexec(m_conn, "select lastval()");
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        const std::int64_t id = ok ? std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10) : 0;
        PQclear(r);
        if (inside) command(ok ? "RELEASE zeph_lastval" : "ROLLBACK TO zeph_lastval");
        return id;
    }
    bool onlyReads(const QString& sqlText) override {
        // Only a SELECT, VALUES, TABLE or WITH can be a read. Whether it is, the server judges
        // from the statement, before anything runs: it declares no cursor over one that writes
        // (a WITH holding an INSERT, UPDATE or DELETE; a SELECT INTO, which makes a table).
        bool query = false;
        for (const sql::Token& k : sql::tokenize(sqlText))
            if (k.kind != sql::Token::Space && k.kind != sql::Token::Comment) {
                query = k.is("select") || k.is("values") || k.is("table") || k.is("with");
                break;
            }
        if (!query) return false;
        Prepared numbered;
        const QString text = numberParameters(sql::translate(sqlText, writer()), numbered);
        settle();
        if (!m_conn) open();
        // The cursor is only declared, never read, and goes with the savepoint or transaction.
        const bool inside = transactionAlive();
        command(inside ? "SAVEPOINT zeph_reads" : "BEGIN");
        const std::vector<const char*> unbound(numbered.params.size(), nullptr);
        PGresult* r =
            PQexecParams(m_conn, ("DECLARE zeph_reads NO SCROLL CURSOR FOR " + text).toUtf8().constData(),
                         int(unbound.size()), nullptr, unbound.data(), nullptr, nullptr, 0);
        const bool declared = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        command(inside ? "ROLLBACK TO zeph_reads" : "ROLLBACK");
        if (inside) command("RELEASE zeph_reads");
        if (declared) return true;
        // Not a read, or no statement at all: one the server cannot prepare says why.
        prepared(sqlText, false);
        return false;
    }

    void begin(bool) override {
        m_keyColumns.clear();
        m_orderColumns.clear();
        command("BEGIN");
        m_inTransaction = true;
    }
    void commit() override {
        // Committed or not, the transaction is over once the server has answered.
        settle();
        m_inTransaction = false;
        // A COMMIT of a transaction the server has aborted answers ROLLBACK, not an error.
        PGresult* r = PQexec(m_conn, "COMMIT");
        auto clear = qScopeGuard([&] { PQclear(r); });
        if (PQresultStatus(r) != PGRES_COMMAND_OK) throw resultError(r, m_conn);
        if (std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0)
            throw DbError(
                DbError::Code::Generic,
                QStringLiteral("数据库已撤销这次操作的全部修改（之前的错误使事务中止），没有保存任何内容。"));
    }
    void rollback() override {
        m_inTransaction = false;
        // A lost connection took its transaction with it: the server has undone it.
        if (!m_conn || connectionLost(m_conn)) return;
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) command("ROLLBACK");
    }
    bool transactionAlive() override {
        if (m_streaming && !m_inTransaction) return false; // a read outside a transaction
        const auto s = m_conn ? PQtransactionStatus(m_conn) : PQTRANS_UNKNOWN;
        return s == PQTRANS_INTRANS || s == PQTRANS_ACTIVE;
    }
    // A connection the server dropped (restarted, lost on the network) is opened anew before the
    // next transaction: the program goes on once the server is back.
    bool replaced() override { return connectionLost(m_conn); }
    void lockName(const QString& name) override {
        Cursor& c = prepare(QStringLiteral("select pg_advisory_xact_lock(hashtext(:n))"), true,
                            Params{{QStringLiteral("n"), name}});
        release(c);
    }

    QStringList tableNames() override {
        QStringList r;
        Cursor& c = prepare(QStringLiteral("select relname from pg_class where relkind='r' and "
                                           "relnamespace=(select oid from pg_namespace where "
                                           "nspname=current_schema()) and relname<>'_zeph_meta' "
                                           "order by relname"),
                            true, Params{});
        auto give = qScopeGuard([&] { release(c); });
        while (c.next())
            r << QString::fromUtf8(c.text(0));
        return r;
    }
    bool tableExists(const QString& name) override {
        Cursor& c = prepare(QStringLiteral("select 1 from pg_class where relkind='r' and "
                                           "relnamespace=(select oid from pg_namespace where "
                                           "nspname=current_schema()) and lower(relname)=lower(:n)"),
                            true, Params{{QStringLiteral("n"), name}});
        auto give = qScopeGuard([&] { release(c); });
        return c.next();
    }
    QString keyColumn(const QString& table) override {
        // Asked for every table of every dataset a run opens: kept until the tables may have
        // changed (a statement that makes, drops or alters one; a new run; a new session).
        const QString name = table.toLower();
        if (auto found = m_keyColumns.find(name); found != m_keyColumns.end()) return found->second;
        // The primary key of one column, else a unique index of one column.
        Cursor& c =
            prepare(QStringLiteral(
                        "select a.attname from pg_index i join pg_class t on t.oid=i.indrelid "
                        "join pg_attribute a on a.attrelid=t.oid and a.attnum=i.indkey[0] "
                        "where lower(t.relname)=lower(:t) and t.relnamespace=(select oid from pg_namespace "
                        "where nspname=current_schema()) "
                        "and i.indisunique and i.indnatts=1 and a.attname<>'zeph_row' "
                        "order by i.indisprimary desc, a.attnum limit 1"),
                    true, Params{{QStringLiteral("t"), table}});
        auto give = qScopeGuard([&] { release(c); });
        const QString key = c.next() ? QString::fromUtf8(c.text(0)) : QString();
        m_keyColumns[name] = key;
        return key;
    }

    QString orderColumn(const QString& table) override {
        const QString name = table.toLower();
        if (auto found = m_orderColumns.find(name); found != m_orderColumns.end()) return found->second;
        // The identity key, else the hidden row column.
        Cursor& c = prepare(QStringLiteral("select a.attname from pg_attribute a join pg_class t on "
                                           "t.oid=a.attrelid where lower(t.relname)=lower(:t) and "
                                           "t.relnamespace=(select oid from pg_namespace where "
                                           "nspname=current_schema()) and a.attnum>0 and not "
                                           "a.attisdropped and a.attidentity<>'' "
                                           "order by a.attname='zeph_row', a.attnum limit 1"),
                            true, Params{{QStringLiteral("t"), table}});
        auto give = qScopeGuard([&] { release(c); });
        const QString column = c.next() ? QString::fromUtf8(c.text(0)) : QString();
        m_orderColumns[name] = column;
        return column;
    }
    QStringList upgradeTables() override {
        // Tables made before the row column came with every table: old rows are numbered as the
        // server holds them, new ones after them as they are made.
        QStringList tables;
        {
            Cursor& c = prepare(QStringLiteral("select t.relname from pg_class t where t.relkind='r' and "
                                               "t.relnamespace=(select oid from pg_namespace where "
                                               "nspname=current_schema()) and t.relname<>'_zeph_meta' "
                                               "and not exists (select 1 from pg_attribute a where "
                                               "a.attrelid=t.oid and a.attnum>0 and not a.attisdropped "
                                               "and a.attidentity<>'') order by t.relname"),
                                true, Params{});
            auto give = qScopeGuard([&] { release(c); });
            while (c.next())
                tables << QString::fromUtf8(c.text(0));
        }
        for (const QString& table : tables) {
            // Statements prepared before read the table as it was.
            m_prepared.clear();
            command("DEALLOCATE ALL");
            command(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                        .arg(sql::quoteIdent(table), kRowColumnDef)
                        .toUtf8()
                        .constData());
            m_keyColumns.clear();
            m_orderColumns.clear();
            m_origins.clear();
        }
        return tables;
    }

    TableDef tableDefinition(const QString& table) override {
        TableDef def;
        def.name = table;
        {
            Cursor& c = prepare(
                QStringLiteral(
                    "select a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
                    "a.attidentity <> '', (select substring(k.conname from '[0-9]+$') from "
                    "pg_constraint k where k.conrelid=t.oid and k.conname ilike '长度:' || "
                    "a.attname || ':%' limit 1) from pg_attribute a join pg_class t on t.oid=a.attrelid "
                    "where lower(t.relname)=lower(:t) and t.relnamespace=(select oid from "
                    "pg_namespace where nspname=current_schema()) and a.attnum>0 and not "
                    "a.attisdropped and a.attname<>'zeph_row' order by a.attnum"),
                true, Params{{QStringLiteral("t"), table}});
            auto give = qScopeGuard([&] { release(c); });
            static const QRegularExpression sized(QStringLiteral("^character varying\\((\\d+)\\)$"));
            while (c.next()) {
                TableColumnDef col;
                col.name = QString::fromUtf8(c.text(0));
                const QString type = QString::fromUtf8(c.text(1));
                col.notNull = QString::fromUtf8(c.text(2)) == QLatin1String("t");
                if (QString::fromUtf8(c.text(3)) == QLatin1String("t")) {
                    col.type = QStringLiteral("COUNTER");
                    col.notNull = false;
                } else if (const auto m = sized.match(type); m.hasMatch()) {
                    col.type = QStringLiteral("String(%1)").arg(m.captured(1));
                } else if (type == QLatin1String("text") || type == QLatin1String("citext")) {
                    const int size = c.kind(4) == CellKind::Null ? 0 : QString::fromUtf8(c.text(4)).toInt();
                    col.type = size > 0 ? QStringLiteral("String(%1)").arg(size) : QStringLiteral("Text");
                } else if (type == QLatin1String("smallint")) {
                    col.type = QStringLiteral("SMALLINT");
                } else if (type == QLatin1String("integer") || type == QLatin1String("bigint")) {
                    col.type = QStringLiteral("Long");
                } else if (type.startsWith(QLatin1String("numeric"))) {
                    col.type = QStringLiteral("money");
                } else if (type.startsWith(QLatin1String("timestamp")) || type == QLatin1String("date")) {
                    col.type = QStringLiteral("Date");
                } else if (type == QLatin1String("double precision") || type == QLatin1String("real")) {
                    col.type = QStringLiteral("Double");
                } else {
                    col.type = type;
                }
                def.columns.push_back(std::move(col));
            }
        }
        if (def.columns.empty())
            throw DbError(DbError::Code::NotFound, QStringLiteral("表“%1”不存在。").arg(table));
        Cursor& c = prepare(
            QStringLiteral("select i.relname, x.indisunique, a.attname from pg_index x "
                           "join pg_class i on i.oid=x.indexrelid join pg_class t on t.oid=x.indrelid "
                           "cross join generate_subscripts(x.indkey, 1) k(n) "
                           "join pg_attribute a on a.attrelid=t.oid and a.attnum=x.indkey[k.n] "
                           "where lower(t.relname)=lower(:t) and t.relnamespace=(select oid from "
                           "pg_namespace where nspname=current_schema()) and not x.indisprimary "
                           "and not exists (select 1 from pg_attribute h where h.attrelid=t.oid and "
                           "h.attname='zeph_row' and h.attnum=any(x.indkey)) "
                           "and i.relam=(select oid from pg_am where amname='btree') "
                           "order by i.relname, k.n"),
            true, Params{{QStringLiteral("t"), table}});
        auto give = qScopeGuard([&] { release(c); });
        const QString prefix = table + QLatin1Char('.');
        while (c.next()) {
            QString name = QString::fromUtf8(c.text(0));
            if (name.startsWith(prefix, Qt::CaseInsensitive)) name = name.mid(prefix.size());
            if (def.indexes.empty() || def.indexes.back().name != name)
                def.indexes.push_back({name, QString::fromUtf8(c.text(1)) == QLatin1String("t"), {}});
            def.indexes.back().columns << QString::fromUtf8(c.text(2));
        }
        return def;
    }
    // Substring search through pg_trgm: a GIN trigram index on each searched column, which the
    // server keeps current itself.
    QStringList substringIndexColumns(const QString& table) override {
        Cursor& c = prepare(
            QStringLiteral("select a.attname from pg_index x join pg_class t on t.oid=x.indrelid "
                           "join pg_opclass o on o.oid=x.indclass[0] "
                           "join pg_attribute a on a.attrelid=t.oid and a.attnum=x.indkey[0] "
                           "where lower(t.relname)=lower(:t) and t.relnamespace=(select oid from "
                           "pg_namespace where nspname=current_schema()) and x.indnatts=1 and "
                           "o.opcname='gin_trgm_ops' order by a.attnum"),
            true, Params{{QStringLiteral("t"), table}});
        auto give = qScopeGuard([&] { release(c); });
        QStringList cols;
        while (c.next())
            cols << QString::fromUtf8(c.text(0));
        return cols;
    }
    QString addSubstringIndex(const QString& table, const QStringList& columns,
                              const std::function<void(qint64, qint64)>& progress) override {
        const auto run = [&](const QString& text) {
            Cursor& c = prepare(text, true, Params{});
            auto give = qScopeGuard([&] { release(c); });
            while (c.next()) {
            }
        };
        // Two programs starting at once take turns: the second finds the indexes made.
        lockName(QStringLiteral("substring index ") + table);
        try {
            run(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
        } catch (const DbError& e) {
            return QStringLiteral("数据库服务器上不能建立 pg_trgm 扩展，快速查询不用索引（较慢）：") + e.message();
        }
        const QStringList have = substringIndexColumns(table);
        QStringList missing;
        for (const QString& c : columns)
            if (!have.contains(c, Qt::CaseInsensitive)) missing << c;
        qint64 done = 0;
        if (progress) progress(0, missing.size());
        for (const QString& c : missing) {
            run(QStringLiteral("CREATE INDEX %1 ON %2 USING gin (%3 gin_trgm_ops)")
                    .arg(sql::quoteIdent(table + QStringLiteral("_trgm_") + c), sql::nameInStatement(table),
                         sql::nameInStatement(c)));
            if (progress) progress(++done, missing.size());
        }
        // pg_trgm takes only the letters and digits of the database's character classes into its
        // trigrams: under the C classes those are ASCII alone, and a Chinese text is searched
        // without the index.
        if (missing.isEmpty()) return {};
        Cursor& c = prepare(QStringLiteral("select datctype from pg_database where datname=current_database()"),
                            true, Params{});
        auto give = qScopeGuard([&] { release(c); });
        const QString ctype = c.next() ? QString::fromUtf8(c.text(0)) : QString();
        if (ctype == QLatin1String("C") || ctype == QLatin1String("POSIX"))
            return QStringLiteral("数据库的字符分类（LC_CTYPE）为 %1：快速查询中的中文文字不能使用 pg_trgm "
                                  "索引（较慢）；以 UTF-8 的字符分类（如 C.UTF-8）建立的数据库没有这个限制。")
                .arg(ctype);
        return {};
    }
    std::optional<QString> substringCondition(const QString& table, const QString&,
                                              const std::vector<SubstringTerm>& terms, Params& params) override {
        if (terms.empty()) return std::nullopt;
        const QStringList covered = substringIndexColumns(table);
        QStringList parts;
        for (const SubstringTerm& term : terms) {
            // A text shorter than a trigram gives the index nothing to look up.
            if (term.text.toUcs4().size() < 3 || !covered.contains(term.column, Qt::CaseInsensitive))
                return std::nullopt;
            // The index serves text's ILIKE (ASCII letters alike, as the column's own LIKE); the
            // column's LIKE itself stays after this and decides.
            QString pattern;
            for (const QChar ch : term.text) {
                if (ch == u'%' || ch == u'_' || ch == u'\\') pattern += u'\\';
                pattern += ch;
            }
            const QString name = QStringLiteral("f__%1").arg(params.size());
            params.push_back({name, Value(u'%' + pattern + u'%')});
            parts << QStringLiteral("CAST(%1 AS text) ILIKE :%2 ESCAPE '\\'").arg(term.columnSql, name);
        }
        return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    void setBusyTimeout(int ms) override {
        m_s.busyMs = ms;
        if (m_conn) command(QStringLiteral("SET lock_timeout = %1").arg(ms).toUtf8().constData());
    }
    void setSizeLimit(int) override {}

    void compact() override { refuseFileWork(); }
    bool worthCompacting() override { return false; }
    void copyInto(const QString&) override { refuseFileWork(); }
    QString checkIntegrity(bool) override {
        refuseFileWork();
        return {};
    }

private:
    [[noreturn]] static void refuseFileWork() {
        throw DbError(DbError::Code::Generic,
                      QStringLiteral("数据库服务器上的数据不是一个文件，这项操作不适用。"));
    }
    // Inside a transaction a failed statement would abort the whole transaction on the server,
    // where on the file database only that statement fails and the work goes on (a probe of a
    // table that is not there, a row refused by a key, one row of a bulk run). So each statement
    // in a transaction runs under a savepoint of its own, given back when it succeeds and rolled
    // back to when it fails: the transaction stays usable, as on the file. The transaction's own
    // statements (savepoints, commit, rollback) run as they are.
    template <class Work> Cursor& guarded(const QString& sqlText, Work work) {
        // A dropped connection outside a transaction is opened anew; inside one, the statement
        // fails and the run is undone (its transaction is gone with the connection).
        if (m_conn && !m_inTransaction && connectionLost(m_conn)) close();
        if (!m_conn) open();
        if (PQtransactionStatus(m_conn) == PQTRANS_IDLE && !m_inTransaction && safeToRepeat(sqlText)) {
            // A session the server ended while it was idle (a restart, a restore) is only found
            // out by the next statement. A read, or the start of a run, is simply sent again on
            // a new session: nothing of it can have happened. A write is not repeated, as it
            // may have been done before the connection broke.
            try {
                return work();
            } catch (const DbError&) {
                if (!m_conn || !connectionLost(m_conn)) throw;
            }
            close();
            open();
            return work();
        }
        if (PQtransactionStatus(m_conn) != PQTRANS_INTRANS || controlsTransaction(sqlText)) return work();
        command("SAVEPOINT zeph_statement");
        try {
            Cursor& c = work();
            command("RELEASE SAVEPOINT zeph_statement");
            return c;
        } catch (...) {
            if (m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
                // Lost with the connection, the rollback fails too: the first error is the one
                // to report, and the connection's loss ends the transaction anyway.
                PGresult* r = PQexec(m_conn, "ROLLBACK TO SAVEPOINT zeph_statement; "
                                             "RELEASE SAVEPOINT zeph_statement");
                PQclear(r);
            }
            throw;
        }
    }
    static bool safeToRepeat(const QString& sqlText) {
        return startsWithWord(sqlText, {"select", "begin", "start"});
    }
    static bool controlsTransaction(const QString& sqlText) {
        return startsWithWord(sqlText,
                              {"savepoint", "release", "rollback", "commit", "begin", "start", "end"});
    }
    static bool startsWithWord(const QString& sqlText, std::initializer_list<const char*> words) {
        qsizetype i = 0;
        while (i < sqlText.size() && sqlText[i].isSpace())
            ++i;
        qsizetype j = i;
        while (j < sqlText.size() && sqlText[j].isLetter())
            ++j;
        const QStringView word = QStringView(sqlText).mid(i, j - i);
        for (const char* w : words)
            if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    void command(const char* sqlText) {
        settle();
        PGresult* r = PQexec(m_conn, sqlText);
        auto clear = qScopeGuard([&] { PQclear(r); });
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            throw resultError(r, m_conn);
    }
    const Prepared& prepared(const QString& sqlText, bool translated);
    Cursor& run(const Prepared& p, const std::vector<Value>& values);
    // Base table and column of a result column, by the table's OID and the column's number.
    ColumnInfo describe(const PGresult* r, int i);
    // The columns a read shows (all but the hidden row column), with where each is in the result.
    void describeAll(const PGresult* r, std::vector<ColumnInfo>& columns, std::vector<int>& at);

    ServerSettings m_s;
    Capabilities m_caps;
    PGconn* m_conn = nullptr;
    int m_changes = 0;
    int m_nextName = 0;
    std::unordered_map<QString, Prepared, std::hash<QString>> m_prepared;
    std::vector<std::unique_ptr<ServerCursor>> m_cursors;
    // The cursor whose rows are still coming over the connection, if any: no other statement can
    // be sent until they are taken off it.
    ServerCursor* m_streaming = nullptr;
    std::unordered_map<QString, QString, std::hash<QString>> m_keyColumns; // lower-case table -> key
    std::unordered_map<QString, QString, std::hash<QString>> m_orderColumns;
    void settle() {
        if (m_streaming) m_streaming->settle();
        m_streaming = nullptr;
    }
    struct Origin {
        QString table;
        QString column;
        bool identity = false;
        int size = 0;    // a text's length limit (its check), 0 for none
        QString spelled; // the name as the program wrote it, when the server keeps it otherwise
    };
    Oid m_citext = InvalidOid;
    bool m_inTransaction = false;
    std::map<std::pair<Oid, int>, Origin> m_origins;
};

void ServerEngine::open() {
    if (m_conn) return;
    m_conn = connect(m_s);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const DbError e = connectError(m_s, m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw e;
    }
    try {
        if (PQserverVersion(m_conn) < 120000)
            throw DbError(DbError::Code::NotADatabase,
                          QStringLiteral("数据库服务器的版本太旧（%1），至少需要 PostgreSQL 12。")
                              .arg(QString::fromLatin1(PQparameterStatus(m_conn, "server_version"))));
        command("SET client_encoding = 'UTF8'");
        command(QStringLiteral("SET lock_timeout = %1").arg(m_s.busyMs).toUtf8().constData());
        PGresult* r = PQexec(m_conn, "select value from _zeph_meta where key='schema'");
        const bool ours = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        PQclear(r);
        r = PQexec(m_conn, "select oid from pg_type where typname='citext' and "
                           "typnamespace=(select extnamespace from pg_extension where extname='citext')");
        m_citext = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                       ? Oid(std::strtoul(PQgetvalue(r, 0, 0), nullptr, 10))
                       : InvalidOid;
        PQclear(r);
        if (!ours)
            throw DbError(DbError::Code::NotADatabase,
                          QStringLiteral("数据库服务器上的这个数据库不是本系统的数据库（%1）。")
                              .arg(DescribeServer(m_s.conninfo)));
    } catch (...) {
        PQfinish(m_conn);
        m_conn = nullptr;
        throw;
    }
}

const Prepared& ServerEngine::prepared(const QString& sqlText, bool translated) {
    settle();
    if (!m_conn) open();
    const QString key = translated ? QChar(0x1) + sqlText : sqlText;
    auto found = m_prepared.find(key);
    if (found != m_prepared.end()) return found->second;
    Prepared p;
    QString text = numberParameters(translated ? sqlText : sql::translate(sqlText, writer()), p);
    p.name = QByteArray("zeph") + QByteArray::number(++m_nextName);
    static const QRegularExpression made(QStringLiteral("^\\s*create\\s+table\\s+(\"[^\"]+\"|[^\\s(]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = made.match(text);
    if (m.hasMatch() && text.contains(QLatin1String("AS IDENTITY"))) p.numberedTable = sql::unquote(m.captured(1));
    if (m.hasMatch() && p.numberedTable.isEmpty()) text = withRowColumn(text);
    if (!translated) p.spelled = spelledColumns(sqlText);
    p.reads = startsWithWord(text, {"select"});
    p.changesTables = startsWithWord(text, {"create", "drop", "alter"});
    PGresult* r =
        PQprepare(m_conn, p.name.constData(), text.toUtf8().constData(), int(p.params.size()), nullptr);
    auto clear = qScopeGuard([&] { PQclear(r); });
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw resultError(r, m_conn);
    return m_prepared.emplace(key, std::move(p)).first->second;
}

Cursor& ServerEngine::run(const Prepared& p, const std::vector<Value>& values) {
    if (p.changesTables) {
        m_keyColumns.clear();
        m_orderColumns.clear();
    }
    std::vector<QByteArray> texts(values.size());
    std::vector<const char*> ptrs(values.size(), nullptr);
    for (size_t i = 0; i < values.size(); ++i)
        if (valueText(values[i], texts[i])) ptrs[i] = texts[i].constData();
    // A read outside a transaction is streamed: its rows are read as the server sends them, the
    // server making the later rows meanwhile. (Inside a transaction each statement's savepoint
    // is given back after it, which needs the connection at once.)
    if (p.reads && !m_inTransaction && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        if (!p.described) {
            PGresult* d = PQdescribePrepared(m_conn, p.name.constData());
            auto clear = qScopeGuard([&] { PQclear(d); });
            if (PQresultStatus(d) != PGRES_COMMAND_OK) throw resultError(d, m_conn);
            p.columns.clear();
            p.at.clear();
            describeAll(d, p.columns, p.at);
            p.described = true;
        }
        if (!PQsendQueryPrepared(m_conn, p.name.constData(), int(values.size()), ptrs.data(), nullptr,
                                 nullptr, 0))
            throw resultError(nullptr, m_conn);
        auto cursor = std::make_unique<ServerCursor>();
        cursor->streamed = true;
        cursor->columns = p.columns;
        cursor->at = p.at;
        cursor->stream = m_conn;
        if (!PQsetSingleRowMode(m_conn)) {
            cursor->discard(); // the connection freed of a statement that cannot be read row by row
            throw DbError(DbError::Code::Generic,
                          QStringLiteral("数据库服务器不接受逐行读取：") + serverText(m_conn));
        }
        // The first row is waited for here, so a statement the server refuses fails where it is
        // run, as a statement read whole does.
        if (PGresult* first = cursor->take()) cursor->pending.push_back(first);
        if (cursor->failure) throw *cursor->failure;
        m_changes = 0;
        if (cursor->stream) m_streaming = cursor.get();
        m_cursors.push_back(std::move(cursor));
        return *m_cursors.back();
    }
    PGresult* r =
        PQexecPrepared(m_conn, p.name.constData(), int(values.size()), ptrs.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const DbError e = resultError(r, m_conn);
        PQclear(r);
        throw e;
    }
    const char* tuples = PQcmdTuples(r);
    m_changes = tuples && *tuples ? std::atoi(tuples) : 0;
    auto cursor = std::make_unique<ServerCursor>();
    cursor->result = r;
    describeAll(r, cursor->columns, cursor->at);
    m_cursors.push_back(std::move(cursor));
    return *m_cursors.back();
}

void ServerEngine::describeAll(const PGresult* r, std::vector<ColumnInfo>& columns, std::vector<int>& at) {
    for (int i = 0; i < PQnfields(r); ++i) {
        if (std::strcmp(PQfname(r, i), kRowColumn) == 0) continue;
        columns.push_back(describe(r, i));
        at.push_back(i);
    }
}

ColumnInfo ServerEngine::describe(const PGresult* r, int i) {
    ColumnInfo c;
    c.name = QString::fromUtf8(PQfname(r, i));
    const int mod = PQfmod(r, i);
    switch (PQftype(r, i)) {
    case kInt2:
        c.type = FieldType::Short;
        break;
    case kInt4:
    case kInt8:
        c.type = FieldType::Long;
        break;
    case kFloat4:
    case kFloat8:
        c.type = FieldType::Float;
        break;
    case kNumeric:
        c.type = FieldType::Money;
        break;
    case kDate:
    case kTimestamp:
        c.type = FieldType::Date;
        break;
    case kVarchar:
        c.type = FieldType::Text;
        c.size = mod > 4 ? mod - 4 : 0;
        break;
    case kText:
        c.type = FieldType::Text;
        break;
    default:
        if (PQftype(r, i) == m_citext) c.type = FieldType::Text;
        break;
    }
    const Oid table = PQftable(r, i);
    const int col = PQftablecol(r, i);
    if (table == InvalidOid || col <= 0) return c;
    auto found = m_origins.find({table, col});
    if (found == m_origins.end()) {
        const QByteArray t = QByteArray::number(table), n = QByteArray::number(col);
        const char* args[] = {t.constData(), n.constData()};
        PGresult* q = PQexecParams(
            m_conn,
            "select c.relname, a.attname, a.attidentity <> '', (select substring(k.conname from "
            "'[0-9]+$') from pg_constraint k where k.conrelid=c.oid and k.conname ilike "
            "'长度:' || a.attname || ':%' limit 1), col_description(c.oid, a.attnum) from pg_class c "
            "join pg_attribute a "
            "on a.attrelid=c.oid where c.oid=$1::oid and a.attnum=$2::int",
            2, nullptr, args, nullptr, nullptr, 0);
        Origin o;
        if (PQresultStatus(q) == PGRES_TUPLES_OK && PQntuples(q) == 1) {
            o.table = QString::fromUtf8(PQgetvalue(q, 0, 0));
            o.column = QString::fromUtf8(PQgetvalue(q, 0, 1));
            o.identity = PQgetvalue(q, 0, 2)[0] == 't';
            o.size = std::atoi(PQgetvalue(q, 0, 3));
            // The comment holds the name as written when the server folded it to lower case.
            const QString spelled = QString::fromUtf8(PQgetvalue(q, 0, 4));
            if (spelled.compare(o.column, Qt::CaseInsensitive) == 0 && spelled != o.column)
                o.spelled = spelled;
        }
        PQclear(q);
        found = m_origins.emplace(std::make_pair(table, col), o).first;
    }
    c.table = found->second.table;
    c.column = found->second.column;
    // A result column named as its base column is named as the program wrote it ("ID", not "id").
    if (!found->second.spelled.isEmpty() && c.name == c.column) c.name = found->second.spelled;
    if (found->second.identity) c.type = FieldType::Counter;
    if (c.type == FieldType::Text && c.size == 0) c.size = found->second.size;
    return c;
}

} // namespace

std::unique_ptr<Engine> MakeServerEngine(const ServerSettings& settings) {
    return std::make_unique<ServerEngine>(settings);
}

const sql::SqlWriter& ServerWriter() {
    static const ServerWriterImpl writer;
    return writer;
}

QString DescribeServer(const QString& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return QStringLiteral("连接设置有误");
    }
    QString host, port, db;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const QString v = QString::fromUtf8(o->val);
        if (!std::strcmp(o->keyword, "host") || (!std::strcmp(o->keyword, "hostaddr") && host.isEmpty()))
            host = v;
        else if (!std::strcmp(o->keyword, "port"))
            port = v;
        else if (!std::strcmp(o->keyword, "dbname"))
            db = v;
    }
    PQconninfoFree(options);
    if (host.isEmpty()) host = QStringLiteral("localhost");
    return host + (port.isEmpty() ? QString() : QLatin1Char(':') + port) + QLatin1Char('/') + db;
}

void CreateServerDatabase(const ServerSettings& settings) {
    PGconn* conn = connect(settings);
    auto finish = qScopeGuard([&] { PQfinish(conn); });
    if (PQstatus(conn) != CONNECTION_OK) throw connectError(settings, conn);
    // Empty: no table at all, or only the meta table of a build that never finished (killed
    // before its transaction committed), which is taken away and begun again.
    PGresult* r = PQexec(conn, "select count(*) filter (where relname <> '_zeph_meta'), "
                               "count(*) filter (where relname = '_zeph_meta') from pg_class "
                               "where relkind='r' and relnamespace=current_schema()::regnamespace");
    bool empty = PQresultStatus(r) == PGRES_TUPLES_OK && std::strcmp(PQgetvalue(r, 0, 0), "0") == 0;
    const bool hasMeta = empty && std::strcmp(PQgetvalue(r, 0, 1), "0") != 0;
    PQclear(r);
    if (hasMeta) {
        r = PQexec(conn, "select value from _zeph_meta where key='schema'");
        empty = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                std::strcmp(PQgetvalue(r, 0, 0), "building") == 0;
        PQclear(r);
    }
    if (!empty)
        throw DbError(DbError::Code::Generic,
                      QStringLiteral("数据库服务器上的这个数据库不是空的，不会在其中建立本系统的表（%1）。")
                          .arg(DescribeServer(settings.conninfo)));
    // citext: the texts' case rules of the file database (a trusted extension: the database's
    // owner may add it, no superuser needed).
    // zeph_follow_keys: rows written with their own numbers in an auto-numbered key (a copy, a
    // restore, a row put back) move the numbering past them, as the file database's does, so the
    // next new row never draws a number already taken. Each such table calls it once per
    // statement (see ServerEngine::followNumbering).
    // The meta table says "building" until the build's own transaction marks it built
    // (ServerBuiltStatement), so a build killed half-way leaves a database the next one takes as
    // empty, and a restore refuses as not ours.
    r = PQexec(conn, "BEGIN; CREATE EXTENSION IF NOT EXISTS citext;"
                     "DROP TABLE IF EXISTS _zeph_meta;"
                     "CREATE TABLE _zeph_meta (key text PRIMARY KEY, value text);"
                     "INSERT INTO _zeph_meta VALUES ('schema','building');"
                     "CREATE OR REPLACE FUNCTION zeph_follow_keys() RETURNS trigger LANGUAGE plpgsql AS $f$ "
                     "DECLARE m bigint; s text; BEGIN "
                     "EXECUTE format('select max(%I) from zeph_new', TG_ARGV[0]) INTO m; "
                     "s := pg_get_serial_sequence(quote_ident(TG_TABLE_NAME), TG_ARGV[0]); "
                     "IF m IS NOT NULL AND s IS NOT NULL AND "
                     "m > coalesce(pg_sequence_last_value(s::regclass), 0) THEN "
                     "PERFORM setval(s, m); END IF; RETURN NULL; END $f$;"
                     "COMMIT");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const DbError e = resultError(r, conn, QStringLiteral("建立数据库失败"));
    PQclear(r);
    if (!ok) throw e;
}

namespace {

// Takes the meta table of a database just made away again (nothing else of ours is in it then).
void removeServerMeta(const ServerSettings& settings) {
    PGconn* conn = connect(settings);
    auto finish = qScopeGuard([&] { PQfinish(conn); });
    if (PQstatus(conn) != CONNECTION_OK) throw connectError(settings, conn);
    PGresult* r = PQexec(conn, "DROP TABLE IF EXISTS _zeph_meta");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    const DbError e = resultError(r, conn);
    PQclear(r);
    if (!ok) throw e;
}

} // namespace

QString ServerBuiltStatement() {
    return QStringLiteral("update _zeph_meta set value='zeph' where key='schema'");
}

void BuildServerDatabase(const ServerSettings& settings, const std::function<void()>& build) {
    CreateServerDatabase(settings);
    try {
        build();
    } catch (...) {
        try {
            removeServerMeta(settings);
        } catch (const DbError&) {
            // The build's own failure is the one to report.
        }
        throw;
    }
}

} // namespace zeph
