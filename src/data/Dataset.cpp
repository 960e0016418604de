#include "data/Dataset.h"

#include "data/FilterExpr.h"
#include "data/SqlDialect.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace zeph {

struct Dataset::Source {
    QString table;
    QString ref;
    QString keyColumn; // empty: the row is named by its rowid
};

namespace {
constexpr int kPageRows = 200;  // rows read at once as the grid asks for them
constexpr size_t kPages = 24;   // pages kept: a few screens either side of several grids
constexpr int kFetchRows = 500; // rows read at once when every row is wanted
int g_windowThreshold = -1;     // -1: not yet read from the environment
// Lists shorter than this are read whole: their sorts, filters and quick filters run over rows in
// memory (100,000 rows of the widest list hold about 80 MB); longer ones are read as a window.
constexpr int kDefaultWindowThreshold = 200000;
constexpr int kProbeRows = 20000;      // rows read before a long list is counted
// Rows of a window's visible order read at once: several screens of several grids; the rest
// when something needs them.
constexpr int kDefaultFirstRows = 1000;
int g_windowFirstRows = kDefaultFirstRows;
thread_local bool t_readWhole = false; // a list counted shorter than the threshold is read again whole
} // namespace

struct Dataset::Window {
    struct Page {
        std::vector<std::uint32_t> rows; // storage rows, in the order of cells
        std::vector<Cell> cells;
        std::string arena;
        std::uint64_t used = 0;
    };
    std::vector<sql::FromTable> from;
    QString rowsSql;   // the query with its hidden key columns
    QString baseSql;   // the query as translated
    QString baseOrder; // the order of the rows without a sort of their own
    QString keyOrder;  // the same by the tables' keys, where the first cannot be said
    QStringList keys;  // the key of each table, as the query names it
    std::vector<Page> pages;
    std::unordered_map<std::uint32_t, std::uint32_t> at;     // storage row -> page << 16 | index
    std::unordered_map<std::uint32_t, std::uint32_t> pinned; // storage row -> pinned row
    std::vector<Cell> pinnedCells;
    std::uint64_t clock = 0;
    std::uint32_t lastRow = UINT32_MAX; // the row the last cell came from, and its cells
    const Cell* lastCells = nullptr;
    // Storage rows by their keys: open addressing over the keys' hash, each slot a storage row
    // + 1 (0 free). Rows are stored as reads meet them; an edited key rebuilds it.
    std::vector<std::uint32_t> slots;
    bool indexValid = true;

    // Puts a storage row whose keys hash to `hash` into the first free slot from there.
    void place(std::uint32_t sr, std::uint64_t hash) {
        const size_t mask = slots.size() - 1;
        size_t i = size_t(hash) & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = sr + 1;
    }
    // The keys of the visible order (its conditions and order) and their values, for reading the
    // rows after the first ones.
    QString visibleSql;
    Params visibleParams;

    // The select list of the keys of a row, each under a name of its own (a server shows a row
    // ID under no other).
    QString keyList() const {
        QStringList list;
        for (qsizetype n = 0; n < keys.size(); ++n)
            list << keys[n] + QStringLiteral(" AS \"__key%1\"").arg(n);
        return list.join(QLatin1Char(','));
    }
};

namespace {

int charCount(const QString& s) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

// The table the first column of a SELECT is read from, when the column names it ("t.c", "t.*").
QString leadingRef(const QString& select) {
    const std::vector<sql::Token> t = sql::tokenize(select);
    std::vector<const sql::Token*> sig;
    for (const sql::Token& k : t)
        if (k.kind != sql::Token::Space && k.kind != sql::Token::Comment) {
            sig.push_back(&k);
            if (sig.size() == 3) break;
        }
    if (sig.size() == 3 && sig[0]->is("select") &&
        (sig[1]->kind == sql::Token::Word || sig[1]->kind == sql::Token::Ident) &&
        sig[2]->text == QLatin1String("."))
        return sql::unquote(sig[1]->text);
    return {};
}

// Whether a SELECT decides its own order or count (ORDER BY, LIMIT, a locking clause at its top
// level): nothing may be added after it then.
bool endsItsOwnWay(const QString& select) {
    int depth = 0;
    for (const sql::Token& k : sql::tokenize(select)) {
        if (k.text == QLatin1String("("))
            ++depth;
        else if (k.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 &&
                 (k.is("order") || k.is("limit") || k.is("for") || k.is("offset") || k.is("fetch")))
            return true;
    }
    return false;
}

// The token index of a keyword of a SELECT outside any parentheses (its FROM, its WHERE), -1
// when it has none.
int topLevelWord(const std::vector<sql::Token>& t, const char* word) {
    int depth = 0;
    for (int i = 0; i < int(t.size()); ++i) {
        const sql::Token& k = t[size_t(i)];
        if (k.text == QLatin1String("("))
            ++depth;
        else if (k.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 && k.is(word))
            return i;
    }
    return -1;
}

// Whether the FROM of a SELECT has a RIGHT (or FULL) JOIN: the file database reads such a join
// whole for any condition on it, so a page of its rows would cost as much as every row.
bool joinsReadWhole(const QString& select) {
    const std::vector<sql::Token> t = sql::tokenize(select);
    const int from = topLevelWord(t, "from");
    if (from < 0) return false;
    for (int i = from + 1; i < int(t.size()); ++i) {
        const sql::Token& k = t[size_t(i)];
        if (k.is("where") || k.is("order") || k.is("group")) break;
        if (k.is("right") || k.is("full")) return true;
    }
    return false;
}

// A SELECT that ends in an ORDER BY of its own and nothing after it: the statement before it and
// the order's terms, each a column named (or numbered) with its direction. False for any other
// end, or for terms that are expressions.
struct OwnOrderTerm {
    QString column; // a name as written, "t.c", or a column's number
    bool qualified = false;
    QString direction; // "", " ASC" or " DESC"
};
bool splitOwnOrder(const QString& select, QString& body, std::vector<OwnOrderTerm>& terms) {
    const std::vector<sql::Token> t = sql::tokenize(select);
    const int order = topLevelWord(t, "order");
    if (order < 0) return false;
    for (const char* w : {"limit", "offset", "for", "fetch", "union", "except", "intersect"})
        if (topLevelWord(t, w) >= 0) return false;
    std::vector<const sql::Token*> sig;
    for (size_t i = size_t(order) + 1; i < t.size(); ++i)
        if (t[i].kind != sql::Token::Space && t[i].kind != sql::Token::Comment) sig.push_back(&t[i]);
    if (sig.empty() || !sig[0]->is("by")) return false;
    terms.clear();
    size_t i = 1;
    while (i < sig.size()) {
        OwnOrderTerm term;
        const sql::Token* a = sig[i];
        const bool name = a->kind == sql::Token::Word || a->kind == sql::Token::Ident;
        if (name && i + 2 < sig.size() && sig[i + 1]->text == QLatin1String(".") &&
            (sig[i + 2]->kind == sql::Token::Word || sig[i + 2]->kind == sql::Token::Ident)) {
            term.column = a->text + QLatin1Char('.') + sig[i + 2]->text;
            term.qualified = true;
            i += 3;
        } else if (name || a->kind == sql::Token::Number) {
            term.column = a->kind == sql::Token::Ident ? sql::unquote(a->text) : a->text;
            i += 1;
        } else {
            return false;
        }
        if (i < sig.size() && (sig[i]->is("asc") || sig[i]->is("desc"))) {
            term.direction = sig[i]->is("desc") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
            ++i;
        }
        terms.push_back(term);
        if (i == sig.size()) break;
        if (sig[i]->text != QLatin1String(",")) return false;
        ++i;
    }
    if (terms.empty()) return false;
    body.clear();
    for (int k = 0; k < order; ++k)
        body += t[size_t(k)].text;
    return true;
}

// A plain SELECT with its select list replaced.
QString withSelectList(const QString& select, const QString& list) {
    const std::vector<sql::Token> t = sql::tokenize(select);
    const int from = topLevelWord(t, "from");
    QString r = QStringLiteral("SELECT ") + list + QLatin1Char(' ');
    for (int i = from; i < int(t.size()); ++i)
        r += t[size_t(i)].text;
    return r;
}

// A plain SELECT (no GROUP BY, ORDER BY or LIMIT of its own) limited by one more condition.
QString withCondition(const QString& select, const QString& condition) {
    if (condition.isEmpty()) return select;
    const std::vector<sql::Token> t = sql::tokenize(select);
    const int where = topLevelWord(t, "where");
    if (where < 0) return select + QStringLiteral(" WHERE ") + condition;
    QString r;
    for (int i = 0; i <= where; ++i)
        r += t[size_t(i)].text;
    r += QStringLiteral(" (");
    for (int i = where + 1; i < int(t.size()); ++i)
        r += t[size_t(i)].text;
    return r + QStringLiteral(") AND (") + condition + QLatin1Char(')');
}

constexpr int kGenShift = 24;
constexpr std::uint32_t kRowMask = (1u << kGenShift) - 1;

} // namespace

Dataset::Dataset(Connection& connection, QObject* parent) : QObject(parent), m_conn(connection) {}

Dataset::~Dataset() = default;

int Dataset::windowThreshold() {
    if (g_windowThreshold < 0) {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("ZEPH_WINDOW_ROWS", &ok);
        g_windowThreshold = ok && n >= 0 ? n : kDefaultWindowThreshold;
    }
    return g_windowThreshold;
}

int Dataset::windowFirstRows() {
    return g_windowFirstRows;
}

void Dataset::setWindowFirstRows(int rows) {
    g_windowFirstRows = rows > 0 ? rows : kDefaultFirstRows;
}

void Dataset::setWindowThreshold(int rows) {
    g_windowThreshold = std::max(rows, 0);
}

void Dataset::setSql(const QString& sql) {
    if (isOpen()) close();
    m_sql = sql;
}

void Dataset::setParam(const QString& name, const Value& value) {
    QString n = name;
    if (n.startsWith(QLatin1Char(':'))) n.remove(0, 1);
    for (auto& p : m_params)
        if (p.name == n) {
            p.value = value;
            return;
        }
    m_params.push_back({n, value});
}

void Dataset::open() {
    if (isOpen()) close();
    readRows();
    m_state = State::Browse;
    rebuildVisible();
    setCurrent(m_visible.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_visible.empty();
    emitReset();
    Q_EMIT stateChanged();
}

void Dataset::close() {
    if (m_state == State::Inactive) return;
    m_state = State::Inactive;
    m_fields.clear();
    m_sources.clear();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_arena.clear();
    m_arena.shrink_to_fit();
    m_keys.clear();
    m_deleted.clear();
    m_visible.clear();
    m_posOf.clear();
    m_storageRows = 0;
    m_windowed = false;
    m_partial = false;
    m_renumbered.clear();
    m_win.reset();
    m_buffer.clear();
    m_modified.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    m_filter.reset();
    emitReset();
    Q_EMIT stateChanged();
}

void Dataset::readRows(std::uint32_t expectRows) {
    const QString translated = m_conn.translate(m_sql);
    const QString implicitRowId = m_conn.capabilities().implicitRowId;
    std::vector<sql::FromTable> from = sql::editableSources(translated);
    const bool askOrder = !m_conn.capabilities().insertOrder;
    for (auto& f : from) {
        f.keyColumn = identityColumn(f.table);
        if (askOrder) f.orderColumn = orderColumn(f.table);
    }
    // A table whose rows cannot be named (no key, and no row ID of the server's own) stays
    // read-only, and with it the whole result.
    if (implicitRowId.isEmpty() &&
        std::any_of(from.begin(), from.end(), [](const sql::FromTable& f) { return f.keyColumn.isEmpty(); }))
        from.clear();
    // A file database's write transaction holds the rows already: its reads stay as they are.
    const bool lockEach = m_lockRows && m_conn.capabilities().rowLocks == Capabilities::RowLocks::ForUpdate;
    const auto locked = [&](const QString& select) {
        if (!lockEach) return select;
        // The rows a run changes are those of the table its list is read from (its first
        // column's); tables joined to it for their values are not locked, and one on the outer
        // side of a join could not be.
        QStringList refs;
        const QString lead = leadingRef(translated);
        for (const auto& f : from)
            if (from.size() == 1 || f.ref.compare(lead, Qt::CaseInsensitive) == 0) refs << f.ref;
        return m_conn.engine().writer().lockedRead(select, refs);
    };
    // A list without an order of its own shows its rows in the order they were made, as the file
    // database reads them: on a server, by the column of each table that keeps that order (by
    // its key where the table keeps none).
    const auto ordered = [&](const QString& select) {
        if (!askOrder || from.empty() || endsItsOwnWay(select)) return select;
        QStringList keys;
        for (const auto& f : from) {
            const QString& column = !f.orderColumn.isEmpty() ? f.orderColumn : f.keyColumn;
            keys << (column.isEmpty() ? sql::quoteIdent(f.ref) + QLatin1Char('.') + implicitRowId
                                      : sql::nameInStatement(f.ref) + QLatin1Char('.') +
                                            sql::nameInStatement(column));
        }
        return select + QStringLiteral(" ORDER BY ") + keys.join(QLatin1Char(','));
    };
    // A list in an order of its own may be read as a window of that order: its length is counted
    // first, since its first rows cost the sorting of them all.
    // The list read again whole, as it is not to be windowed after all.
    const auto readWhole = [this](std::uint32_t expect) {
        const bool was = t_readWhole;
        t_readWhole = true;
        auto restore = qScopeGuard([was] { t_readWhole = was; });
        readRows(expect);
    };
    QString body;
    std::vector<OwnOrderTerm> ownOrder;
    const bool split = splitOwnOrder(translated, body, ownOrder);
    const QString& shape = split ? body : translated;
    // A list that may be long is asked for no more rows than the probe reads and one where the
    // rest would be made and sent for nothing when it turns out long.
    const int threshold = m_windowFrom > 0 && windowThreshold() > 0
                              ? std::min(m_windowFrom, windowThreshold())
                              : windowThreshold();
    bool mayWindow = threshold > 0 && !t_readWhole && !m_lockRows && !from.empty() && !endsItsOwnWay(shape) &&
                     !joinsReadWhole(shape);
    // The list's rows counted no further than the threshold: whether it is reached is all that
    // is asked.
    const auto countToThreshold = [&] {
        Connection::Query count = m_conn.queryNative(QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT %2) AS counted__")
                                                         .arg(withSelectList(shape, QStringLiteral("1")))
                                                         .arg(threshold),
                                                     m_params);
        return count->next() ? count->integer(0) : std::int64_t(0);
    };
    bool countedLong = false;
    if (mayWindow && split) {
        // The highest row number of the table it lists bounds that table's rows: a list of a table
        // that never held the threshold's rows is read whole without a count.
        const sql::FromTable& lead = from.front();
        const QString numbered = m_conn.capabilities().insertOrder ? implicitRowId : lead.orderColumn;
        if (!numbered.isEmpty()) {
            Connection::Query highest =
                m_conn.queryNative(QStringLiteral("SELECT MAX(%1) FROM %2")
                                       .arg(sql::nameInStatement(numbered), sql::nameInStatement(lead.table)));
            mayWindow = highest->next() && highest->kind(0) == CellKind::Integer && highest->integer(0) >= threshold;
        }
    }
    if (mayWindow && split) {
        const std::int64_t counted = countToThreshold();
        countedLong = counted >= threshold;
        mayWindow = countedLong;
        if (!countedLong) expectRows = std::uint32_t(std::max<std::int64_t>(counted, 0));
    }
    // Past a probe of rows the list's length is counted: reading on to the threshold would cost
    // as much as the window saves.
    const std::uint32_t probe = std::uint32_t(std::min(threshold, kProbeRows));
    bool limited = mayWindow && m_conn.capabilities().rowsSentAhead;
    const auto probed = [&](const QString& select) {
        return limited ? select + QStringLiteral(" LIMIT %1").arg(qint64(probe) + 1) : select;
    };
    std::optional<Connection::Query> query;
    try {
        // Counted long, only its columns are asked for here: the window reads its rows.
        query.emplace(m_conn.queryNative(
            countedLong ? sql::withRowids(body, from, implicitRowId) + QStringLiteral(" LIMIT 0")
                        : locked(probed(ordered(sql::withRowids(translated, from, implicitRowId)))),
            m_params));
    } catch (const DbError& e) {
        // Rows locked by another workstation past the timeout are no rows that cannot be named:
        // read again without their lock, a run would go on and its changes of them be lost.
        if (from.empty() || e.code() == DbError::Code::Busy) throw;
        // Rows that cannot be named stay read-only; the query itself must still run.
        from.clear();
        limited = false;
        mayWindow = false;
        if (countedLong) {
            readWhole(0);
            return;
        }
        query.emplace(m_conn.queryNative(locked(translated), m_params));
    }
    Cursor& st = **query;

    const int total = st.columnCount();
    const int hidden = int(from.size());
    const int nf = total - hidden;
    std::vector<FieldInfo> fields(size_t(std::max(nf, 0)));
    m_sources.clear();
    for (const auto& f : from)
        m_sources.push_back(std::make_unique<Source>(Source{f.table, f.ref, f.keyColumn}));
    for (int i = 0; i < nf; ++i) {
        FieldInfo& f = fields[size_t(i)];
        const ColumnInfo c = st.column(i);
        f.name = c.name;
        f.type = c.type;
        f.size = c.size;
        if (!c.table.isEmpty() && !c.column.isEmpty()) {
            f.table = c.table;
            f.baseColumn = c.column;
            f.name = c.ownName();
            for (size_t s = 0; s < m_sources.size(); ++s)
                if (m_sources[s]->table.compare(f.table, Qt::CaseInsensitive) == 0) f.tableSlot = int(s);
        }
        f.readOnly = f.tableSlot < 0 || f.type == FieldType::Counter;
    }
    m_fields = std::move(fields);
    m_primarySlot = -1;
    for (const auto& f : m_fields)
        if (f.tableSlot >= 0) {
            m_primarySlot = f.tableSlot;
            break;
        }

    m_cells.clear();
    m_arena.clear();
    m_keys.clear();
    m_deleted.clear();
    m_storageRows = 0;
    m_windowed = false;
    m_partial = false;
    m_counted = -1;
    m_renumbered.clear();
    m_win.reset();
    ++m_generation;
    const size_t ncol = m_fields.size();

    // A long list of rows that can be named is read as a window; a run's rows stay whole, as
    // do lists that end their own way.
    const bool canWindow = mayWindow && !from.empty() && ncol > 0;
    bool window = false;
    // The own order's terms by the columns of the tables they show: the window's statements
    // have no select list of their own to name.
    QString ownOrderSql;
    if (countedLong) {
        QStringList mapped;
        for (const OwnOrderTerm& term : ownOrder) {
            QString c;
            if (term.qualified) {
                c = term.column;
            } else {
                bool number = false;
                const int n = term.column.toInt(&number);
                const int col = number ? n - 1 : fieldIndex(term.column);
                if (col >= 0 && col < int(ncol)) c = columnSql(col);
            }
            if (c.isEmpty()) break;
            mapped << c + term.direction;
        }
        if (!canWindow || mapped.size() != qsizetype(ownOrder.size())) {
            query.reset();
            readWhole(0);
            return;
        }
        ownOrderSql = mapped.join(QLatin1Char(','));
    }

    // A stored amount beyond what an amount can be (put there by another tool) is refused, never
    // read as another number: the column of the first such cell.
    int outOfRange = -1;
    auto forget = qScopeGuard([this] {
        m_fields.clear();
        m_cells.clear();
        m_arena.clear();
        m_keys.clear();
        m_storageRows = 0;
    });
    m_cells.reserve(size_t(expectRows) * ncol);
    m_keys.reserve(size_t(expectRows) * size_t(hidden));
    while (st.next()) {
        if (canWindow && m_storageRows >= probe) {
            window = true;
            break;
        }
        const size_t base = m_cells.size();
        m_cells.resize(base + ncol);
        readCells(st, &m_cells[base], m_arena, 0, outOfRange);
        for (int h = 0; h < hidden; ++h)
            m_keys.push_back(readKey(st, nf + h));
        ++m_storageRows;
        if (outOfRange >= 0) {
            const std::string_view t = st.text(outOfRange);
            throw DbError(DbError::Code::BadValue,
                          QStringLiteral("字段“%1”的金额超出范围（%2）")
                              .arg(m_fields[size_t(outOfRange)].name,
                                   QString::fromUtf8(t.data(), qsizetype(t.size()))));
        }
    }
    // The statement is finished when the query goes, now: no read lock outlives open().
    query.reset();
    // Read only as far as the probe: a list too long to read whole, unless it turns out not to be
    // windowed after all (no columns of its own), or shorter than the threshold when counted.
    bool readAgain = limited && !window && m_storageRows > probe;
    if (countedLong) window = true;
    if (window && !countedLong && probe < std::uint32_t(threshold)) {
        const std::int64_t counted = countToThreshold();
        window = counted >= threshold;
        readAgain = !window;
        expectRows = std::uint32_t(std::max<std::int64_t>(counted, 0));
    }
    if (readAgain) {
        forget.dismiss();
        readWhole(expectRows);
        return;
    }
    if (window) openWindow(split ? body : translated, from, ownOrderSql);
    forget.dismiss();
    m_deleted.assign(m_storageRows, 0);
}

void Dataset::readCells(const Cursor& st, Cell* out, std::string& arena, std::uint16_t arenaId,
                        int& outOfRange) const {
    const size_t ncol = m_fields.size();
    for (size_t i = 0; i < ncol; ++i) {
        Cell& c = out[i];
        c = Cell();
        const int col = int(i);
        const FieldType type = m_fields[i].type;
        switch (st.kind(col)) {
        case CellKind::Integer: {
            const std::int64_t v = st.integer(col);
            if (type == FieldType::Money) {
                const std::optional<Money> m = Money::checkedFromInt(v);
                if (!m && outOfRange < 0) outOfRange = int(i);
                c.type = Cell::Money;
                c.i = m ? m->units() : 0;
            } else {
                c.type = Cell::Int;
                c.i = v;
            }
            break;
        }
        case CellKind::Real: {
            const double d = st.real(col);
            if (type == FieldType::Money) {
                const std::optional<Money> m = Money::checkedFromDouble(d);
                if (!m && outOfRange < 0) outOfRange = int(i);
                c.type = Cell::Money;
                c.i = m ? m->units() : 0;
            } else if (isIntegerType(type) && d == std::floor(d) && std::fabs(d) < 9e18) {
                c.type = Cell::Int;
                c.i = std::int64_t(d);
            } else {
                c.type = Cell::Real;
                c.d = d;
            }
            break;
        }
        case CellKind::Text: {
            const std::string_view t = st.text(col);
            if (type == FieldType::Money) {
                std::optional<Money> m = Money::parsePlain(t);
                if (!m) m = Money::parse(QString::fromUtf8(t.data(), qsizetype(t.size())));
                if (m) {
                    c.type = Cell::Money;
                    c.i = m->units();
                    break;
                }
            }
            c.type = Cell::Text;
            c.arena = arenaId;
            c.off = arena.size();
            c.len = std::uint32_t(t.size());
            arena.append(t.data(), t.size());
            break;
        }
        case CellKind::Null:
            break;
        }
    }
}

Dataset::Cell Dataset::readKey(const Cursor& st, int col) {
    Cell k;
    switch (st.kind(col)) {
    case CellKind::Integer:
        k.type = Cell::Int;
        k.i = st.integer(col);
        break;
    case CellKind::Null:
        break;
    case CellKind::Real:
        k = makeCell(Value(st.real(col)), FieldType::Unknown);
        break;
    case CellKind::Text: {
        const std::string_view t = st.text(col);
        k.type = Cell::Text;
        k.off = m_arena.size();
        k.len = std::uint32_t(t.size());
        m_arena.append(t.data(), t.size());
        break;
    }
    }
    return k;
}

// --- the windowed reading -------------------------------------------------------------------

void Dataset::openWindow(const QString& translated, const std::vector<sql::FromTable>& from,
                         const QString& ownOrder) {
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_arena.clear();
    m_keys.clear();
    m_storageRows = 0;
    auto w = std::make_unique<Window>();
    const QString& rowId = m_conn.capabilities().implicitRowId;
    w->from = from;
    w->baseSql = translated;
    w->rowsSql = sql::withRowids(translated, from, rowId);
    QStringList keys, order, keyOrder;
    for (size_t n = 0; n < from.size(); ++n) {
        const QString key = sql::quoteIdent(from[n].ref) + QLatin1Char('.') +
                            (from[n].keyColumn.isEmpty() ? rowId : sql::quoteIdent(from[n].keyColumn));
        keys << key;
        // In the order the rows were made where the database keeps it, as a list read whole
        // comes; else, or where the order cannot be named so (a table inside parentheses), by the
        // tables' keys.
        keyOrder << (from[n].keyColumn.isEmpty() ? key
                                                 : sql::nameInStatement(from[n].ref) + QLatin1Char('.') +
                                                       sql::nameInStatement(from[n].keyColumn));
        if (m_conn.capabilities().insertOrder && !rowId.isEmpty())
            order << sql::quoteIdent(from[n].ref) + QLatin1Char('.') + rowId;
        else if (!from[n].orderColumn.isEmpty())
            order << sql::nameInStatement(from[n].ref) + QLatin1Char('.') +
                         sql::nameInStatement(from[n].orderColumn);
        else
            order << keyOrder.last();
    }
    // A list in an order of its own keeps it, the order above breaking its ties.
    if (!ownOrder.isEmpty()) {
        order.prepend(ownOrder);
        keyOrder.prepend(ownOrder);
    }
    w->baseOrder = order.join(QLatin1Char(','));
    w->keyOrder = keyOrder.join(QLatin1Char(','));
    w->keys = keys;
    m_win = std::move(w);
    // No row is read here: the visible order's first rows are (rebuildVisible), and each row
    // gets its storage row as a read meets it.
    m_windowed = true;
}

const std::string& Dataset::pageArena(std::uint16_t arena) const {
    return m_win->pages[size_t(arena - 1)].arena;
}

const Dataset::Cell& Dataset::windowCell(std::uint32_t sr, int col) const {
    Window& w = *m_win;
    if (sr == w.lastRow) return w.lastCells[col];
    const size_t ncol = m_fields.size();
    const Cell* row = nullptr;
    if (auto p = w.pinned.find(sr); p != w.pinned.end()) {
        row = &w.pinnedCells[size_t(p->second) * ncol];
    } else {
        auto it = w.at.find(sr);
        if (it == w.at.end()) {
            // The page of visible rows around it, or the row alone when it is not visible.
            std::vector<std::uint32_t> want;
            ensurePositions();
            const int pos = sr < m_posOf.size() ? m_posOf[sr] : -1;
            if (pos >= 0) {
                const int start = pos / kPageRows * kPageRows;
                const int end = std::min(start + kPageRows, int(m_visible.size()));
                for (int i = start; i < end; ++i) {
                    const std::uint32_t r = m_visible[size_t(i)];
                    if (!w.at.count(r) && !w.pinned.count(r)) want.push_back(r);
                }
            } else {
                want.push_back(sr);
            }
            loadRows(want);
            it = w.at.find(sr);
        }
        Window::Page& page = w.pages[it->second >> 16];
        page.used = ++w.clock;
        row = &page.cells[size_t(it->second & 0xffff) * ncol];
    }
    w.lastRow = sr;
    w.lastCells = row;
    return row[col];
}

void Dataset::loadRows(const std::vector<std::uint32_t>& rows) const {
    Window& w = *m_win;
    const size_t ncol = m_fields.size();
    // The page slot: a new one while there is room, else the one used longest ago.
    size_t slot = w.pages.size();
    if (slot < kPages) {
        w.pages.emplace_back();
    } else {
        slot = 0;
        for (size_t i = 1; i < w.pages.size(); ++i)
            if (w.pages[i].used < w.pages[slot].used) slot = i;
        for (std::uint32_t r : w.pages[slot].rows)
            w.at.erase(r);
    }
    w.lastRow = UINT32_MAX;
    Window::Page& page = w.pages[slot];
    page.rows = rows;
    page.cells.assign(rows.size() * ncol, Cell());
    page.arena.clear();
    page.used = ++w.clock;
    for (size_t k = 0; k < rows.size(); ++k)
        w.at[rows[k]] = std::uint32_t(slot << 16 | k);

    // Read by the key of the table that names the page's rows best: one that names every row,
    // each by a key of its own where there is one (the rows of an outer join's other side may
    // be empty, and a table joined for its values names many rows by one key).
    int lead = 0;
    size_t best = 0;
    for (int slot = 0; slot < int(m_sources.size()); ++slot) {
        std::vector<Value> distinct;
        bool all = true;
        for (std::uint32_t r : rows) {
            const Value k = keyValue(r, slot);
            if (k.isNull()) {
                all = false;
                break;
            }
            if (std::find(distinct.begin(), distinct.end(), k) == distinct.end()) distinct.push_back(k);
        }
        if (all && distinct.size() > best) {
            best = distinct.size();
            lead = slot;
            if (best == rows.size()) break;
        }
    }
    Params params = m_params;
    QStringList names;
    std::vector<Value> seen;
    for (std::uint32_t r : rows) {
        const Value k = keyValue(r, lead);
        if (k.isNull() || std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
        seen.push_back(k);
        const QString n = QStringLiteral("w__%1").arg(names.size());
        names << QLatin1Char(':') + n;
        params.push_back({n, k});
    }
    if (names.isEmpty()) return;
    Connection::Query q =
        m_conn.queryNative(withCondition(w.rowsSql, w.keys[lead] + QStringLiteral(" IN (") +
                                                        names.join(QLatin1Char(',')) + QLatin1Char(')')),
                           params);
    const int nf = int(ncol);
    std::vector<char> found(rows.size(), 0);
    int outOfRange = -1;
    while (q->next()) {
        const Cell* first = nullptr;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (found[k] || compareKeyWithCursor(rows[k], *q, nf) != 0) continue;
            found[k] = 1;
            Cell* out = &page.cells[k * ncol];
            if (first) {
                std::copy(first, first + ncol, out);
            } else {
                readCells(*q, out, page.arena, std::uint16_t(slot + 1), outOfRange);
                first = out;
            }
        }
        if (outOfRange >= 0) {
            const std::string_view t = q->text(outOfRange);
            throw DbError(DbError::Code::BadValue,
                          QStringLiteral("字段“%1”的金额超出范围（%2）")
                              .arg(m_fields[size_t(outOfRange)].name,
                                   QString::fromUtf8(t.data(), qsizetype(t.size()))));
        }
    }
}

int Dataset::compareKeyWithCursor(std::uint32_t sr, const Cursor& st, int first) const {
    for (size_t s = 0; s < m_sources.size(); ++s) {
        const Cell& k = m_keys[size_t(sr) * m_sources.size() + s];
        const int col = first + int(s);
        const CellKind kind = st.kind(col);
        int c = 0;
        switch (kind) {
        case CellKind::Null:
            c = k.type == Cell::Null ? 0 : 1;
            break;
        case CellKind::Integer:
            if (k.type == Cell::Int) {
                const std::int64_t v = st.integer(col);
                c = k.i < v ? -1 : (k.i > v ? 1 : 0);
            } else {
                c = k.type == Cell::Null ? -1 : 1;
            }
            break;
        case CellKind::Real:
            if (k.type == Cell::Real) {
                const double v = st.real(col);
                c = k.d < v ? -1 : (k.d > v ? 1 : 0);
            } else {
                c = k.type == Cell::Text ? 1 : -1;
            }
            break;
        case CellKind::Text:
            if (k.type == Cell::Text) {
                const std::string_view a = cellText(k), b = st.text(col);
                c = a.compare(b);
                c = c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else {
                c = -1;
            }
            break;
        }
        if (c != 0) return c;
    }
    return 0;
}

namespace {
std::uint64_t mixKey(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}
std::uint64_t finishKey(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}
std::uint64_t realBits(double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
} // namespace

// The hash of a row's keys: a stored row's and a cursor's agree exactly when
// compareKeyWithCursor finds them equal.
std::uint64_t Dataset::storedKeyHash(std::uint32_t sr) const {
    std::uint64_t h = 0;
    for (size_t s = 0; s < m_sources.size(); ++s) {
        const Cell& k = m_keys[size_t(sr) * m_sources.size() + s];
        switch (k.type) {
        case Cell::Null:
            h = mixKey(h, 1);
            break;
        case Cell::Int:
            h = mixKey(mixKey(h, 2), std::uint64_t(k.i));
            break;
        case Cell::Real:
            h = mixKey(mixKey(h, 3), realBits(k.d));
            break;
        case Cell::Text:
            h = mixKey(mixKey(h, 4), std::hash<std::string_view>{}(cellText(k)));
            break;
        default: // an amount never names a row: it matches no cursor's key
            h = mixKey(mixKey(h, 5), std::uint64_t(k.i));
            break;
        }
    }
    return finishKey(h);
}

std::uint64_t Dataset::cursorKeyHash(const Cursor& st, int first) const {
    std::uint64_t h = 0;
    for (size_t s = 0; s < m_sources.size(); ++s) {
        const int col = first + int(s);
        switch (st.kind(col)) {
        case CellKind::Null:
            h = mixKey(h, 1);
            break;
        case CellKind::Integer:
            h = mixKey(mixKey(h, 2), std::uint64_t(st.integer(col)));
            break;
        case CellKind::Real:
            h = mixKey(mixKey(h, 3), realBits(st.real(col)));
            break;
        case CellKind::Text:
            h = mixKey(mixKey(h, 4), std::hash<std::string_view>{}(st.text(col)));
            break;
        }
    }
    return finishKey(h);
}

void Dataset::rebuildKeyIndex() const {
    Window& w = *m_win;
    size_t size = 1024;
    while (size < size_t(m_storageRows) * 2 + 2)
        size *= 2;
    w.slots.assign(size, 0);
    for (std::uint32_t r = 0; r < m_storageRows; ++r)
        w.place(r, storedKeyHash(r));
    w.indexValid = true;
}

std::uint32_t Dataset::storageRowOfKeys(const Cursor& st, int first) const {
    Window& w = *m_win;
    if (!w.indexValid || w.slots.empty()) rebuildKeyIndex();
    const size_t mask = w.slots.size() - 1;
    for (size_t i = size_t(cursorKeyHash(st, first)) & mask; w.slots[i] != 0; i = (i + 1) & mask)
        if (compareKeyWithCursor(w.slots[i] - 1, st, first) == 0) return w.slots[i] - 1;
    return UINT32_MAX;
}

std::uint32_t Dataset::windowRowOf(const Cursor& st) {
    if (const std::uint32_t r = storageRowOfKeys(st, 0); r != UINT32_MAX) return r;
    Window& w = *m_win;
    const int nk = int(m_sources.size());
    for (int h = 0; h < nk; ++h)
        m_keys.push_back(readKey(st, h));
    m_deleted.push_back(0);
    const std::uint32_t sr = m_storageRows++;
    if (size_t(m_storageRows) * 2 + 2 > w.slots.size())
        rebuildKeyIndex();
    else
        w.place(sr, storedKeyHash(sr));
    return sr;
}

Dataset::Cell* Dataset::pinnedRow(std::uint32_t sr) {
    Window& w = *m_win;
    const size_t ncol = m_fields.size();
    if (auto p = w.pinned.find(sr); p != w.pinned.end()) return &w.pinnedCells[size_t(p->second) * ncol];
    std::vector<Cell> row(ncol);
    // What is shown now is what the row holds from here on, its texts in the dataset's own arena
    // so that no page takes them along. A row added here has nothing to read yet.
    bool named = false;
    for (int slot = 0; slot < int(m_sources.size()) && sr < m_storageRows; ++slot)
        named = named || !keyValue(sr, slot).isNull();
    if (named) {
        for (size_t i = 0; i < ncol; ++i) {
            Cell c = windowCell(sr, int(i));
            if (c.type == Cell::Text) {
                const std::string_view t = cellText(c);
                c.arena = 0;
                c.off = m_arena.size();
                m_arena.append(t.data(), t.size());
            }
            row[i] = c;
        }
    }
    const std::uint32_t idx = std::uint32_t(w.pinnedCells.size() / std::max<size_t>(ncol, 1));
    w.pinnedCells.insert(w.pinnedCells.end(), row.begin(), row.end());
    w.pinned[sr] = idx;
    w.lastRow = UINT32_MAX;
    return &w.pinnedCells[size_t(idx) * ncol];
}

void Dataset::materialize() {
    Window& w = *m_win;
    const size_t ncol = m_fields.size();
    // Every row of the query, in its own order, as a list read whole holds them; rows met before
    // keep what they hold here, and are numbered anew.
    std::vector<std::uint32_t> order;
    {
        Connection::Query q = m_conn.queryNative(
            withSelectList(w.baseSql, w.keyList()) + QStringLiteral(" ORDER BY ") + w.baseOrder, m_params);
        std::vector<char> met;
        while (q->next()) {
            const std::uint32_t r = windowRowOf(*q);
            if (met.size() < m_storageRows) met.resize(m_storageRows, 0);
            if (m_deleted[r] || met[r]) continue;
            met[r] = 1;
            order.push_back(r);
        }
        // Rows added here that the query no longer shows stay, after the others.
        for (const auto& [r, idx] : w.pinned)
            if (!m_deleted[r] && (r >= met.size() || !met[r])) order.push_back(r);
    }
    std::vector<Cell> cells(order.size() * ncol);
    std::vector<Cell> keys(order.size() * m_sources.size());
    std::vector<std::uint32_t> batch;
    size_t done = 0;
    const auto take = [&] {
        if (batch.empty()) return;
        std::vector<std::uint32_t> load;
        for (std::uint32_t r : batch)
            if (!w.pinned.count(r)) load.push_back(r);
        if (!load.empty()) loadRows(load);
        for (std::uint32_t r : batch) {
            for (size_t i = 0; i < ncol; ++i) {
                Cell c = w.pinned.count(r) ? w.pinnedCells[size_t(w.pinned[r]) * ncol + i] : windowCell(r, int(i));
                if (c.type == Cell::Text && c.arena != 0) {
                    const std::string_view t = cellText(c);
                    c.arena = 0;
                    c.off = m_arena.size();
                    m_arena.append(t.data(), t.size());
                }
                cells[done * ncol + i] = c;
            }
            std::copy_n(&m_keys[size_t(r) * m_sources.size()], m_sources.size(), &keys[done * m_sources.size()]);
            ++done;
        }
        batch.clear();
    };
    for (std::uint32_t r : order) {
        batch.push_back(r);
        if (int(batch.size()) == kFetchRows) take();
    }
    take();
    m_renumbered.assign(m_storageRows, UINT32_MAX);
    for (size_t i = 0; i < order.size(); ++i)
        m_renumbered[order[i]] = std::uint32_t(i);
    m_cells = std::move(cells);
    m_keys = std::move(keys);
    m_storageRows = std::uint32_t(order.size());
    m_deleted.assign(m_storageRows, 0);
    ++m_generation; // the rows are numbered anew: bookmarks taken before fail
    m_windowed = false;
    m_partial = false;
    m_win.reset();
}

QString Dataset::columnSql(int col) const {
    const FieldInfo& f = m_fields[size_t(col)];
    if (f.tableSlot < 0 || f.baseColumn.isEmpty()) return {};
    return sql::quoteIdent(m_sources[size_t(f.tableSlot)]->ref) + QLatin1Char('.') +
           sql::quoteIdent(f.baseColumn);
}

std::optional<QString> Dataset::filterSql(Params& params, bool lookupsAsIn) const {
    // Texts searched for inside columns of one table (the quick filter) go through the server's
    // substring index when it covers them.
    const auto substringIndex = [this](const std::vector<std::pair<int, QString>>& terms,
                                       Params& p) -> std::optional<QString> {
        std::vector<SubstringTerm> asked;
        int slot = -1;
        for (const auto& [col, text] : terms) {
            const FieldInfo& f = m_fields[size_t(col)];
            if (f.tableSlot < 0 || f.baseColumn.isEmpty() || (slot >= 0 && f.tableSlot != slot))
                return std::nullopt;
            slot = f.tableSlot;
            asked.push_back({f.baseColumn, columnSql(col), text});
        }
        if (slot < 0) return std::nullopt;
        const Source& s = *m_sources[size_t(slot)];
        return m_conn.substringCondition(s.table, sql::quoteIdent(s.ref), asked, p);
    };
    // A comparison over a column of a lookup join, asked as the rows whose key it holds for: the
    // join is then named nowhere else and an aggregate can leave it out. The same rows, as long as
    // the expression holds only through its comparisons (a row without a joined row fails them).
    FilterExpr::AtomWrap wrap;
    if (lookupsAsIn && m_win && m_filter->holdsOnlyThroughComparisons()) {
        const QString rowId = m_conn.capabilities().implicitRowId;
        wrap = [this, rowId](int col, const QString& atom) {
            const int slot = m_fields[size_t(col)].tableSlot;
            if (slot <= 0 || size_t(slot) >= m_win->from.size()) return atom;
            const sql::FromTable& t = m_win->from[size_t(slot)];
            const auto join = sql::lookupJoin(m_win->baseSql, t, rowId);
            if (!join) return atom;
            return QStringLiteral("(%1 IN (SELECT %2.%3 FROM %4 AS %2 WHERE %5))")
                .arg(join->column, sql::quoteIdent(t.ref),
                     t.keyColumn.isEmpty() ? rowId : sql::quoteIdent(t.keyColumn),
                     sql::nameInStatement(t.table), atom);
        };
    }
    return m_filter->toSql([this](int col) { return columnSql(col); }, params, substringIndex, wrap);
}

bool Dataset::windowVisible() {
    Window& w = *m_win;
    Params params = m_params;
    QString where;
    if (m_filtered && m_filter) {
        const std::optional<QString> c = filterSql(params);
        if (!c) return false;
        where = *c;
    }
    QStringList order;
    for (const auto& [col, desc] : m_sortKeys) {
        const QString c = columnSql(col);
        if (c.isEmpty()) return false;
        // Empty values first, as the rows read whole sort them.
        order << c + (desc ? QStringLiteral(" DESC NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    }
    const auto visibleSql = [&] {
        return withCondition(withSelectList(w.baseSql, w.keyList()), where) + QStringLiteral(" ORDER BY ") +
               (order + QStringList{w.baseOrder}).join(QLatin1Char(','));
    };
    w.visibleSql = visibleSql();
    w.visibleParams = params;
    m_visible.clear();
    m_partial = false;
    m_counted = -1;
    m_posDirty = true;
    const int first = windowFirstRows();
    std::optional<Connection::Query> query;
    const QString head = QStringLiteral(" LIMIT %1").arg(first);
    try {
        query.emplace(m_conn.queryNative(w.visibleSql + head, params));
    } catch (const DbError&) {
        // Where the order the rows were made in cannot be named, the tables' keys order them.
        if (w.baseOrder == w.keyOrder) throw;
        w.baseOrder = w.keyOrder;
        w.visibleSql = visibleSql();
        query.emplace(m_conn.queryNative(w.visibleSql + head, params));
    }
    int read = 0;
    Connection::Query& q = *query;
    while (q->next()) {
        ++read;
        const std::uint32_t r = windowRowOf(*q);
        if (!m_deleted[r]) m_visible.push_back(r);
    }
    m_partial = read >= first;
    return true;
}

std::int64_t Dataset::countRows() const {
    if (!m_partial) return rowCount();
    if (m_counted < 0) {
        std::int64_t rows = 0;
        columnTotals({}, &rows);
    }
    return m_counted + (m_state == State::Insert ? 1 : 0);
}

void Dataset::readRemainingRows() const {
    if (!m_partial) return;
    // Reading on changes what the list holds, not what it is: it is done on behalf of readers.
    auto* self = const_cast<Dataset*>(this);
    self->m_partial = false;
    Window& w = *self->m_win;
    const int before = int(m_visible.size());
    // The whole order again, past the rows read so far: a row changed, added or deleted since
    // moves nothing already shown.
    std::vector<char> shown(m_storageRows, 0);
    for (std::uint32_t r : m_visible)
        shown[r] = 1;
    try {
        Connection::Query q = m_conn.queryNative(w.visibleSql, w.visibleParams);
        while (q->next()) {
            const std::uint32_t r = self->windowRowOf(*q);
            if (r >= shown.size()) shown.resize(m_storageRows, 0);
            if (m_deleted[r] || shown[r]) continue;
            shown[r] = 1;
            self->m_visible.push_back(r);
        }
    } catch (...) {
        // What was read so far stays; the rest is read again when it is next needed.
        self->m_visible.resize(size_t(before));
        self->m_partial = true;
        throw;
    }
    self->m_posDirty = true;
    if (int(m_visible.size()) > before && !m_disabled)
        Q_EMIT self->rowsAppended(before, int(m_visible.size()) - 1);
}

void Dataset::requery() {
    if (!isOpen()) {
        open();
        return;
    }
    if (m_state == State::Edit || m_state == State::Insert) cancel();
    Value keep;
    const std::uint32_t sr = currentStorageRow();
    if (sr != UINT32_MAX && m_primarySlot >= 0) keep = keyValue(sr, m_primarySlot);
    const QString keepTable = m_primarySlot >= 0 ? m_sources[size_t(m_primarySlot)]->table : QString();
    const int oldPos = m_cur;
    readRows();
    rebuildVisible();
    int pos = -1;
    if (!keep.isNull() && m_primarySlot >= 0 && m_sources[size_t(m_primarySlot)]->table == keepTable) {
        const auto find = [&](size_t from) {
            for (size_t i = from; i < m_visible.size(); ++i)
                if (keyValue(m_visible[i], m_primarySlot) == keep) return int(i);
            return -1;
        };
        pos = find(0);
        // A row further down is found past the rows read first.
        if (pos < 0 && m_partial) {
            const size_t read = m_visible.size();
            readRemainingRows();
            pos = find(read);
        }
    }
    if (pos < 0 && !m_visible.empty()) pos = std::clamp(oldPos, 0, int(m_visible.size()) - 1);
    m_cur = -1;
    emitReset();
    setCurrent(pos);
    m_bof = m_eof = m_visible.empty();
}

QString Dataset::identityColumn(const QString& table) {
    // A table whose key cannot be told is named by the server's row ID, as before.
    try {
        return m_conn.keyColumn(table);
    } catch (const DbError&) {
        return {};
    }
}

QString Dataset::orderColumn(const QString& table) {
    // A table whose order cannot be told is listed by its key.
    try {
        return m_conn.orderColumn(table);
    } catch (const DbError&) {
        return {};
    }
}

QString Dataset::keyColumnSql(int slot) const {
    const QString& k = m_sources[size_t(slot)]->keyColumn;
    return k.isEmpty() ? m_conn.capabilities().implicitRowId : sql::quoteIdent(k);
}

Value Dataset::keyValue(std::uint32_t sr, int slot) const {
    return cellValue(m_keys[size_t(sr) * m_sources.size() + size_t(slot)], FieldType::Unknown);
}

Dataset::Cell& Dataset::keyRef(std::uint32_t sr, int slot) {
    if (m_win) m_win->indexValid = false;
    return m_keys[size_t(sr) * m_sources.size() + size_t(slot)];
}

// --- navigation --------------------------------------------------------------------------------

void Dataset::checkState(bool editing) const {
    if (m_state == State::Inactive) throw DbError(DbError::Code::State, QStringLiteral("数据集没有打开。"));
    if (editing && m_state != State::Edit && m_state != State::Insert)
        throw DbError(DbError::Code::State, QStringLiteral("数据集不在编辑状态。"));
}

void Dataset::setCurrent(int row) {
    if (row == m_cur) return;
    m_cur = row;
    if (!m_disabled) Q_EMIT currentChanged(row);
}

bool Dataset::leaveEdit() {
    // A refused post keeps the row in edit, and the cursor where it is.
    return m_state == State::Browse || m_state == State::Inactive || post();
}

void Dataset::first() {
    checkState(false);
    if (!leaveEdit()) return;
    setCurrent(m_visible.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_visible.empty();
}

void Dataset::last() {
    checkState(false);
    if (!leaveEdit()) return;
    readRemainingRows();
    setCurrent(int(m_visible.size()) - 1);
    m_eof = true;
    m_bof = m_visible.empty();
}

void Dataset::next() {
    checkState(false);
    if (!leaveEdit()) return;
    if (m_cur + 1 >= int(m_visible.size())) readRemainingRows();
    if (m_cur + 1 < int(m_visible.size())) {
        setCurrent(m_cur + 1);
        m_eof = false;
        m_bof = false;
    } else {
        m_eof = true;
    }
}

void Dataset::prior() {
    checkState(false);
    if (!leaveEdit()) return;
    if (m_cur > 0) {
        setCurrent(m_cur - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void Dataset::moveTo(int row) {
    checkState(false);
    if (row >= int(m_visible.size())) readRemainingRows();
    if (row < 0 || row >= int(m_visible.size())) return;
    if (row != m_cur && !leaveEdit()) return;
    setCurrent(row);
    m_bof = m_eof = false;
}

std::uint32_t Dataset::currentStorageRow() const {
    if (m_cur < 0 || m_cur >= int(m_visible.size())) return UINT32_MAX;
    return m_visible[size_t(m_cur)];
}

// --- fields ------------------------------------------------------------------------------------

int Dataset::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    // "表.列" finds the column by its plain name
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString table = name.left(dot), col = name.mid(dot + 1);
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].name.compare(col, Qt::CaseInsensitive) == 0 &&
                (m_fields[i].table.compare(table, Qt::CaseInsensitive) == 0 ||
                 (m_fields[i].tableSlot >= 0 &&
                  m_sources[size_t(m_fields[i].tableSlot)]->ref.compare(table, Qt::CaseInsensitive) == 0)))
                return int(i);
    }
    return -1;
}

int Dataset::requireField(const QString& name) const {
    const int i = fieldIndex(name);
    if (i < 0) throw DbError(DbError::Code::Syntax, QStringLiteral("没有字段“%1”。").arg(name));
    return i;
}

Value Dataset::cellValue(const Cell& c, FieldType t) const {
    switch (c.type) {
    case Cell::Null:
        return {};
    case Cell::Int:
        return Value(c.i);
    case Cell::Money:
        return Value(Money::fromUnits(c.i));
    case Cell::Real:
        return Value(c.d);
    case Cell::Text: {
        const std::string_view bytes = cellText(c);
        const QString s = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (t == FieldType::Date) {
            Value d = Value::dateFromText(s);
            if (!d.isNull()) return d;
        }
        return Value(s);
    }
    }
    return {};
}

Value Dataset::value(int col) const {
    if (col < 0 || col >= fieldCount())
        throw DbError(DbError::Code::Syntax, QStringLiteral("字段序号 %1 不存在。").arg(col));
    if (m_state == State::Edit || m_state == State::Insert) return m_buffer[size_t(col)];
    const std::uint32_t r = currentStorageRow();
    if (r == UINT32_MAX) return {};
    return cellValue(cell(r, col), m_fields[size_t(col)].type);
}

Value Dataset::value(const QString& name) const {
    return value(requireField(name));
}

Value Dataset::valueAt(int row, int col) const {
    if (row >= int(m_visible.size())) readRemainingRows();
    if (row < 0 || row >= int(m_visible.size()) || col < 0 || col >= fieldCount()) return {};
    if (row == m_cur && (m_state == State::Edit || m_state == State::Insert)) return m_buffer[size_t(col)];
    return cellValue(cell(m_visible[size_t(row)], col), m_fields[size_t(col)].type);
}

QString Dataset::textAt(int row, int col) const {
    if (row >= int(m_visible.size())) readRemainingRows();
    if (row < 0 || row >= int(m_visible.size()) || col < 0 || col >= fieldCount()) return {};
    if (row == m_cur && (m_state == State::Edit || m_state == State::Insert))
        return m_buffer[size_t(col)].toString();
    const Cell& c = cell(m_visible[size_t(row)], col);
    if (c.type == Cell::Text) {
        const std::string_view bytes = cellText(c);
        QString s = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (m_fields[size_t(col)].type == FieldType::Date && s.endsWith(QLatin1String(" 00:00:00")))
            s.chop(9);
        return s;
    }
    return cellValue(c, m_fields[size_t(col)].type).toString();
}

void Dataset::setValue(const QString& name, const Value& v) {
    setValue(requireField(name), v);
}

void Dataset::setValue(int col, const Value& v) {
    checkState(true);
    if (col < 0 || col >= fieldCount())
        throw DbError(DbError::Code::Syntax, QStringLiteral("字段序号 %1 不存在。").arg(col));
    const FieldInfo& f = m_fields[size_t(col)];
    Value c = v.coerced(f.type, f.name);
    if (f.type == FieldType::Text && f.size > 0) {
        const int n = charCount(c.toString());
        if (n > f.size)
            throw DbError(DbError::Code::TooLong,
                          QStringLiteral("字段“%1”最多只能输入 %2 个字符。").arg(f.name).arg(f.size));
    }
    m_buffer[size_t(col)] = c;
    if (std::find(m_modified.begin(), m_modified.end(), col) == m_modified.end()) m_modified.push_back(col);
    if (!m_disabled && m_cur >= 0) Q_EMIT rowChanged(m_cur);
}

bool Dataset::locate(const QString& name, const Value& v) {
    checkState(false);
    readRemainingRows();
    const int col = requireField(name);
    const FieldType t = m_fields[size_t(col)].type;
    const Value want = v.isNull() ? Value() : v.coerced(t == FieldType::Counter ? FieldType::Long : t, name);
    const Cell target = makeCell(want, t);
    const auto found = [&](size_t i) {
        const Cell& c = cell(m_visible[i], col);
        return target.type == Cell::Null ? c.type == Cell::Null
                                         : (c.type != Cell::Null && compareCells(c, target, t) == 0);
    };
    const auto moveHere = [&](size_t i) {
        if (int(i) != m_cur && !leaveEdit()) return false;
        setCurrent(int(i));
        m_bof = m_eof = false;
        return true;
    };
    if (m_windowed && !columnSql(col).isEmpty()) {
        // The rows holding the value by SQL, each one then compared as it is shown here; rows
        // edited here compare as they are held.
        const QString c = columnSql(col);
        Params params = m_params;
        QString cond = c + QStringLiteral(" IS NULL");
        if (!want.isNull()) {
            cond = c + QStringLiteral("=:l__");
            params.push_back({QStringLiteral("l__"), want});
        }
        Connection::Query q =
            m_conn.queryNative(withCondition(withSelectList(m_win->baseSql, m_win->keyList()), cond), params);
        ensurePositions();
        std::vector<int> at;
        while (q->next()) {
            const std::uint32_t r = storageRowOfKeys(*q, 0);
            if (r != UINT32_MAX && r < m_posOf.size() && m_posOf[r] >= 0) at.push_back(m_posOf[r]);
        }
        for (const auto& [r, idx] : m_win->pinned)
            if (r < m_posOf.size() && m_posOf[r] >= 0) at.push_back(m_posOf[r]);
        std::sort(at.begin(), at.end());
        for (int i : at)
            if (found(size_t(i))) return moveHere(size_t(i));
        return false;
    }
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (found(i)) return moveHere(i);
    return false;
}

Dataset::Cell Dataset::makeCell(const Value& v, FieldType t) {
    Cell c;
    switch (v.kind()) {
    case Value::Kind::Null:
        break;
    case Value::Kind::Int:
        if (t == FieldType::Money) {
            c.type = Cell::Money;
            c.i = v.toMoney().units();
        } else {
            c.type = Cell::Int;
            c.i = v.toInt();
        }
        break;
    case Value::Kind::Money:
        c.type = Cell::Money;
        c.i = v.toMoney().units();
        break;
    case Value::Kind::Float:
        if (t == FieldType::Money) {
            c.type = Cell::Money;
            c.i = v.toMoney().units();
        } else {
            c.type = Cell::Real;
            c.d = v.toDouble();
        }
        break;
    case Value::Kind::Text:
    case Value::Kind::Date: {
        const QByteArray b = v.toString().toUtf8();
        c.type = Cell::Text;
        c.off = m_arena.size();
        c.len = std::uint32_t(b.size());
        m_arena.append(b.constData(), size_t(b.size()));
        break;
    }
    }
    return c;
}

int Dataset::compareCells(const Cell& a, const Cell& b, FieldType) const {
    if (a.type == Cell::Null || b.type == Cell::Null)
        return (a.type == Cell::Null ? 0 : 1) - (b.type == Cell::Null ? 0 : 1);
    const bool an = a.type != Cell::Text, bn = b.type != Cell::Text;
    if (an && bn) {
        if (a.type == Cell::Money || b.type == Cell::Money) {
            // In ten-thousandths, wide enough for any 64-bit count times the scale.
            const auto units = [](const Cell& c) -> long double {
                return c.type == Cell::Money ? (long double)c.i
                       : c.type == Cell::Int ? (long double)c.i * Money::kScale
                                             : (long double)c.d * Money::kScale;
            };
            const long double x = units(a), y = units(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (a.type == Cell::Int && b.type == Cell::Int) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
        const double x = a.type == Cell::Real ? a.d : double(a.i);
        const double y = b.type == Cell::Real ? b.d : double(b.i);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (an != bn) return an ? -1 : 1; // numbers before texts
    return foldCompare(cellText(a), cellText(b));
}

// --- editing -----------------------------------------------------------------------------------

void Dataset::append() {
    checkState(false);
    if (!leaveEdit()) return;
    if (beforeInsert && !beforeInsert(*this)) return;
    // A row added goes after every row, as in a list read whole.
    readRemainingRows();
    const size_t ncol = m_fields.size();
    if (!m_windowed) m_cells.resize(m_cells.size() + ncol);
    m_keys.resize(m_keys.size() + m_sources.size());
    m_deleted.push_back(0);
    const std::uint32_t sr = m_storageRows++;
    if (m_windowed) {
        m_win->indexValid = false;
        pinnedRow(sr);
    }
    m_visible.push_back(sr);
    m_posDirty = true;
    m_buffer.assign(ncol, Value());
    m_modified.clear();
    m_state = State::Insert;
    emitReset();
    m_cur = -1;
    setCurrent(int(m_visible.size()) - 1);
    m_bof = m_eof = false;
    Q_EMIT stateChanged();
    if (afterInsert) afterInsert(*this);
}

void Dataset::edit() {
    checkState(false);
    if (m_state == State::Edit || m_state == State::Insert) return;
    if (m_visible.empty() || m_cur < 0) {
        append();
        return;
    }
    if (beforeEdit && !beforeEdit(*this)) return;
    const std::uint32_t sr = currentStorageRow();
    // The row is written only as it was read now: a page read again meanwhile must not change that.
    if (m_windowed) pinnedRow(sr);
    m_buffer.resize(m_fields.size());
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_buffer[i] = cellValue(cell(sr, int(i)), m_fields[i].type);
    m_modified.clear();
    m_state = State::Edit;
    Q_EMIT stateChanged();
}

void Dataset::cancel() {
    if (m_state == State::Insert) {
        const std::uint32_t sr = currentStorageRow();
        if (sr != UINT32_MAX) {
            m_deleted[sr] = 1;
            m_visible.erase(m_visible.begin() + m_cur);
            m_posDirty = true;
        }
        m_state = State::Browse;
        m_buffer.clear();
        m_modified.clear();
        const int pos = std::min(m_cur, int(m_visible.size()) - 1);
        m_cur = -1;
        emitReset();
        setCurrent(pos);
        Q_EMIT stateChanged();
        return;
    }
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_modified.clear();
        if (!m_disabled) Q_EMIT rowChanged(m_cur);
        Q_EMIT stateChanged();
    }
}

bool Dataset::post() {
    if (m_state != State::Edit && m_state != State::Insert) return true;
    if (beforePost && !beforePost(*this)) return false;
    try {
        if (m_state == State::Insert)
            writeInsert();
        else
            writeUpdate();
    } catch (const DbError& e) {
        if (onPostError && onPostError(*this, e) == PostErrorAction::Abort) return false;
        throw;
    }
    // the buffer becomes the row
    const std::uint32_t sr = currentStorageRow();
    for (int col : m_modified)
        cellRef(sr, col) = makeCell(m_buffer[size_t(col)], m_fields[size_t(col)].type);
    const bool wasInsert = m_state == State::Insert;
    if (wasInsert) m_counted = -1;
    if (wasInsert && m_primarySlot >= 0) {
        // The new row as writeInsert() learnt it: by the key the server returned, else by the
        // connection's last row ID.
        const QString& rowId = m_conn.capabilities().implicitRowId;
        const bool byKey = m_conn.capabilities().newRowId == Capabilities::NewRowId::Returning &&
                           !m_sources[size_t(m_primarySlot)]->keyColumn.isEmpty();
        refetchRow(sr, m_primarySlot, byKey || rowId.isEmpty() ? keyColumnSql(m_primarySlot) : rowId,
                   m_insertedId);
    } else
        for (int col : m_modified) {
            // an edited key names the row from now on
            const FieldInfo& f = m_fields[size_t(col)];
            if (f.tableSlot >= 0 && !m_sources[size_t(f.tableSlot)]->keyColumn.isEmpty() &&
                f.baseColumn.compare(m_sources[size_t(f.tableSlot)]->keyColumn, Qt::CaseInsensitive) == 0)
                keyRef(sr, f.tableSlot) = makeCell(m_buffer[size_t(col)], FieldType::Unknown);
        }
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    if (!m_disabled) Q_EMIT rowChanged(m_cur);
    Q_EMIT stateChanged();
    if (afterPost) afterPost(*this);
    return true;
}

void Dataset::writeInsert() {
    if (m_primarySlot < 0) throw DbError(DbError::Code::State, QStringLiteral("这个查询的结果不能修改。"));
    const Source& src = *m_sources[size_t(m_primarySlot)];
    QStringList cols, names;
    Params params;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const FieldInfo& f = m_fields[i];
        if (f.tableSlot != m_primarySlot || f.type == FieldType::Counter || m_buffer[i].isNull()) continue;
        const QString p = QStringLiteral("p%1").arg(i);
        cols << sql::quoteIdent(f.baseColumn);
        names << QLatin1Char(':') + p;
        params.push_back({p, m_buffer[i]});
    }
    const QString stmt =
        cols.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sql::quoteIdent(src.table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(sql::quoteIdent(src.table), cols.join(QLatin1Char(',')), names.join(QLatin1Char(',')));
    if (m_conn.capabilities().newRowId == Capabilities::NewRowId::Returning && !src.keyColumn.isEmpty()) {
        // The server says which row it made: by its key, an identity or a typed one.
        m_insertedId =
            m_conn.scalar(stmt + QStringLiteral(" RETURNING ") + sql::quoteIdent(src.keyColumn), params);
    } else {
        m_conn.execute(stmt, params);
        m_insertedId = Value(m_conn.lastInsertId());
    }
    // every column of the row, not only the typed ones, is now what the file holds
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].tableSlot == m_primarySlot &&
            std::find(m_modified.begin(), m_modified.end(), int(i)) == m_modified.end())
            m_modified.push_back(int(i));
}

Value Dataset::storedValue(const Cell& c) const {
    // As read, not as the column's type would read it: a date's stored text compares exactly.
    return cellValue(c, FieldType::Unknown);
}

QString Dataset::rowAsRead(std::uint32_t sr, int slot, const std::vector<int>& cols, Params& params) const {
    QString where = keyColumnSql(slot) + QStringLiteral("=:key__");
    params.push_back({QStringLiteral("key__"), keyValue(sr, slot)});
    for (int col : cols) {
        const Cell& c = cell(sr, col);
        const QString column = sql::quoteIdent(m_fields[size_t(col)].baseColumn);
        if (c.type == Cell::Null) {
            where += QStringLiteral(" AND ") + column + QStringLiteral(" IS NULL");
        } else {
            const QString p = QStringLiteral("o%1").arg(col);
            where += QStringLiteral(" AND ") + column + QStringLiteral("=:") + p;
            params.push_back({p, storedValue(c)});
        }
    }
    return where;
}

void Dataset::refuseStale(std::uint32_t sr, int slot) {
    // The row as it is now is read again and shown; the values the user typed stay in the edit
    // buffer for a second try, which compares against what was read now.
    if (!refetchRow(sr, slot, keyColumnSql(slot), keyValue(sr, slot)))
        throw DbError(DbError::Code::Deleted, QStringLiteral("该记录已被其他用户删除！"));
    if (m_state == State::Edit)
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].tableSlot == slot &&
                std::find(m_modified.begin(), m_modified.end(), int(i)) == m_modified.end())
                m_buffer[i] = cellValue(cell(sr, int(i)), m_fields[i].type);
    if (!m_disabled) Q_EMIT rowChanged(m_cur);
    throw DbError(DbError::Code::Changed, QStringLiteral("该记录已被其他用户修改，请刷新后重新操作！"));
}

void Dataset::writeUpdate() {
    // Rows that name no base table cannot be written back: refused, never taken as saved.
    if (m_primarySlot < 0 && !m_modified.empty())
        throw DbError(DbError::Code::State, QStringLiteral("这个查询的结果不能修改。"));
    const std::uint32_t sr = currentStorageRow();
    // Each table's row is written only as it was read: the key, and every written column still
    // holding the value read. Edits of several tables are one transaction, so that a refusal of
    // one leaves none of them written.
    std::vector<int> slots;
    for (int col : m_modified) {
        const int slot = m_fields[size_t(col)].tableSlot;
        if (slot >= 0 && std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    std::optional<Connection::Transaction> tx;
    if (slots.size() > 1) tx.emplace(m_conn);
    for (const int s : slots) {
        QStringList sets;
        Params params;
        std::vector<int> cols;
        for (int col : m_modified) {
            const FieldInfo& f = m_fields[size_t(col)];
            if (f.tableSlot != s) continue;
            const QString p = QStringLiteral("p%1").arg(col);
            sets << sql::quoteIdent(f.baseColumn) + QStringLiteral("=:") + p;
            params.push_back({p, m_buffer[size_t(col)]});
            cols.push_back(col);
        }
        if (keyValue(sr, s).isNull())
            throw DbError(DbError::Code::State, QStringLiteral("无法保存：表“%1”中没有与这一行对应的记录。")
                                                    .arg(m_sources[size_t(s)]->table));
        const QString where = rowAsRead(sr, s, cols, params);
        const int n = m_conn.execute(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(sql::quoteIdent(m_sources[size_t(s)]->table), sets.join(QLatin1Char(',')), where),
            params);
        if (n == 0) refuseStale(sr, s);
    }
    if (tx) tx->commit();
}

bool Dataset::refetchRow(std::uint32_t sr, int slot, const QString& whereColumn, const Value& id) {
    QStringList cols;
    std::vector<int> which;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].tableSlot == slot) {
            cols << sql::quoteIdent(m_fields[i].baseColumn);
            which.push_back(int(i));
        }
    // Under a name of its own: a read shows no implicit row ID under its own name.
    cols << keyColumnSql(slot) + QStringLiteral(" AS \"__key\"");
    Connection::Query q = m_conn.query(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3=:r")
            .arg(cols.join(QLatin1Char(',')), sql::quoteIdent(m_sources[size_t(slot)]->table), whereColumn),
        {{QStringLiteral("r"), id}});
    if (!q->next()) return false;
    keyRef(sr, slot) = readKey(*q, int(which.size()));
    for (size_t k = 0; k < which.size(); ++k) {
        const int col = which[k];
        Value v = q->value(int(k));
        if (m_fields[size_t(col)].type == FieldType::Money && !v.isNull()) v = Value(v.toMoney());
        cellRef(sr, col) = makeCell(v, m_fields[size_t(col)].type);
    }
    return true;
}

void Dataset::remove() {
    checkState(false);
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) cancel();
    const std::uint32_t sr = currentStorageRow();
    if (sr == UINT32_MAX) throw DbError(DbError::Code::State, QStringLiteral("没有可删除的记录。"));
    if (m_primarySlot < 0) throw DbError(DbError::Code::State, QStringLiteral("这个查询的结果不能修改。"));
    // A row that cannot be named is not reported as deleted.
    const Value key = keyValue(sr, m_primarySlot);
    if (key.isNull())
        throw DbError(DbError::Code::State,
                      QStringLiteral("无法删除：这一行的关键字为空，无法确定文件中对应的记录。"));
    // Deleted only as it was read: a row another user changed meanwhile is shown again instead.
    std::vector<int> cols;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].tableSlot == m_primarySlot) cols.push_back(int(i));
    Params params;
    const QString where = rowAsRead(sr, m_primarySlot, cols, params);
    const int n = m_conn.execute(QStringLiteral("DELETE FROM %1 WHERE %2")
                                     .arg(sql::quoteIdent(m_sources[size_t(m_primarySlot)]->table), where),
                                 params);
    if (n == 0) {
        try {
            refuseStale(sr, m_primarySlot);
        } catch (const DbError& e) {
            if (e.code() != DbError::Code::Deleted) throw;
            // Already gone: it leaves the list too, and the user is told that someone else deleted it.
            dropCurrentRow();
            throw;
        }
    }
    dropCurrentRow();
}

void Dataset::dropCurrentRow() {
    m_counted = -1;
    const std::uint32_t sr = currentStorageRow();
    m_deleted[sr] = 1;
    m_visible.erase(m_visible.begin() + m_cur);
    m_posDirty = true;
    const int pos = std::min(m_cur, int(m_visible.size()) - 1);
    m_cur = -1;
    emitReset();
    setCurrent(pos);
    m_eof = m_visible.empty();
    m_bof = m_visible.empty();
}

// --- sort and filter -----------------------------------------------------------------------------

void Dataset::setSort(const QString& spec) {
    std::vector<std::pair<int, bool>> keys;
    for (const QString& part : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList words =
            part.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        bool desc = false;
        if (words.size() > 1) {
            const QString dir = words.last().toUpper();
            if (dir == QLatin1String("DESC") || dir == QLatin1String("ASC")) {
                desc = dir == QLatin1String("DESC");
                words.removeLast();
            }
        }
        const QString name = sql::unquote(words.join(QLatin1Char(' ')));
        const int col = fieldIndex(name);
        if (col < 0) throw DbError(DbError::Code::Syntax, QStringLiteral("排序字段“%1”不存在。").arg(name));
        keys.emplace_back(col, desc);
    }
    if (!leaveEdit()) return;
    m_sort = spec;
    m_sortKeys = std::move(keys);
    if (isOpen()) {
        const std::uint32_t sr = currentStorageRow();
        rebuildVisible();
        restoreCurrent(sr);
    }
}

void Dataset::setFilter(const QString& expr) {
    if (!isOpen()) {
        m_filterText = expr;
        return;
    }
    std::unique_ptr<FilterExpr> f = expr.trimmed().isEmpty() ? nullptr : FilterExpr::parse(expr, *this);
    m_filterText = expr;
    m_filter = std::move(f);
    if (m_filtered) {
        const std::uint32_t sr = currentStorageRow();
        rebuildVisible();
        restoreCurrent(sr);
    }
}

void Dataset::setFiltered(bool on) {
    if (on == m_filtered) return;
    if (!leaveEdit()) return;
    m_filtered = on;
    if (isOpen()) {
        if (!m_filter && !m_filterText.trimmed().isEmpty()) m_filter = FilterExpr::parse(m_filterText, *this);
        const std::uint32_t sr = currentStorageRow();
        rebuildVisible();
        restoreCurrent(sr);
    }
}

void Dataset::restoreCurrent(std::uint32_t storageRow) {
    if (!m_renumbered.empty()) {
        storageRow = storageRow < m_renumbered.size() ? m_renumbered[storageRow] : UINT32_MAX;
        m_renumbered.clear();
    }
    // A window still being read keeps its row when it is among the rows read first, else the
    // cursor goes to the first row (finding it would read every row).
    int pos = -1;
    if (storageRow != UINT32_MAX) {
        ensurePositions();
        if (storageRow < m_posOf.size()) pos = m_posOf[storageRow];
    }
    if (pos < 0) pos = m_visible.empty() ? -1 : 0;
    m_cur = -1;
    emitReset();
    setCurrent(pos);
    m_bof = m_eof = m_visible.empty();
}

bool Dataset::matches(std::uint32_t storageRow) const {
    return !m_filter || m_filter->matches(*this, storageRow);
}

bool Dataset::rowMatchesFilter(int row) const {
    if (row >= int(m_visible.size())) readRemainingRows();
    if (row < 0 || row >= int(m_visible.size())) return false;
    return matches(m_visible[size_t(row)]);
}

void Dataset::rebuildVisible() {
    if (m_windowed) {
        if (!m_filter && !m_filterText.trimmed().isEmpty()) m_filter = FilterExpr::parse(m_filterText, *this);
        if (windowVisible()) return;
        // A computed column, or a comparison SQL cannot say alike: the rows are read whole.
        materialize();
    }
    m_visible.clear();
    m_visible.reserve(m_storageRows);
    if (!m_filtered && !m_filter && m_filterText.trimmed().isEmpty()) {
        for (std::uint32_t r = 0; r < m_storageRows; ++r)
            if (!m_deleted[r]) m_visible.push_back(r);
    } else {
        if (!m_filter && !m_filterText.trimmed().isEmpty()) m_filter = FilterExpr::parse(m_filterText, *this);
        for (std::uint32_t r = 0; r < m_storageRows; ++r)
            if (!m_deleted[r] && (!m_filtered || matches(r))) m_visible.push_back(r);
    }
    if (!m_sortKeys.empty()) {
        std::stable_sort(m_visible.begin(), m_visible.end(), [this](std::uint32_t x, std::uint32_t y) {
            for (const auto& [col, desc] : m_sortKeys) {
                const int c = compareCells(cell(x, col), cell(y, col), m_fields[size_t(col)].type);
                if (c != 0) return desc ? c > 0 : c < 0;
            }
            return false;
        });
    }
    m_posDirty = true;
}

void Dataset::ensurePositions() const {
    if (!m_posDirty && m_posOf.size() == m_storageRows) return;
    m_posOf.assign(m_storageRows, -1);
    for (size_t i = 0; i < m_visible.size(); ++i)
        m_posOf[m_visible[i]] = int(i);
    m_posDirty = false;
}

bool Dataset::findFrom(int row, int step) {
    checkState(false);
    // Forwards, the rows read so far are searched before the rest is read.
    if (step < 0) readRemainingRows();
    for (;;) {
        for (; row >= 0 && row < int(m_visible.size()); row += step)
            if (matches(m_visible[size_t(row)])) {
                moveTo(row);
                return true;
            }
        if (!m_partial || row < 0) return false;
        readRemainingRows();
    }
}

bool Dataset::findFirst() {
    return findFrom(0, 1);
}
bool Dataset::findNext() {
    return findFrom(std::max(m_cur + 1, 0), 1);
}
bool Dataset::findPrior() {
    readRemainingRows();
    return findFrom(std::min(m_cur, int(m_visible.size())) - 1, -1);
}
bool Dataset::findLast() {
    readRemainingRows();
    return findFrom(int(m_visible.size()) - 1, -1);
}

// --- bookmarks -----------------------------------------------------------------------------------

Dataset::Bookmark Dataset::bookmarkAt(int row) const {
    if (row >= int(m_visible.size())) readRemainingRows();
    if (row < 0 || row >= int(m_visible.size())) return 0;
    return ((m_generation & 0xff) << kGenShift) | ((m_visible[size_t(row)] + 1) & kRowMask);
}

Dataset::Bookmark Dataset::bookmark() const {
    return bookmarkAt(m_cur);
}

bool Dataset::bookmarkValid(Bookmark b) const {
    if (b == 0 || (b >> kGenShift) != (m_generation & 0xff)) return false;
    const std::uint32_t r = (b & kRowMask) - 1;
    return r < m_storageRows && !m_deleted[r];
}

int Dataset::rowOfBookmark(Bookmark b) const {
    if (!bookmarkValid(b)) return -1;
    ensurePositions();
    const std::uint32_t r = (b & kRowMask) - 1;
    if ((r >= m_posOf.size() || m_posOf[r] < 0) && m_partial) {
        readRemainingRows();
        ensurePositions();
    }
    return r < m_posOf.size() ? m_posOf[r] : -1;
}

bool Dataset::gotoBookmark(Bookmark b) {
    const int row = rowOfBookmark(b);
    if (row < 0) return false;
    moveTo(row);
    return true;
}

void Dataset::emitReset() {
    if (!m_disabled) Q_EMIT rowsReset();
}

void Dataset::enableControls() {
    if (m_disabled > 0 && --m_disabled == 0) {
        Q_EMIT rowsReset();
        Q_EMIT currentChanged(m_cur);
    }
}

std::size_t Dataset::memoryBytes() const {
    return m_cells.capacity() * sizeof(Cell) + m_arena.capacity() + m_keys.capacity() * sizeof(Cell) +
           m_deleted.capacity() + m_visible.capacity() * sizeof(std::uint32_t) +
           m_posOf.capacity() * sizeof(int) + windowBytes();
}

std::size_t Dataset::windowBytes() const {
    if (!m_win) return 0;
    std::size_t n = m_win->pinnedCells.capacity() * sizeof(Cell) +
                    m_win->slots.capacity() * sizeof(std::uint32_t) +
                    (m_win->at.size() + m_win->pinned.size()) * 32;
    for (const auto& p : m_win->pages)
        n += p.cells.capacity() * sizeof(Cell) + p.arena.capacity() +
             p.rows.capacity() * sizeof(std::uint32_t);
    return n;
}

QString Dataset::totalsBase(const QString& select, const QString& where, const Params& params) const {
    QString base = m_win->baseSql;
    if (m_conn.capabilities().dropsUnusedJoins) return base;
    // A lookup join that the totals do not name is left out, the last first (a later join may
    // look up through an earlier one): the rows are those of the tables before it, and the
    // engine can sum them from an index that holds the summed columns.
    const QString rowId = m_conn.capabilities().implicitRowId;
    for (size_t n = m_win->from.size(); n-- > 1;) {
        const auto join = sql::lookupJoin(base, m_win->from[n], rowId);
        if (!join) continue;
        const QString& without = join->without;
        // Named anywhere in the statement (a condition of the list or of the filter), the
        // statement does not compile without it; LIMIT 0 runs none of it.
        try {
            m_conn.queryNative(
                withCondition(withSelectList(without, select), where) + QStringLiteral(" LIMIT 0"), params);
            base = without;
        } catch (const DbError&) {
        }
    }
    return base;
}

std::vector<Dataset::ColumnTotal> Dataset::columnTotals(const std::vector<int>& cols, std::int64_t* rows) const {
    std::vector<ColumnTotal> out(cols.size());
    const auto add = [](ColumnTotal& t, const Value& v, int sign) {
        switch (v.kind()) {
        case Value::Kind::Money:
            t.sum = Value(Money::fromUnits(t.sum.isNull() ? 0 : t.sum.toMoney().units()) +
                          Money::fromUnits(sign * v.toMoney().units()));
            t.count += sign;
            break;
        case Value::Kind::Int:
            if (t.sum.kind() == Value::Kind::Money)
                t.sum = Value(t.sum.toMoney() + Money::fromInt(sign * v.toInt()));
            else if (t.sum.kind() == Value::Kind::Float)
                t.sum = Value(t.sum.toDouble() + sign * double(v.toInt()));
            else
                t.sum = Value((t.sum.isNull() ? 0 : t.sum.toInt()) + sign * v.toInt());
            t.count += sign;
            break;
        case Value::Kind::Float:
            t.sum = Value((t.sum.isNull() ? 0.0 : t.sum.toDouble()) + sign * v.toDouble());
            t.count += sign;
            break;
        default:
            break;
        }
    };
    const bool editing = m_state == State::Edit || m_state == State::Insert;
    std::vector<size_t> inSql;
    QStringList list;
    for (size_t k = 0; k < cols.size(); ++k) {
        const int col = cols[k];
        if (col < 0 || col >= fieldCount()) continue;
        const QString c = m_windowed ? columnSql(col) : QString();
        const FieldType t = m_fields[size_t(col)].type;
        if (c.isEmpty() || !(isIntegerType(t) || t == FieldType::Money || t == FieldType::Float)) {
            // Read whole, or a column SQL cannot sum as it is shown: row by row.
            for (int r = 0; r < rowCount(); ++r)
                add(out[k], valueAt(r, col), 1);
            continue;
        }
        inSql.push_back(k);
        list << QStringLiteral("COUNT(%1)").arg(c);
        // Amounts in ten-thousandths as integers: exact, never through a double.
        list << (t == FieldType::Money ? QStringLiteral("CAST(SUM(CAST(ROUND(%1*%2) AS BIGINT)) AS BIGINT)")
                                             .arg(c)
                                             .arg(Money::kScale)
                                       : QStringLiteral("SUM(%1)").arg(c));
    }
    if (rows) {
        if (m_windowed) {
            // The rows in the file, and the one being added here.
            list.prepend(QStringLiteral("COUNT(*)"));
        } else {
            *rows = rowCount();
        }
    }
    const int lead = rows && m_windowed ? 1 : 0;
    if (inSql.empty() && lead == 0) return out;
    Params params = m_params;
    QString where;
    if (m_filtered && m_filter) {
        // The rows shown are those of the condition (the window read them by it).
        if (const auto w = filterSql(params, !m_conn.capabilities().dropsUnusedJoins)) where = *w;
    }
    const QString select = list.join(QLatin1Char(','));
    Connection::Query q = m_conn.queryNative(
        withCondition(withSelectList(totalsBase(select, where, params), select), where), params);
    if (q->next()) {
        if (lead) {
            m_counted = q->integer(0);
            *rows = m_counted + (m_state == State::Insert ? 1 : 0);
        }
        for (size_t j = 0; j < inSql.size(); ++j) {
            ColumnTotal& t = out[inSql[j]];
            const int col = cols[inSql[j]];
            t.count = q->kind(lead + int(2 * j)) == CellKind::Null ? 0 : q->integer(lead + int(2 * j));
            if (t.count == 0) continue; // no values: no sum, as when read whole
            const int sc = lead + int(2 * j + 1);
            const CellKind kind = q->kind(sc);
            if (m_fields[size_t(col)].type == FieldType::Money) {
                std::int64_t units = 0;
                if (kind == CellKind::Integer)
                    units = q->integer(sc);
                else if (kind == CellKind::Text)
                    units = QString::fromUtf8(q->text(sc).data(), qsizetype(q->text(sc).size())).toLongLong();
                else if (kind == CellKind::Real)
                    units = std::llround(q->real(sc));
                t.sum = Value(Money::fromUnits(units));
            } else if (kind == CellKind::Real || m_fields[size_t(col)].type == FieldType::Float) {
                t.sum = Value(kind == CellKind::Null
                                  ? 0.0
                                  : (kind == CellKind::Integer ? double(q->integer(sc)) : q->real(sc)));
            } else {
                t.sum = Value(kind == CellKind::Null ? std::int64_t(0) : q->integer(sc));
            }
        }
    }
    // The row being edited counts as typed, not as stored.
    if (editing && m_cur >= 0)
        for (size_t k : inSql) {
            const int col = cols[k];
            if (m_state == State::Edit)
                add(out[k], cellValue(cell(currentStorageRow(), col), m_fields[size_t(col)].type), -1);
            add(out[k], m_buffer[size_t(col)], 1);
        }
    return out;
}

} // namespace zeph
