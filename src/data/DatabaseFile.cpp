/*
 * Passes whole-database work to the connection's engine; engine() opens a closed connection first,
 * so even a check can throw DbError.
 */
#include "data/DatabaseFile.h"

#include "data/Connection.h"

namespace zeph {

void VacuumDatabase(Connection& c) {
    c.engine().compact();
}

bool WorthCompacting(Connection& c) {
    return c.engine().worthCompacting();
}

void VacuumInto(Connection& c, const QString& target) {
    c.engine().copyInto(target);
}

QString CheckDatabaseIntegrity(Connection& c, bool quick) {
    return c.engine().checkIntegrity(quick);
}

} // namespace zeph
