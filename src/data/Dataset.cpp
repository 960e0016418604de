#include "data/Dataset.h"

#include "data/FilterExpr.h"
#include "data/SqlDialect.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace zeph {

struct Dataset::Source {
    QString table;
    QString ref;
    QString keyColumn; // empty: the row is named by its rowid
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

constexpr int kGenShift = 24;
constexpr std::uint32_t kRowMask = (1u << kGenShift) - 1;

} // namespace

Dataset::Dataset(Connection& connection, QObject* parent) : QObject(parent), m_conn(connection) {}

Dataset::~Dataset() = default;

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
    m_buffer.clear();
    m_modified.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    m_filter.reset();
    emitReset();
    Q_EMIT stateChanged();
}

void Dataset::readRows() {
    const QString translated = m_conn.translate(m_sql);
    const QString implicitRowId = m_conn.capabilities().implicitRowId;
    std::vector<sql::FromTable> from = sql::editableSources(translated);
    for (auto& f : from)
        f.keyColumn = identityColumn(f.table);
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
    // database reads them: on a server, by the keys of its tables.
    const auto ordered = [&](const QString& select) {
        if (m_conn.capabilities().insertOrder || from.empty() || endsItsOwnWay(select)) return select;
        QStringList keys;
        for (const auto& f : from)
            keys << sql::nameInStatement(f.ref) + QLatin1Char('.') + sql::nameInStatement(f.keyColumn);
        return select + QStringLiteral(" ORDER BY ") + keys.join(QLatin1Char(','));
    };
    std::optional<Connection::Query> query;
    try {
        query.emplace(
            m_conn.queryNative(locked(ordered(sql::withRowids(translated, from, implicitRowId))), m_params));
    } catch (const DbError& e) {
        // Rows locked by another workstation past the timeout are no rows that cannot be named:
        // read again without their lock, a run would go on and its changes of them be lost.
        if (from.empty() || e.code() == DbError::Code::Busy) throw;
        // Rows that cannot be named stay read-only; the query itself must still run.
        from.clear();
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
    ++m_generation;
    const size_t ncol = m_fields.size();
    std::vector<FieldType> types(ncol);
    for (size_t i = 0; i < ncol; ++i)
        types[i] = m_fields[i].type;

    // A stored amount beyond what an amount can be (put there by another tool) is refused, never
    // read as another number: the column of the first such cell.
    int outOfRange = -1;
    QString outOfRangeText;
    auto forget = qScopeGuard([this] {
        m_fields.clear();
        m_cells.clear();
        m_arena.clear();
        m_keys.clear();
        m_storageRows = 0;
    });
    while (st.next()) {
        const size_t base = m_cells.size();
        m_cells.resize(base + ncol);
        for (size_t i = 0; i < ncol; ++i) {
            Cell& c = m_cells[base + i];
            const int col = int(i);
            switch (st.kind(col)) {
            case CellKind::Integer: {
                const std::int64_t v = st.integer(col);
                if (types[i] == FieldType::Money) {
                    const std::optional<Money> m = Money::checkedFromInt(v);
                    if (!m) outOfRange = int(i);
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
                if (types[i] == FieldType::Money) {
                    const std::optional<Money> m = Money::checkedFromDouble(d);
                    if (!m) outOfRange = int(i);
                    c.type = Cell::Money;
                    c.i = m ? m->units() : 0;
                } else if (isIntegerType(types[i]) && d == std::floor(d) && std::fabs(d) < 9e18) {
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
                if (types[i] == FieldType::Money) {
                    if (auto m = Money::parse(QString::fromUtf8(t.data(), qsizetype(t.size())))) {
                        c.type = Cell::Money;
                        c.i = m->units();
                        break;
                    }
                }
                c.type = Cell::Text;
                c.off = m_arena.size();
                c.len = std::uint32_t(t.size());
                m_arena.append(t.data(), t.size());
                break;
            }
            case CellKind::Null:
                break;
            }
        }
        for (int h = 0; h < hidden; ++h)
            m_keys.push_back(readKey(st, nf + h));
        ++m_storageRows;
        if (outOfRange >= 0) {
            const std::string_view t = st.text(outOfRange);
            outOfRangeText = QString::fromUtf8(t.data(), qsizetype(t.size()));
            throw DbError(DbError::Code::BadValue,
                          QStringLiteral("字段“%1”的金额超出范围（%2）")
                              .arg(m_fields[size_t(outOfRange)].name, outOfRangeText));
        }
    }
    forget.dismiss();
    // The statement is finished when the query goes, now: no read lock outlives open().
    m_deleted.assign(m_storageRows, 0);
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
    if (!keep.isNull() && m_primarySlot >= 0 && m_sources[size_t(m_primarySlot)]->table == keepTable)
        for (size_t i = 0; i < m_visible.size(); ++i)
            if (keyValue(m_visible[i], m_primarySlot) == keep) {
                pos = int(i);
                break;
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

QString Dataset::keyColumnSql(int slot) const {
    const QString& k = m_sources[size_t(slot)]->keyColumn;
    return k.isEmpty() ? m_conn.capabilities().implicitRowId : sql::quoteIdent(k);
}

Value Dataset::keyValue(std::uint32_t sr, int slot) const {
    return cellValue(m_keys[size_t(sr) * m_sources.size() + size_t(slot)], FieldType::Unknown);
}

Dataset::Cell& Dataset::keyRef(std::uint32_t sr, int slot) {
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
    setCurrent(int(m_visible.size()) - 1);
    m_eof = true;
    m_bof = m_visible.empty();
}

void Dataset::next() {
    checkState(false);
    if (!leaveEdit()) return;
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
        const QString s = QString::fromUtf8(m_arena.data() + c.off, qsizetype(c.len));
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
    if (row < 0 || row >= int(m_visible.size()) || col < 0 || col >= fieldCount()) return {};
    if (row == m_cur && (m_state == State::Edit || m_state == State::Insert)) return m_buffer[size_t(col)];
    return cellValue(cell(m_visible[size_t(row)], col), m_fields[size_t(col)].type);
}

QString Dataset::textAt(int row, int col) const {
    if (row < 0 || row >= int(m_visible.size()) || col < 0 || col >= fieldCount()) return {};
    if (row == m_cur && (m_state == State::Edit || m_state == State::Insert))
        return m_buffer[size_t(col)].toString();
    const Cell& c = cell(m_visible[size_t(row)], col);
    if (c.type == Cell::Text) {
        QString s = QString::fromUtf8(m_arena.data() + c.off, qsizetype(c.len));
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
    const int col = requireField(name);
    const FieldType t = m_fields[size_t(col)].type;
    const Value want = v.isNull() ? Value() : v.coerced(t == FieldType::Counter ? FieldType::Long : t, name);
    const Cell target = makeCell(want, t);
    for (size_t i = 0; i < m_visible.size(); ++i) {
        const Cell& c = cell(m_visible[i], col);
        if (target.type == Cell::Null ? c.type == Cell::Null
                                      : (c.type != Cell::Null && compareCells(c, target, t) == 0)) {
            if (int(i) != m_cur && !leaveEdit()) return false;
            setCurrent(int(i));
            m_bof = m_eof = false;
            return true;
        }
    }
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
    const size_t ncol = m_fields.size();
    m_cells.resize(m_cells.size() + ncol);
    m_keys.resize(m_keys.size() + m_sources.size());
    m_deleted.push_back(0);
    const std::uint32_t sr = m_storageRows++;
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
    if (wasInsert && m_primarySlot >= 0) {
        const QString& rowId = m_conn.capabilities().implicitRowId;
        refetchRow(sr, m_primarySlot, rowId.isEmpty() ? keyColumnSql(m_primarySlot) : rowId, m_insertedId);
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
    cols << keyColumnSql(slot);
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
    if (row < 0 || row >= int(m_visible.size())) return false;
    return matches(m_visible[size_t(row)]);
}

void Dataset::rebuildVisible() {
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
    for (; row >= 0 && row < int(m_visible.size()); row += step)
        if (matches(m_visible[size_t(row)])) {
            moveTo(row);
            return true;
        }
    return false;
}

bool Dataset::findFirst() {
    return findFrom(0, 1);
}
bool Dataset::findNext() {
    return findFrom(std::max(m_cur + 1, 0), 1);
}
bool Dataset::findPrior() {
    return findFrom(std::min(m_cur, int(m_visible.size())) - 1, -1);
}
bool Dataset::findLast() {
    return findFrom(int(m_visible.size()) - 1, -1);
}

// --- bookmarks -----------------------------------------------------------------------------------

Dataset::Bookmark Dataset::bookmarkAt(int row) const {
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
    return m_posOf[(b & kRowMask) - 1];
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
           m_posOf.capacity() * sizeof(int);
}

} // namespace zeph
