#pragma once
// libpq sessions of the server engine's own, shared by the engine and the server's backup: how a
// session is opened and how its failures read. Only src/data/pg includes this.
#include "data/DbError.h"
#include "data/pg/PgEngine.h"

#include <libpq-fe.h>

namespace zeph::pg {

// Connects with the settings, the password (when one was typed) passed apart from them.
PGconn* connect(const ServerSettings& s);
// A failed connection as our error: a missing or refused password has its own code.
DbError connectError(const ServerSettings& s, PGconn* conn);
// The connection's last message.
QString serverText(const PGconn* conn);
// Whether the server is gone from under the connection (dropped, restarted, unreachable).
bool connectionLost(const PGconn* conn);
// A failed statement as our error, with `context` leading its text.
DbError resultError(const PGresult* r, const PGconn* conn, const QString& context = {});

} // namespace zeph::pg
