#pragma once
// Demo data for a first run, and synthetic rows for load tests.
#include <QString>

namespace zeph {

class Connection;

// Fills a freshly created database with a small firm: unit, equipment and staff category trees,
// units of every type, a few hundred pieces of equipment (some not in stock, some in warehouses,
// some out on rent), staff and two users (ADMIN / admin123, 小王 / xw123).
void FillDemoData(Connection& c);

// Adds n synthetic equipment rows, with 500 equipment categories and a set of units of every
// type when the file has none yet. Runs in one transaction.
void SeedEquipment(Connection& c, int n);

// Recomputes 名称简码 of every equipment, unit and staff row; returns the number of rows changed.
int RecomputeShortCodes(Connection& c);

} // namespace zeph
