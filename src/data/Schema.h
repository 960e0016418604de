#pragma once
// The delivered database: every fixed table, its keys, and row "0000" of 基础定义表.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace zeph {

class Connection;

// The database password a new installation uses (the DatabasePassword setting's default).
QString defaultDatabasePassword();

// Names of the fixed tables, in creation order.
QStringList fixedTableNames();

// Creates dir + "/MainData.mdb" with every fixed table and row 0000, protected by the password,
// then runs fill (demo data, say) on it. The file is built under a temporary name and renamed
// only when complete, so a failure or a crash half-way leaves nothing under the real name.
// Throws DbError when the file exists already (never overwrites) or cannot be written.
// With a database server set (Database.ini in dir, or zephctl's --server), the tables are made in
// the server's database instead, which must be empty: all of them and fill in one transaction.
void CreateDeliveredDatabase(const QString& dir, const QString& password = defaultDatabasePassword(),
                             const std::function<void(Connection&)>& fill = {});

// Creates the fixed tables on an open, empty connection (used by CreateDeliveredDatabase).
void CreateFixedTables(Connection& c);

// A column of the yearly rent ledger 租金表YYYY: its name and its type in the system's dialect.
struct LedgerColumnDef {
    const char16_t* name;
    const char* type;
};
// The ledger's columns in their order of creation (ID first). Columns copied from an equipment
// row are at least as wide as their source, and the note has room for the adjustment's suffix.
const std::vector<LedgerColumnDef>& ledgerColumnDefs();
// "Create Table <table> (ID COUNTER,<column> <type> null,...)". The table name is not checked.
QString ledgerTableDefinition(const QString& table);

// Rebuilds every ledger table whose columns are narrower than ledgerColumnDefs() says (files made
// before the columns were widened), each in one transaction: every row, every entry id, the
// numbering that never reuses an id, and the indexes are kept. Returns the tables widened;
// throws DbError when one cannot be (it is then left as it was).
QStringList WidenLedgerTables(Connection& c);

// The columns a list window of the equipment lets its user sort by, each with an index of its own
// so that a long list sorts in the database (the key and 所在单位 have theirs already).
QStringList equipmentSortColumns();
// Makes the indexes of equipmentSortColumns() that the table lacks; returns the columns indexed.
QStringList AddSortIndexes(Connection& c);
// Gives the indexes of 所在单位 and 分类编号 the columns after them (a holder's rows by code, as
// the rent lists order them, without a sort; a category's rows with both amounts the equipment
// lists total), where a file made before has them narrower; returns the indexes widened.
QStringList WidenListIndexes(Connection& c);

// The columns the lists' quick filter searches for a typed text (设备编码 and the five texts
// beside it), which the substring index of the equipment table covers.
QStringList quickSearchColumns();
// Makes the substring index of quickSearchColumns() when the table lacks it, in one transaction
// (a start killed half-way leaves none, and the next start makes it), calling progress(done,
// total) as it goes. Returns why the server cannot have one or cannot use it for some texts (the
// quick filter then works without it, slower), empty otherwise. Throws DbError.
QString AddQuickSearchIndex(Connection& c, const std::function<void(qint64 done, qint64 total)>& progress = {});

} // namespace zeph
