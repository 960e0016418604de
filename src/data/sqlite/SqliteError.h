#pragma once
#include "data/DbError.h"

namespace zeph {

// Our error, with a clear text, for a SQLite result code and SQLite's message.
DbError SqliteError(int rc, const QString& engineMessage, const QString& context = {});

} // namespace zeph
