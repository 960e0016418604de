#pragma once
// The login of the main window, apart from its widgets.
#include <QString>
#include <QStringList>

namespace zeph {

class AppContext;

// The login steps in their order: upgrade the database, check the user against 用户权限表, load
// the logged-in state and the firm's name. Every refusal and failure is shown with ShowWarning
// and leaves the logged-in state as it was; returns true when the user is logged in.
bool Login(AppContext& ctx, const QString& typedName, const QString& typedPassword);

// The password rule for a user row: a blank stored value accepts anything; a hash is verified; a
// value stored as typed (an older file) is compared as typed.
enum class PasswordCheck { Accepted, AcceptedStoredAsTyped, Refused };
PasswordCheck CheckUserPassword(const QString& typed, const QString& stored);

// Every 用户名称 of 用户权限表 in table order, for the user-name list; empty on any error.
QStringList LoadUserNames(AppContext& ctx);

} // namespace zeph
