#pragma once
// What the program asks of a database server. Each server has its own implementation in a folder
// of src/data (the file database in sqlite/); Connection is the only user of this interface, and
// nothing above Connection knows which server runs under it.
#include "data/DbError.h"
#include "data/Value.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zeph {

namespace sql {
class SqlWriter;
}

// A named parameter: the name without its colon, and its value.
struct Param {
    QString name;
    Value value;
};
using Params = std::vector<Param>;

// A column of a result: its name, its declared type, and the base table column it reads (both
// empty for a computed column).
struct ColumnInfo {
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0; // characters of a Text(n) column, 0 otherwise
    QString table;
    QString column;

    // The name the system knows the column by: a bracketed join numbers the columns that share a
    // name ("名称简码:1"), but a column read from a table keeps its own name.
    QString ownName() const {
        const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
        if (!column.isEmpty() && colon > 0 && name.left(colon).compare(column, Qt::CaseInsensitive) == 0)
            return column;
        return name;
    }
};

// A table as the database keeps it, in the dialect's terms: what a copy onto another server needs.
struct TableColumnDef {
    QString name;
    QString type; // the dialect's declared type: "COUNTER", "String(50)", "money", "Date", ...
    bool notNull = false;
};
struct TableIndexDef {
    QString name; // as the program named it (without the table's prefix)
    bool unique = false;
    QStringList columns;
};
struct TableDef {
    QString name;
    std::vector<TableColumnDef> columns;
    std::vector<TableIndexDef> indexes;
};

// A text searched for inside a column (a LIKE '%text%'): the column's name in its table, the column
// as the statement names it ("t"."设备名称"), and the text as it must appear, wildcards none.
struct SubstringTerm {
    QString column;
    QString columnSql;
    QString text;
};

// How the value of one cell of the current row is stored.
enum class CellKind : std::uint8_t { Null, Integer, Real, Text };

// A prepared statement with its values bound, read row by row. A Cursor belongs to its engine and
// is handed out inside a Connection::Query, which gives it back.
class Cursor {
public:
    virtual ~Cursor() = default;
    // Runs to the next row: false when there is none. Throws DbError.
    virtual bool next() = 0;
    virtual int columnCount() const = 0;
    virtual ColumnInfo column(int i) const = 0;
    // The cells of the current row.
    virtual CellKind kind(int i) const = 0;
    virtual std::int64_t integer(int i) const = 0;
    virtual double real(int i) const = 0;
    // UTF-8 bytes, valid until next() or the end of the query.
    virtual std::string_view text(int i) const = 0;
    // The cell as a Value (integers, reals and texts as stored; null as null).
    Value value(int i) const;
};

// The answers that differ from one server to another, fixed for a connection.
struct Capabilities {
    // How a statement given to the server writes a parameter: ":name" as the dialect does, or
    // numbered "$1", "$2", ...
    enum class Parameters { Named, Numbered };
    Parameters parameters = Parameters::Named;
    // How the ID of an inserted row comes back: the connection's last insert ID, or the
    // statement's own RETURNING clause.
    enum class NewRowId { LastInsertId, Returning };
    NewRowId newRowId = NewRowId::LastInsertId;
    // How a run keeps the rows it read from changing until it commits: its write transaction
    // already does (a file database locks the whole file at the transaction's start), or each
    // read row is locked (SELECT ... FOR UPDATE).
    enum class RowLocks { WriteTransaction, ForUpdate };
    RowLocks rowLocks = RowLocks::WriteTransaction;
    // The hidden column that names a row of a table without a key; empty when there is none.
    // No "select *" shows it, and a server shows it under no name but one given in the
    // statement: whoever wants it asks for it "AS" another name.
    QString implicitRowId;
    // Whether the whole database is one file that a copy backs up and a rename replaces.
    bool singleFile = false;
    // Whether the server can rewrite the database compactly (VACUUM).
    bool compact = false;
    // Whether a list without ORDER BY comes in the order its rows were made (the file database
    // reads a table by its row IDs). A server gives no such order: the lists ask for it, by each
    // table's orderColumn().
    bool insertOrder = true;
    // Whether a read's rows are made and sent ahead of being read (a server streams them), so a
    // read that wants only its first rows asks for no more (LIMIT). A file database makes each row
    // when it is read.
    bool rowsSentAhead = false;
    // Whether the server's planner leaves out by itself a LEFT JOIN that nothing names and that
    // matches at most one row (a lookup by its key). The file database keeps it in an aggregate,
    // reading every row's lookup for nothing, so a total over such a list is asked without it.
    bool dropsUnusedJoins = false;
};

class Engine {
public:
    virtual ~Engine() = default;

    virtual const Capabilities& capabilities() const = 0;
    // The writer that turns the system's SQL into this server's.
    virtual const sql::SqlWriter& writer() const = 0;

    // Opens the database; throws DbError (missing, not ours, damaged, wrong password, ...).
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // A prepared statement with its values bound. `translated` tells that the text is already in
    // the server's spelling; otherwise the writer turns the dialect into it (once per text:
    // statements are kept by their text). The cursor must be given back with release().
    virtual Cursor& prepare(const QString& sql, bool translated, const Params& params) = 0;
    virtual Cursor& prepare(const QString& sql, bool translated, std::span<const Value> values) = 0;
    virtual void release(Cursor& cursor) noexcept = 0;
    // Rows changed by the last statement that ran to its end.
    virtual int changes() = 0;
    virtual std::int64_t lastInsertId() = 0;
    // Whether a statement only reads (and returns columns).
    virtual bool onlyReads(const QString& sql) = 0;

    // Transactions: the outermost one. A write transaction takes the lock that keeps other
    // writers out of what the run reads (see Capabilities::rowLocks).
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Whether the server still holds the transaction this connection began: some failures end
    // it on the server's side (a full disk, a lost connection), and then nothing is left to commit.
    virtual bool transactionAlive() = 0;
    // Whether the data this connection opened was replaced since (a restore): a new transaction
    // must then open the database again.
    virtual bool replaced() = 0;
    // Holds a lock of the name until the transaction ends, so that two programs making the same
    // thing (a year's table) take turns: the second sees what the first made. The file database's
    // write transaction keeps every other writer out already.
    virtual void lockName(const QString& name) { (void)name; }

    virtual QStringList tableNames() = 0;
    virtual bool tableExists(const QString& name) = 0;
    // The column that names a row of the table: its integer key, else a one-column unique key;
    // empty when there is neither.
    virtual QString keyColumn(const QString& table) = 0;
    // The column whose values follow the order in which the table's rows were made: its
    // auto-numbered key, else the implicit row ID; empty when the table keeps no such order.
    virtual QString orderColumn(const QString& table) = 0;
    // The columns and indexes of a table. Throws DbError when the server cannot tell.
    virtual TableDef tableDefinition(const QString& table) = 0;
    // Gives the tables of a database made by an earlier version what this version makes its
    // tables with (on a server: the column that keeps the order of the rows). Returns the
    // tables changed; throws DbError.
    virtual QStringList upgradeTables() { return {}; }

    // Substring search (the lists' quick filter over several columns) through an index the server
    // keeps current as rows change. The columns of `table` such an index covers now; empty when
    // there is none.
    virtual QStringList substringIndexColumns(const QString& table) = 0;
    // Makes the index over `columns` of `table` when it is missing, calling progress(done, total)
    // now and then while the rows are indexed. An upgrade stopped half-way leaves no part of it:
    // the next one makes it whole. Returns why the server cannot have one, or cannot use it for
    // some texts (searches then work without it, slower), for the log; empty otherwise. Throws
    // DbError.
    virtual QString addSubstringIndex(const QString& table, const QStringList& columns,
                                      const std::function<void(qint64 done, qint64 total)>& progress) = 0;
    // A condition on the rows of `table` (named `tableRef` in the statement) that holds on every
    // row where one of the terms' columns contains its text, answered through the index; it may
    // hold on other rows too, so the exact comparison stays beside it. nullopt when the index
    // cannot answer (a column it does not cover, a text too short for it). Values are bound as
    // parameters added to `params`.
    virtual std::optional<QString> substringCondition(const QString& table, const QString& tableRef,
                                                      const std::vector<SubstringTerm>& terms,
                                                      Params& params) = 0;

    virtual void setBusyTimeout(int ms) = 0;
    // Limits the database's size (a full disk in tests); 0 for no limit. Not every server can.
    virtual void setSizeLimit(int pages) = 0;

    // Whole-database work of a single-file database.
    virtual void compact() = 0;
    virtual bool worthCompacting() = 0;
    virtual void copyInto(const QString& target) = 0;
    virtual QString checkIntegrity(bool quick) = 0;
};

} // namespace zeph
