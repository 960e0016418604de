#pragma once
// The system's SQL dialect: one parser here, and one writer per database server for what the
// servers spell differently:
//   select top N ...                  -> ... LIMIT N (or the server's form)
//   COUNTER / String(n) / SMALLINT / money / Date / Long in Create Table and Alter Table
//   Create [UNIQUE] INDEX i ON t(...) [WITH PRIMARY]  -> index name kept per table ("t.i")
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zeph::sql {

struct Token {
    enum Kind { Space, Word, Quoted /* '...' */, Ident /* "..." or [...] */, Number, Param, Punct, Comment };
    Kind kind;
    QString text;
    bool is(const char* keyword) const; // Word equal to keyword, ignoring ASCII case
};

std::vector<Token> tokenize(const QString& sql);
QString join(const std::vector<Token>& tokens);

// The kinds of column type the dialect declares ("String(n)", "COUNTER", "money", ...).
enum class DeclaredType { Counter, Text, Short, Long, Money, Date, Float, Other };
// The kind of a declared type name (its size aside); Other for a name the dialect does not know.
DeclaredType declaredType(const QString& type);

// How one server writes what the dialect spells its own way. The forms of standard SQL that
// both servers share are written here; a server overrides what it spells otherwise.
class SqlWriter {
public:
    virtual ~SqlWriter() = default;
    // The server's column type for a declared one of the named column: its kind, the name as
    // written (kept for Other), and the size of a sized text (0 otherwise). A Counter is the
    // table's auto-numbered key.
    virtual QString columnType(const QString& column, DeclaredType kind, const QString& type,
                               int size) const = 0;
    // A SELECT without its "top N", limited to `count` rows.
    virtual QString limit(const QString& select, const QString& count) const;
    // The statements that make and drop the index `index` of `table`, kept under indexName();
    // `columns` is the parenthesised column list as written.
    virtual QString createIndex(bool unique, const QString& table, const QString& index,
                                const QString& columns) const;
    virtual QString dropIndex(const QString& table, const QString& index) const;
    // A SELECT read by a run inside its write transaction, with the rows of the named tables
    // (their names or aliases in the query) kept from changing until the transaction ends.
    virtual QString lockedRead(const QString& select, const QStringList& tableRefs) const = 0;
    // Whether a subquery in FROM must be given a name (the file database does without).
    virtual bool subqueriesNeedNames() const { return false; }
    // Whether LIKE takes a backslash as its escape unless told otherwise. The dialect's LIKE has
    // no escape character ('\' is an ordinary character, as typed), so such a server is told
    // "ESCAPE ''" wherever a LIKE names none.
    virtual bool likeEscapesByDefault() const { return false; }
};

// Rewrites one statement of the dialect into the server's spelling.
QString translate(const QString& sql, const SqlWriter& writer);

// The name under which an index of a table is kept in the file.
QString indexName(const QString& table, const QString& index);

// For a plain SELECT: the base tables named in its FROM clause with the name that refers to each
// (alias or table name). Empty when the statement is not a plain single SELECT (DISTINCT, GROUP BY,
// UNION, aggregates), which makes the result read-only.
struct FromTable {
    QString table;
    QString ref;
    QString keyColumn; // the column that names a row: its unique key, or empty for rowid
    // The column a list is ordered by where the server gives no order of making of its own
    // (empty: by the key).
    QString orderColumn;
};
std::vector<FromTable> editableSources(const QString& translatedSelect);

// Adds hidden columns "<ref>.<key column>" (or the server's implicit row ID column) after the
// select list of a plain SELECT.
QString withRowids(const QString& translatedSelect, const std::vector<FromTable>& sources,
                   const QString& implicitRowId);

// A LEFT JOIN that matches at most one row of the joined table for each row before it, and so
// neither adds rows nor removes any: its condition is exactly "<ref>.<key> = <column>" (or the other
// way round), the key being the table's unique key column (or `implicitRowId` for a table named by
// its row ID).
struct LookupJoin {
    QString without; // the statement without that join
    QString column;  // the column the key is looked up by, as the statement writes it
};
// nullopt when the join of `joined` is not of that shape. Whether nothing else names the table is
// for the caller to make sure of.
std::optional<LookupJoin> lookupJoin(const QString& sqlText, const FromTable& joined,
                                     const QString& implicitRowId);

// Unquotes an identifier token ("x", [x], x).
QString unquote(const QString& ident);
// Quotes an identifier (standard SQL double quotes).
QString quoteIdent(const QString& name);
// A name as the program's own statements write it: a plain word (letters, digits, '_') unquoted,
// so that a server that folds unquoted names folds it alike everywhere; anything else quoted.
QString nameInStatement(const QString& name);

} // namespace zeph::sql
