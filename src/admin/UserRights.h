#pragma once
// The rules of 用户权限表 apart from any window: the rights string the check list makes, the
// checks and preparation of a user row before it is written, and the password change.
#include "core/Login.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zeph {

class Connection;
class Dataset;
class DbError;

// The rights of the check list, in list order (right p is item p - 1).
inline constexpr int kRightCount = 20;
// The right the administrator always keeps (用户权限).
inline constexpr int kUserRightsRight = 13;
const QStringList& RightCaptions();

// What "增加" gives a new row.
QString NewUserName();   // "新用户"
QString NewUserRights(); // "1111111111000110": rights 1 to 10, 14 and 15

// The user whose name, in lower case, is "admin".
bool IsAdminUser(const QString& name);

// The rights string of the check list: kRightCount characters, "1" for each checked item. The
// administrator's 用户权限 counts as checked whatever the list shows.
QString RightsFromChecks(const std::vector<bool>& checked, const QString& userName);
// A stored rights string with the administrator's 用户权限 set (padded with "0" to kRightCount
// when shorter); any other user's string comes back as it is.
QString WithAdminRight(const QString& rights, const QString& userName);

// kMaxPasswordLength and PasswordProblem() come with the login (core/Login.h).

// A refusal of a check, with the text the window shows.
class UserRightsError : public std::runtime_error {
public:
    explicit UserRightsError(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The checks before a user row of a "Select * from 用户权限表" dataset (being edited or inserted)
// is posted, in this order: a single quote in any column (the password as typed when one was
// typed), an empty user name, a password that is too long. Then it prepares the buffer: the name
// without surrounding blanks, the administrator's 用户权限 set, and, when a password was typed,
// 用户口令 replaced by its hash (a blank password stays blank, "no password"). Without a typed
// password the stored value is left alone. Throws UserRightsError for a refusal, DbError when
// the hash cannot be made; the buffer is unchanged then.
void PrepareUserRowForPost(Dataset& row, const std::optional<QString>& typedPassword);

// The text a refused post of a user row shows: a second user of the same name is the expected
// cause; any other engine failure names itself.
QString UserPostErrorText(const DbError& e);

// The password change of the logged-in user: the new password is refused when empty or by
// PasswordProblem; then, in one transaction, the current password is checked against the row as
// stored (the login's rule) and the new one's hash stored. Throws UserRightsError for a refusal
// ("原密码不正确！" among them), DbError when hashing or writing fails or the user's row is gone.
void ChangeUserPassword(Connection& c, const QString& userName, const QString& currentPassword,
                        const QString& newPassword);

} // namespace zeph
