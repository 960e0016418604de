/*
 * Looks up one user row by name and copies its name, rights and data scopes into the context.
 */
#include "CtlUser.h"

#include "core/AppContext.h"
#include "data/Dataset.h"

namespace zeph {

QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString loadUser(AppContext& ctx, const QString& user) {
    Dataset u(ctx.connection());
    u.setSql(QStringLiteral("select * from 用户权限表 where 用户名称=:u"));
    u.setParam(QStringLiteral("u"), user);
    u.open();
    // Checked before ctx is touched, so a failed lookup leaves the previous user in place.
    if (user.trimmed().isEmpty() || u.isEmpty()) return QStringLiteral("用户%1不存在！").arg(quoted(user));
    ctx.CurrentUser = u.asString(QStringLiteral("用户名称"));
    ctx.CurrentRights = u.asString(QStringLiteral("权限字串"));
    ctx.LoadDataScope(u);
    return {};
}

} // namespace zeph
