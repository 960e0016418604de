#pragma once
// The system's SQL dialect and what SQLite spells differently:
//   select top N ...                  -> ... LIMIT N
//   COUNTER / String(n) / SMALLINT / money / Date / Long in Create Table and Alter Table
//   Create [UNIQUE] INDEX i ON t(...) [WITH PRIMARY]  -> index name kept per table ("t.i")
// Declared types stay visible: String(n) becomes VARCHAR(n) with a length check and case-free
// comparison, money becomes MONEY, Date becomes DATE, Long becomes INT, COUNTER becomes the
// table's auto-numbered INTEGER PRIMARY KEY.
#include <QString>
#include <QStringList>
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

// Rewrites one statement of the dialect into SQLite's.
QString translate(const QString& sql);

// The name under which an index of a table is kept in the file.
QString indexName(const QString& table, const QString& index);

// For a plain SELECT: the base tables named in its FROM clause with the name that refers to each
// (alias or table name). Empty when the statement is not a plain single SELECT (DISTINCT, GROUP BY,
// UNION, aggregates), which makes the result read-only.
struct FromTable {
    QString table;
    QString ref;
    QString keyColumn; // the column that names a row: its unique key, or empty for rowid
};
std::vector<FromTable> editableSources(const QString& translatedSelect);

// Adds hidden columns "<ref>.<key column>" (or rowid) after the select list of a plain SELECT.
QString withRowids(const QString& translatedSelect, const std::vector<FromTable>& sources);

// Unquotes an identifier token ("x", [x], x).
QString unquote(const QString& ident);
// Quotes an identifier for SQLite.
QString quoteIdent(const QString& name);

} // namespace zeph::sql
