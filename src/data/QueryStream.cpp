/*
 * Runs a statement and hands out its rows one at a time, converting each cell by both its column's
 * type and the kind of value actually stored. The constructor fixes the columns, then next() moves
 * the cursor and overwrites the caller's vector, so values needed later must be copied out first.
 * count() needs no stream and runs a query of its own.
 */
#include "data/QueryStream.h"

#include <cmath>

namespace zeph {

QueryStream::QueryStream(Connection& c, const QString& sql, const Params& params, Spelling spelling)
    : m_query(spelling == Spelling::Native ? c.queryNative(sql, params) : c.query(sql, params)) {
    // Filled before any row is fetched, so columns() is complete even for an empty result.
    const int n = m_query->columnCount();
    m_columns.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const ColumnInfo info = m_query->column(i);
        m_columns.push_back({info.ownName(), info.type});
    }
}

bool QueryStream::next(std::vector<Value>& row) {
    Cursor& st = *m_query;
    if (!st.next()) return false;
    row.resize(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int col = int(i);
        const FieldType type = m_columns[i].type;
        Value& v = row[i];
        std::optional<Money> amount;
        bool amountColumn = type == FieldType::Money;
        switch (st.kind(col)) {
        case CellKind::Null:
            v = Value();
            // Goes straight to the next column: a null in a money column stays null and skips the
            // range check below.
            continue;
        case CellKind::Integer:
            if (amountColumn)
                amount = Money::checkedFromInt(st.integer(col));
            else
                v = Value(st.integer(col));
            break;
        case CellKind::Real: {
            const double d = st.real(col);
            if (amountColumn)
                amount = Money::checkedFromDouble(d);
            else if (isIntegerType(type) && d == std::floor(d) && std::fabs(d) < 9e18)
                v = Value(std::int64_t(d));
            else
                v = Value(d);
            break;
        }
        case CellKind::Text: {
            const std::string_view t = st.text(col);
            if (type == FieldType::Date) {
                // Most cells of a date column are dates: read from the bytes as they come.
                Value d = Value::dateFromUtf8(t);
                if (!d.isNull()) {
                    v = std::move(d);
                    amountColumn = false;
                    break;
                }
            }
            const QString s = QString::fromUtf8(t.data(), qsizetype(t.size()));
            amountColumn = false; // a text that is no amount stays a text, as a Dataset shows it
            if (type == FieldType::Money) {
                if (const std::optional<Money> m = Money::parse(s)) {
                    v = Value(*m);
                    break;
                }
            }
            v = Value(s);
            break;
        }
        }
        // Integer and real money cells are settled here: a stored 75 arrives as 750000 units, and
        // one beyond the range left amount empty and throws with its column name.
        if (amountColumn) {
            if (!amount) {
                const std::string_view t = st.text(col);
                throw DbError(DbError::Code::BadValue,
                              QStringLiteral("字段“%1”的金额超出范围（%2）")
                                  .arg(m_columns[i].name, QString::fromUtf8(t.data(), qsizetype(t.size()))));
            }
            v = Value(*amount);
        }
    }
    return true;
}

std::optional<qint64> QueryStream::count(Connection& c, const QString& sql, const Params& params) {
    try {
        // The alias is there because some servers refuse an unnamed subquery.
        return c
            .scalar(QStringLiteral("select count(*) from (") + sql + QStringLiteral(") as counted__"), params)
            .toInt();
    } catch (const DbError&) {
        // Not a query that can stand inside another (a pragma, a statement with its own ';'):
        // the rows are counted as they are read instead.
        return std::nullopt;
    }
}

} // namespace zeph
