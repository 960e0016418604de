/*
 * Applies the rules for rows of 用户权限表 without needing a window. Rights are held as a string with
 * one character per right, and both the string built from a check list and the one read from a row
 * go through the same step that keeps the administrator's own right set. Saving an edited row
 * first runs checks that may throw, then fills the dataset buffer, and leaves the posting to the
 * caller. A password change works directly on the connection in its own transaction instead.
 */
#include "admin/UserRights.h"

#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/PasswordHash.h"

namespace zeph {

namespace {
const QString kName = QStringLiteral("用户名称");
const QString kPassword = QStringLiteral("用户口令");
const QString kRights = QStringLiteral("权限字串");

QString quoteRefusal(const QString& column) {
    return QStringLiteral("\"%1\"中有禁用的字符！").arg(column);
}
} // namespace

const QStringList& RightCaptions() {
    static const QStringList captions{
        QStringLiteral("购置入库"), QStringLiteral("租赁出库"), QStringLiteral("正常停租"),
        QStringLiteral("停租返修"), QStringLiteral("返修入库"), QStringLiteral("设备报废"),
        QStringLiteral("设备转库"), QStringLiteral("核算续租"), QStringLiteral("账目管理"),
        QStringLiteral("设备维护"), QStringLiteral("单位维护"), QStringLiteral("人员维护"),
        QStringLiteral("用户权限"), QStringLiteral("密码修改"), QStringLiteral("备份恢复"),
        QStringLiteral("账目审核"), QStringLiteral("账目查询"), QStringLiteral("设备盘点"),
        QStringLiteral("设备预订"), QStringLiteral("经营分析")};
    return captions;
}

QString NewUserName() {
    return QStringLiteral("新用户");
}

// Sixteen characters, fewer than kRightCount. WithAdminRight pads only the administrator's string,
// so another user's row can keep the short form.
QString NewUserRights() {
    return QStringLiteral("1111111111000110");
}

bool IsAdminUser(const QString& name) {
    return name.toLower() == QLatin1String("admin");
}

// Starts from all "0", so items absent from a short list count as unchecked, and entries beyond
// kRightCount are ignored.
QString RightsFromChecks(const std::vector<bool>& checked, const QString& userName) {
    QString rights(kRightCount, QLatin1Char('0'));
    for (int i = 0; i < kRightCount && i < int(checked.size()); ++i)
        if (checked[size_t(i)]) rights[i] = QLatin1Char('1');
    return WithAdminRight(rights, userName);
}

QString WithAdminRight(const QString& rights, const QString& userName) {
    if (!IsAdminUser(userName)) return rights;
    QString r = rights;
    // Padding comes first because the index written next must exist. For "admin",
    // "1111111111000110" grows to 20 characters and becomes "11111111110011100000".
    if (r.size() < kRightCount) r += QString(kRightCount - r.size(), QLatin1Char('0'));
    r[kUserRightsRight - 1] = QLatin1Char('1');
    return r;
}

UserRightsError::UserRightsError(const QString& text)
    : std::runtime_error(text.toStdString()), m_text(text) {}

void PrepareUserRowForPost(Dataset& row, const std::optional<QString>& typedPassword) {
    for (int i = 0; i < row.fieldCount(); ++i) {
        const QString column = row.field(i).name;
        QString text;
        // The typed text is checked in place of the buffer's value, because the buffer still holds
        // the old password at this point.
        if (typedPassword && column == kPassword) {
            text = *typedPassword;
        } else {
            const Value v = row.value(i);
            if (v.isNull() || v.kind() != Value::Kind::Text) continue;
            text = v.toString();
        }
        if (text.contains(QLatin1Char('\''))) throw UserRightsError(quoteRefusal(column));
    }
    const QString name = row.asString(kName).trimmed();
    if (name.isEmpty()) throw UserRightsError(QStringLiteral("\"人员名称\"不能空！"));
    if (typedPassword) {
        const QString problem = PasswordProblem(*typedPassword);
        if (!problem.isEmpty()) throw UserRightsError(problem);
    }

    // Everything that can fail comes before the buffer changes.
    const QString hash = typedPassword ? HashUserPassword(*typedPassword) : QString();
    // A login trims the typed name, so a name stored with blanks could never log in.
    if (row.asString(kName) != name) row.setValue(kName, name);
    const QString rights = row.asString(kRights);
    // Uses the trimmed name, so " Admin " is treated as the administrator too, and a row renamed
    // to that name gains the right on this save.
    const QString kept = WithAdminRight(rights, name);
    if (kept != rights) row.setValue(kRights, kept);
    if (typedPassword) row.setValue(kPassword, hash);
}

QString UserPostErrorText(const DbError& e) {
    if (e.code() == DbError::Code::Constraint) return QStringLiteral("保存失败:\"人员名称\"不能重复！");
    return QStringLiteral("保存失败:") + e.message();
}

void ChangeUserPassword(Connection& c, const QString& userName, const QString& currentPassword,
                        const QString& newPassword) {
    const QString problem = NewPasswordProblem(newPassword);
    if (!problem.isEmpty()) throw UserRightsError(problem);
    // Hashed before the lock is taken: Argon2id takes a moment, and no other program waits for it.
    const QString hash = HashUserPassword(newPassword);
    Connection::Transaction tx(c);
    const Params name{{QStringLiteral("name"), userName}};
    // Looked up separately so that a vanished row gets its own message instead of being judged as
    // a wrong password.
    if (c.scalar(QStringLiteral("select count(*) from 用户权限表 where 用户名称 = :name"), name).toInt() == 0)
        throw DbError(DbError::Code::Generic, QStringLiteral("用户不存在！"));
    // The password as stored now, read under the lock: a change made meanwhile elsewhere counts.
    const Value stored =
        c.scalar(QStringLiteral("select 用户口令 from 用户权限表 where 用户名称 = :name"), name);
    // Only Refused stops the change. The throw leaves the transaction before commit(), so the new
    // hash is not written.
    if (CheckUserPassword(currentPassword, stored.toString()) == PasswordCheck::Refused)
        throw UserRightsError(QStringLiteral("原密码不正确！"));
    c.execute(QStringLiteral("update 用户权限表 set 用户口令 = :pw where 用户名称 = :name"),
              {{QStringLiteral("pw"), hash}, {QStringLiteral("name"), userName}});
    tx.commit();
}

} // namespace zeph
