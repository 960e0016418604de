#pragma once
// Whole-file operations on a database: compaction, a compact copy into another file, and the
// engine's own consistency checks. Backup and restore build on these.
#include <QString>

namespace zeph {

class Connection;

// Rewrites the open database compactly in place. The engine runs it as one transaction, so a
// failure leaves the file as it was. Throws DbError.
void VacuumDatabase(Connection& c);

// True when the free pages left by deleted rows are at least 1% of the file: below that, rewriting
// the whole file in place would cost seconds on a large database and reclaim next to nothing.
bool WorthCompacting(Connection& c);

// Writes a compact, consistent copy of the database into target, which must not exist or be
// empty. The copy keeps the stored password hash. Throws DbError.
void VacuumInto(Connection& c, const QString& target);

// "ok" when the file passes the engine's check (quick: without index contents), else the first
// problem the engine reports. Throws DbError when the check cannot run.
QString CheckDatabaseIntegrity(Connection& c, bool quick);

} // namespace zeph
