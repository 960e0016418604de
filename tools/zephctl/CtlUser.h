#pragma once
// The user a zephctl command acts for: the same row, rights and data scopes a login in the
// windows would load, so a command can do exactly what that user may do there.
#include <QString>

namespace zeph {

class AppContext;

// Loads the named user's rights and scopes into ctx; an error text when there is no such user.
QString loadUser(AppContext& ctx, const QString& user);

// A name in double quotes, as the commands' messages show names.
QString quoted(const QString& s);

} // namespace zeph
