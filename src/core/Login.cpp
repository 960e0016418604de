/*
 * Upgrades the database, checks a typed name and password against 用户权限表, and copies the matching
 * row's name, rights and scopes into AppContext. When that table is empty, the caller is asked for
 * a password and the first user is created before the login goes on. AppContext is written at the
 * very end, after the queries and checks. The password rules are separate functions, so
 * CreateFirstUser applies the same ones as the password dialog.
 */
#include "core/Login.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/PasswordHash.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"
#include "gridtools/ProgressDialog.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>

namespace zeph {

namespace {

const QString kAllRights = QString(28, QLatin1Char('1'));
const QString kPasswordColumn = QStringLiteral("用户口令");

// Replaces a password stored as typed by its hash once it has been accepted. A failure (a
// read-only file, a hash that could not be made) does not stop the login and leaves the stored
// value as it was: the next login tries again. An empty value would mean "no password", so
// nothing but a real hash is ever written.
void rehashStoredPassword(AppContext& ctx, const QString& storedName, const QString& typed) {
    try {
        const QString hash = HashUserPassword(typed);
        if (!IsPasswordHash(hash)) return;
        // The name comes from the row that was found, not from the login box, so the where clause
        // uses the stored spelling.
        ctx.connection().execute(
            QStringLiteral("update 用户权限表 set 用户口令 = :pw where 用户名称 = :name"),
            {{QStringLiteral("pw"), hash}, {QStringLiteral("name"), storedName}});
    } catch (const std::exception&) {
    }
}

} // namespace

// The form of the stored value picks the rule: blank, hash or plain text, tested in that order.
// Only the stored side is trimmed, so a stored single blank accepts an empty entry but refuses a
// typed blank.
PasswordCheck CheckUserPassword(const QString& typed, const QString& stored) {
    // No password set: only no password typed is right.
    if (stored.trimmed().isEmpty()) return typed.isEmpty() ? PasswordCheck::Accepted : PasswordCheck::Refused;
    // Tested before the plain comparison, so a hash is never compared as text and typing the hash
    // itself does not match.
    if (IsPasswordHash(stored))
        return VerifyUserPassword(typed, stored) ? PasswordCheck::Accepted : PasswordCheck::Refused;
    // The separate result tells Login that the value is still stored as typed and should be
    // replaced by its hash.
    return typed == stored ? PasswordCheck::AcceptedStoredAsTyped : PasswordCheck::Refused;
}

QString PasswordProblem(const QString& password) {
    if (password.contains(QLatin1Char('\'')))
        return QStringLiteral("\"%1\"中有禁用的字符！").arg(kPasswordColumn);
    // size() counts UTF-16 units: 128 ordinary characters pass and 129 are refused, while a
    // character outside the basic plane counts as two.
    if (password.size() > kMaxPasswordLength)
        return QStringLiteral("密码太长，最多只能输入%1个字符！").arg(kMaxPasswordLength);
    return {};
}

QString NewPasswordProblem(const QString& password) {
    if (password.isEmpty()) return QStringLiteral("新密码不能为空！");
    return PasswordProblem(password);
}

QString FirstUserName() {
    return QStringLiteral("ADMIN");
}

QString AllRights() {
    return kAllRights;
}

void CreateFirstUser(Connection& c, const QString& password) {
    // The rule is applied again here because the password may come from any askFirst function, not
    // just from the dialog.
    const QString problem = NewPasswordProblem(password);
    if (!problem.isEmpty()) throw LoginRefusal(problem);
    // Hashed before the lock is taken: Argon2id takes a moment, and no other program waits for it.
    const QString hash = HashUserPassword(password);
    Connection::Transaction tx(c);
    if (c.scalar(QStringLiteral("select count(*) from 用户权限表")).toInt() > 0)
        throw LoginRefusal(
            QStringLiteral("已经有用户了（可能是另一台电脑刚刚设置的），请用已有的用户登录。"));
    c.execute(QStringLiteral("insert into 用户权限表 (用户名称,用户口令,权限字串) values (:n,:p,:r)"),
              {{QStringLiteral("n"), FirstUserName()},
               {QStringLiteral("p"), hash},
               {QStringLiteral("r"), kAllRights}});
    tx.commit();
}

bool Login(AppContext& ctx, const QString& typedName, const QString& typedPassword,
           const FirstPasswordAsker& askFirst) {
    Connection& conn = ctx.connection();
    try {
        {
            // A long upgrade step (an index over a large table) shows how far it is.
            std::unique_ptr<ProgressDialog> progress;
            // The upgrade runs before the name is looked at, so even an attempt with an empty name
            // brings the database up to date.
            UpgradeDatabase(
                conn, [](const QString& text) { ShowWarning(text); },
                [&progress](const QString& what, qint64 done, qint64 total) {
                    // Created at the first report, so an upgrade that reports no progress opens no
                    // window. The pointer's scope ends after the upgrade, which closes the window
                    // before any login message appears.
                    if (!progress) {
                        progress = std::make_unique<ProgressDialog>(what, QString(), 0, 1000);
                        progress->setWindowModality(Qt::ApplicationModal);
                    }
                    progress->setLabelText(what);
                    // Scaled to the dialog's range of 0 to 1000: 250 of 2000 gives 125. A count
                    // beyond the total stops at 1000, and a total of 0 shows 0 instead of dividing
                    // by it.
                    progress->setValue(total > 0 ? int(std::min(done, total) * 1000 / total) : 0);
                    // The upgrade holds this thread, so pending events are handled here to let the
                    // dialog repaint.
                    QCoreApplication::processEvents();
                });
        }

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
        bool firstUser = false;
        if (users.isEmpty()) {
            // The first start: no one comes in without a password of his own.
            if (!askFirst) {
                ShowWarning(QStringLiteral("系统中还没有用户，不能登录！"));
                return false;
            }
            const std::optional<QString> password = askFirst();
            if (!password) return false;
            try {
                CreateFirstUser(conn, *password);
            } catch (const LoginRefusal& e) {
                ShowWarning(e.text());
                return false;
            }
            // The rows were read while the table was still empty; without opening it again, locate
            // would not find the new user.
            users.close();
            users.open();
            firstUser = true;
        }
        {
            // After the first user has been created the typed name no longer counts: whatever was
            // entered, the login continues as ADMIN.
            if (!users.locate(QStringLiteral("用户名称"), firstUser ? FirstUserName() : name)) {
                ShowWarning(QStringLiteral("用户不存在！"));
                return false;
            }
            // The first user has just chosen the password, so the one typed in the login box is
            // not compared.
            const PasswordCheck check =
                firstUser ? PasswordCheck::Accepted
                          : CheckUserPassword(typedPassword, users.asString(kPasswordColumn));
            if (check == PasswordCheck::Refused) {
                ShowWarning(QStringLiteral("密码不正确！"));
                return false;
            }
            user = users.asString(QStringLiteral("用户名称"));
            rights = users.asString(QStringLiteral("权限字串"));
            if (check == PasswordCheck::AcceptedStoredAsTyped) rehashStoredPassword(ctx, user, typedPassword);
        }

        Dataset items(conn);
        items.setSql(QStringLiteral("Select 项目编码,项目名称 from 基础定义表"));
        items.open();
        // A missing item 0000 leaves the firm's name empty and does not stop the login.
        const QString firm = items.locate(QStringLiteral("项目编码"), QStringLiteral("0000"))
                                 ? items.asString(QStringLiteral("项目名称"))
                                 : QString();
        // Assigned together once the name, the password and the firm query are done, because any
        // earlier return or exception must leave the previous login untouched.
        ctx.CurrentUser = user;
        ctx.CurrentRights = rights;
        ctx.FirmName = firm;
        // Relies on users still standing on the row that locate found; moving it in between would
        // load another user's scopes.
        ctx.LoadDataScope(users);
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
        // An error part-way drops the names already read, so the caller gets the whole list or an
        // empty one.
        names.clear();
    }
    return names;
}

} // namespace zeph
