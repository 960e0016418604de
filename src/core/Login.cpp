#include "core/Login.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/PasswordHash.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"

namespace zeph {

namespace {

const QString kAllRights = QString(28, QLatin1Char('1'));

// Replaces a password stored as typed by its hash once it has been accepted. A failure (a
// read-only file, a hash that could not be made) does not stop the login and leaves the stored
// value as it was: the next login tries again. An empty value would mean "no password", so
// nothing but a real hash is ever written.
void rehashStoredPassword(AppContext& ctx, const QString& storedName, const QString& typed) {
    try {
        const QString hash = HashUserPassword(typed);
        if (!IsPasswordHash(hash))
            return;
        ctx.connection().execute(
            QStringLiteral("update 用户权限表 set 用户口令 = :pw where 用户名称 = :name"),
            {{QStringLiteral("pw"), hash}, {QStringLiteral("name"), storedName}});
    } catch (const std::exception&) {
    }
}

} // namespace

PasswordCheck CheckUserPassword(const QString& typed, const QString& stored) {
    if (stored.trimmed().isEmpty()) return PasswordCheck::Accepted;
    if (IsPasswordHash(stored))
        return VerifyUserPassword(typed, stored) ? PasswordCheck::Accepted : PasswordCheck::Refused;
    return typed == stored ? PasswordCheck::AcceptedStoredAsTyped : PasswordCheck::Refused;
}

bool Login(AppContext& ctx, const QString& typedName, const QString& typedPassword) {
    Connection& conn = ctx.connection();
    try {
        UpgradeDatabase(conn, [](const QString& text) { ShowWarning(text); });

        const QString name = typedName.trimmed();
        if (name.isEmpty()) {
            ShowWarning(QStringLiteral("用户名空！"));
            return false;
        }

        PrepareConnection(conn);
        QString user;
        QString rights;
        Dataset users(conn);
        users.setSql(QStringLiteral("Select * from 用户权限表"));
        users.open();
        if (users.isEmpty()) {
            user = QStringLiteral("ADMIN");
            rights = kAllRights;
        } else {
            if (!users.locate(QStringLiteral("用户名称"), name)) {
                ShowWarning(QStringLiteral("用户不存在！"));
                return false;
            }
            const PasswordCheck check = CheckUserPassword(typedPassword, users.asString(QStringLiteral("用户口令")));
            if (check == PasswordCheck::Refused) {
                ShowWarning(QStringLiteral("密码不正确！"));
                return false;
            }
            user = users.asString(QStringLiteral("用户名称"));
            rights = users.asString(QStringLiteral("权限字串"));
            if (check == PasswordCheck::AcceptedStoredAsTyped)
                rehashStoredPassword(ctx, user, typedPassword);
        }

        Dataset items(conn);
        items.setSql(QStringLiteral("Select 项目编码,项目名称 from 基础定义表"));
        items.open();
        const QString firm = items.locate(QStringLiteral("项目编码"), QStringLiteral("0000"))
                                 ? items.asString(QStringLiteral("项目名称"))
                                 : QString();
        ctx.CurrentUser = user;
        ctx.CurrentRights = rights;
        ctx.FirmName = firm;
        // The empty-table login keeps the scopes it had.
        if (!users.isEmpty()) ctx.LoadDataScope(users);
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("系统未安装好：") + QString::fromUtf8(e.what()));
    }
    return false;
}

QStringList LoadUserNames(AppContext& ctx) {
    QStringList names;
    try {
        PrepareConnection(ctx.connection());
        Dataset users(ctx.connection());
        users.setSql(QStringLiteral("Select * from 用户权限表"));
        users.open();
        for (users.first(); !users.eof(); users.next())
            names << users.asString(QStringLiteral("用户名称"));
    } catch (const std::exception&) {
        names.clear();
    }
    return names;
}

} // namespace zeph
