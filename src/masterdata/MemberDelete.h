#pragma once
// Deleting rows of the equipment, unit and staff registers. Equipment out on rent, and a unit that
// still holds equipment, may not go: their rent would be lost and the equipment would vanish from
// every tree. The checks read the file inside the delete's own transaction (under the write lock),
// so a move made meanwhile by another workstation is seen.
#include "data/Connection.h"
#include "masterdata/CategoryTree.h"

#include <QString>
#include <QStringList>

namespace zeph {

// The refusal for deleting the rows with these keys, read now; empty when they may go.
QString MembersDeleteRefusal(Connection& connection, CategoryKind kind, const QStringList& keys);

// Deletes the rows with these keys in one transaction, after the check above; throws DbError with
// the refusal (nothing deleted) when one of them may not go. Returns the number of rows deleted.
int DeleteMembers(Connection& connection, CategoryKind kind, const QStringList& keys);

} // namespace zeph
