#pragma once
// The login of the main window, apart from its widgets.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace zeph {

class AppContext;
class Connection;

// Asks for the password of the first user (typed twice, the same both times); nullopt when the
// user gives up.
using FirstPasswordAsker = std::function<std::optional<QString>()>;

// The login steps in their order: upgrade the database, check the user against 用户权限表, load
// the logged-in state and the firm's name. Every refusal and failure is shown with ShowWarning
// and leaves the logged-in state as it was; returns true when the user is logged in.
// With no user at all (the first start) nobody is let in as he is: askFirst sets the password of
// ADMIN, whose row is then made with every right, and the login goes on as ADMIN.
bool Login(AppContext& ctx, const QString& typedName, const QString& typedPassword,
           const FirstPasswordAsker& askFirst = {});

// The password rule for a user row: a blank stored value accepts only a blank entry; a hash is
// verified; a value stored as typed (an older file) is compared as typed.
enum class PasswordCheck { Accepted, AcceptedStoredAsTyped, Refused };
PasswordCheck CheckUserPassword(const QString& typed, const QString& stored);

// Passwords longer than this are refused before they are hashed: a pasted page of text is a
// mistake, and hashing it would only cost time.
inline constexpr int kMaxPasswordLength = 128;
// The refusal of a password, empty when it may be stored: a single quote, or too long.
QString PasswordProblem(const QString& password);
// The refusal of a new password as the password windows check it: empty, then PasswordProblem.
QString NewPasswordProblem(const QString& password);

// A refusal of the first user's creation, with the text to show.
class LoginRefusal : public std::runtime_error {
public:
    explicit LoginRefusal(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The name and the rights of the first user.
QString FirstUserName(); // "ADMIN"
QString AllRights();
// Makes the first user's row (ADMIN, every right, the password's hash) in one transaction that
// first checks, under the write lock, that there is still no user: a second workstation starting
// at the same time is refused instead of making a second first user. Throws LoginRefusal for a
// refused password or when a user exists already, DbError when hashing or writing fails.
void CreateFirstUser(Connection& c, const QString& password);

// Every 用户名称 of 用户权限表 in table order, for the user-name list; empty on any error.
QStringList LoadUserNames(AppContext& ctx);

} // namespace zeph
