#pragma once
// A query read row by row as a Dataset would show it (the same column names, money read as
// money, dates as dates), without holding its rows: for work that passes over every row once and
// keeps nothing, such as writing a spreadsheet of a million rows.
#include "data/Connection.h"
#include "data/Value.h"

#include <QString>
#include <optional>
#include <vector>

namespace zeph {

struct StreamColumn {
    QString name; // as a Dataset names it
    FieldType type = FieldType::Unknown;
};

class QueryStream {
public:
    // Whether the statement is in the system's SQL or already in the server's own spelling.
    enum class Spelling { System, Native };
    // Runs the statement; throws DbError.
    QueryStream(Connection& c, const QString& sql, const Params& params = {},
                Spelling spelling = Spelling::System);

    const std::vector<StreamColumn>& columns() const { return m_columns; }
    // The next row's values into row (one per column); false after the last row. Throws DbError,
    // also for a stored amount beyond what an amount can be, as a Dataset refuses it.
    bool next(std::vector<Value>& row);

    // The number of rows the statement gives, counted by the server before anything is read;
    // nullopt when the statement cannot be counted that way (it is not a plain query).
    static std::optional<qint64> count(Connection& c, const QString& sql, const Params& params = {});

private:
    Connection::Query m_query;
    std::vector<StreamColumn> m_columns;
};

} // namespace zeph
