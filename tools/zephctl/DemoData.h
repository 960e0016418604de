#pragma once
// Demo data for a first run, and synthetic rows for load tests.
#include <QDate>
#include <QString>

namespace zeph {

class Connection;

// Creates dir/MainData.mdb with the password of AppDir's settings, every fixed table and row 0000,
// with the demo data when demo is set; the file gets its name only once it is complete, and an
// existing file is never overwritten. zephctl create and the program's first start call this.
void CreateDatabaseIn(const QString& dir, bool demo);

// Fills a freshly created database with a small firm: unit, equipment and staff category trees,
// units of every type, a few hundred pieces of equipment (some not in stock, some in warehouses,
// some out on rent), staff and two users (ADMIN / admin123, 小王 / xw123), and the ledger of the
// last two month-end runs (the older month audited).
void FillDemoData(Connection& c);

// Adds n synthetic equipment rows, with 500 equipment categories and a set of units of every
// type when the file has none yet. Runs in one transaction.
void SeedEquipment(Connection& c, int n);

// Fills the ledger with `months` months ending with the month of lastMonth: for each month, one
// renewal-like entry per unit on hire (a lessee holds it and it has a start date), the whole month
// billed at its price, and the month listed in 历史月份表. Year tables are made when missing. The
// equipment rows are left as they are. One transaction; returns the number of entries written.
int SeedLedger(Connection& c, int months, const QDate& lastMonth = QDate::currentDate());

// Recomputes 名称简码 of every equipment, unit and staff row; returns the number of rows changed.
int RecomputeShortCodes(Connection& c);

} // namespace zeph
