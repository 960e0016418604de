#include "data/Dataset.h"

#include "data/FilterExpr.h"
#include "data/SqlDialect.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <sqlite3.h>

namespace zeph {

struct Dataset::Source {
    QString table;
    QString ref;
    QString keyColumn; // empty: the row is named by its rowid
};

namespace {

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

int charCount(const QString& s) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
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
    const QString translated = sql::translate(m_sql);
    std::vector<sql::FromTable> from = sql::editableSources(translated);
    for (auto& f : from)
        f.keyColumn = identityColumn(f.table);
    sqlite3_stmt* st = nullptr;
    try {
        st = m_conn.prepareNative(sql::withRowids(translated, from), m_params);
    } catch (const DbError&) {
        if (from.empty()) throw;
        // Rows that cannot be named stay read-only; the query itself must still run.
        from.clear();
        st = m_conn.prepareNative(translated, m_params);
    }

    const int total = sqlite3_column_count(st);
    const int hidden = int(from.size());
    const int nf = total - hidden;
    std::vector<FieldInfo> fields(size_t(std::max(nf, 0)));
    m_sources.clear();
    for (const auto& f : from)
        m_sources.push_back(std::make_unique<Source>(Source{f.table, f.ref, f.keyColumn}));
    for (int i = 0; i < nf; ++i) {
        FieldInfo& f = fields[size_t(i)];
        f.name = QString::fromUtf8(sqlite3_column_name(st, i));
        f.type = typeFromDecl(sqlite3_column_decltype(st, i), f.size);
        const char* table = sqlite3_column_table_name(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        if (table && origin) {
            f.table = QString::fromUtf8(table);
            f.baseColumn = QString::fromUtf8(origin);
            // SQLite numbers the columns of a bracketed join that share a name ("名称简码:1"); the
            // system knows them by their own names.
            const int colon = f.name.lastIndexOf(QLatin1Char(':'));
            if (colon > 0 && f.name.left(colon).compare(f.baseColumn, Qt::CaseInsensitive) == 0)
                f.name = f.baseColumn;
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

    int rc;
    // A stored amount beyond what an amount can be (put there by another tool) is refused, never
    // read as another number: the column of the first such cell.
    int outOfRange = -1;
    QString outOfRangeText;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const size_t base = m_cells.size();
        m_cells.resize(base + ncol);
        for (size_t i = 0; i < ncol; ++i) {
            Cell& c = m_cells[base + i];
            const int col = int(i);
            switch (sqlite3_column_type(st, col)) {
            case SQLITE_INTEGER: {
                const std::int64_t v = sqlite3_column_int64(st, col);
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
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(st, col);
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
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const int len = sqlite3_column_bytes(st, col);
                const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
                if (types[i] == FieldType::Money) {
                    if (auto m = Money::parse(QString::fromUtf8(p, len))) {
                        c.type = Cell::Money;
                        c.i = m->units();
                        break;
                    }
                }
                c.type = Cell::Text;
                c.off = m_arena.size();
                c.len = std::uint32_t(len);
                m_arena.append(p, size_t(len));
                break;
            }
            default:
                break;
            }
        }
        for (int h = 0; h < hidden; ++h) {
            Cell k;
            switch (sqlite3_column_type(st, nf + h)) {
            case SQLITE_INTEGER:
                k.type = Cell::Int;
                k.i = sqlite3_column_int64(st, nf + h);
                break;
            case SQLITE_NULL:
                break;
            default: {
                const int len = sqlite3_column_bytes(st, nf + h);
                k.type = Cell::Text;
                k.off = m_arena.size();
                k.len = std::uint32_t(len);
                m_arena.append(reinterpret_cast<const char*>(sqlite3_column_text(st, nf + h)), size_t(len));
            }
            }
            m_keys.push_back(k);
        }
        ++m_storageRows;
        if (outOfRange >= 0) {
            outOfRangeText =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, outOfRange)));
            break;
        }
    }
    if (rc != SQLITE_DONE) {
        try {
            if (outOfRange >= 0)
                throw DbError(DbError::Code::BadValue,
                              QStringLiteral("字段“%1”的金额超出范围（%2）")
                                  .arg(m_fields[size_t(outOfRange)].name, outOfRangeText));
            m_conn.fail(rc);
        } catch (...) {
            m_conn.release(st);
            m_fields.clear();
            m_cells.clear();
            m_arena.clear();
            m_keys.clear();
            m_storageRows = 0;
            throw;
        }
    }
    // Finish the statement now: no read lock outlives open().
    m_conn.release(st);
    m_deleted.assign(m_storageRows, 0);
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
    // The integer key, else a one-column unique index, else nothing (rowid).
    try {
        sqlite3_stmt* st =
            m_conn.prepareNative(QStringLiteral("PRAGMA table_info(%1)").arg(sql::quoteIdent(table)), {});
        QString key;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            if (sqlite3_column_int(st, 5) == 1 &&
                type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
        m_conn.release(st);
        if (!key.isEmpty()) return key;
        QStringList unique;
        st = m_conn.prepareNative(QStringLiteral("PRAGMA index_list(%1)").arg(sql::quoteIdent(table)), {});
        while (sqlite3_step(st) == SQLITE_ROW)
            if (sqlite3_column_int(st, 2) == 1)
                unique << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        m_conn.release(st);
        for (const QString& idx : unique) {
            st = m_conn.prepareNative(QStringLiteral("PRAGMA index_info(%1)").arg(sql::quoteIdent(idx)), {});
            QStringList cols;
            while (sqlite3_step(st) == SQLITE_ROW)
                cols << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            m_conn.release(st);
            if (cols.size() == 1) return cols[0];
        }
    } catch (const DbError&) {
    }
    return {};
}

QString Dataset::keyColumnSql(int slot) const {
    const QString& k = m_sources[size_t(slot)]->keyColumn;
    return k.isEmpty() ? QStringLiteral("rowid") : sql::quoteIdent(k);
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
    if (wasInsert && m_primarySlot >= 0)
        refetchRow(sr, m_primarySlot);
    else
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
    m_conn.execute(stmt, params);
    m_insertedRowid = m_conn.lastInsertId();
    // every column of the row, not only the typed ones, is now what the file holds
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].tableSlot == m_primarySlot &&
            std::find(m_modified.begin(), m_modified.end(), int(i)) == m_modified.end())
            m_modified.push_back(int(i));
}

void Dataset::writeUpdate() {
    const std::uint32_t sr = currentStorageRow();
    for (size_t s = 0; s < m_sources.size(); ++s) {
        QStringList sets;
        Params params;
        for (int col : m_modified) {
            const FieldInfo& f = m_fields[size_t(col)];
            if (f.tableSlot != int(s)) continue;
            const QString p = QStringLiteral("p%1").arg(col);
            sets << sql::quoteIdent(f.baseColumn) + QStringLiteral("=:") + p;
            params.push_back({p, m_buffer[size_t(col)]});
        }
        if (sets.isEmpty()) continue;
        const Value key = keyValue(sr, int(s));
        if (key.isNull())
            throw DbError(
                DbError::Code::State,
                QStringLiteral("无法保存：表“%1”中没有与这一行对应的记录。").arg(m_sources[s]->table));
        params.push_back({QStringLiteral("key__"), key});
        const int n = m_conn.execute(
            QStringLiteral("UPDATE %1 SET %2 WHERE %3=:key__")
                .arg(sql::quoteIdent(m_sources[s]->table), sets.join(QLatin1Char(',')), keyColumnSql(int(s))),
            params);
        if (n == 0)
            throw DbError(DbError::Code::State,
                          QStringLiteral("无法保存：这一行已被其他用户删除或修改了关键字，请刷新后再试。"));
    }
}

void Dataset::refetchRow(std::uint32_t sr, int slot) {
    QStringList cols;
    std::vector<int> which;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].tableSlot == slot) {
            cols << sql::quoteIdent(m_fields[i].baseColumn);
            which.push_back(int(i));
        }
    if (cols.isEmpty()) return;
    cols << keyColumnSql(slot);
    sqlite3_stmt* st =
        m_conn.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid=:r")
                           .arg(cols.join(QLatin1Char(',')), sql::quoteIdent(m_sources[size_t(slot)]->table)),
                       {{QStringLiteral("r"), Value(m_insertedRowid)}});
    if (sqlite3_step(st) == SQLITE_ROW) {
        const int kc = int(which.size());
        Cell k;
        if (sqlite3_column_type(st, kc) == SQLITE_INTEGER) {
            k.type = Cell::Int;
            k.i = sqlite3_column_int64(st, kc);
        } else if (sqlite3_column_type(st, kc) != SQLITE_NULL) {
            k = makeCell(Value(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, kc)),
                                                 sqlite3_column_bytes(st, kc))),
                         FieldType::Unknown);
        }
        keyRef(sr, slot) = k;
        for (size_t k = 0; k < which.size(); ++k) {
            const int col = which[k];
            Value v;
            switch (sqlite3_column_type(st, int(k))) {
            case SQLITE_INTEGER:
                v = Value(std::int64_t(sqlite3_column_int64(st, int(k))));
                break;
            case SQLITE_FLOAT:
                v = Value(sqlite3_column_double(st, int(k)));
                break;
            case SQLITE_TEXT:
                v = Value(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, int(k))),
                                            sqlite3_column_bytes(st, int(k))));
                break;
            default:
                break;
            }
            if (m_fields[size_t(col)].type == FieldType::Money && !v.isNull()) v = Value(v.toMoney());
            cellRef(sr, col) = makeCell(v, m_fields[size_t(col)].type);
        }
    }
    m_conn.release(st);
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
    // A row that cannot be named, or that is no longer in the file, is not reported as deleted.
    const Value key = keyValue(sr, m_primarySlot);
    if (key.isNull())
        throw DbError(DbError::Code::State,
                      QStringLiteral("无法删除：这一行的关键字为空，无法确定文件中对应的记录。"));
    const int n = m_conn.execute(
        QStringLiteral("DELETE FROM %1 WHERE %2=:key__")
            .arg(sql::quoteIdent(m_sources[size_t(m_primarySlot)]->table), keyColumnSql(m_primarySlot)),
        {{QStringLiteral("key__"), key}});
    if (n == 0)
        throw DbError(DbError::Code::State,
                      QStringLiteral("无法删除：这一行已被其他用户删除或修改了关键字，请刷新后再试。"));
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
