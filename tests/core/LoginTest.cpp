/*
 * Runs the login routine against a small user table and looks at what it leaves behind. SetUp
 * stores five users and a firm name; a test then calls Login and reads the outcome in three
 * places: the return value, the fields of ctx and the texts the prompter collected. For refusals,
 * setBefore puts marker values into ctx and expectUnchanged finds them again afterwards. Later
 * tests disturb the database itself, by a deleted row, a renamed or overwritten file, another
 * password or a lock. The prompter collects texts across calls, so it is cleared before a call
 * whose own messages are compared.
 */
#include "core/Login.h"
#include "CoreFixture.h"
#include "data/Schema.h"
#include "data/Startup.h"

#include <QFile>
#include <QScopeGuard>
#include <limits>

using namespace zeph;
using zeph::test::CoreFixture;

namespace {

// The five users cover the forms a stored password can take here: a hash, an empty text, blanks
// only, and a password kept as it was typed.
class LoginTest : public CoreFixture {
protected:
    // The order of the addUser calls matters: UserNamesInTableOrder expects the names back in just
    // this order.
    void SetUp() override {
        // This password holds both kinds of quote, so a login as admin also shows that they reach
        // the check unaltered.
        addUser(QStringLiteral("admin"), HashUserPassword(QStringLiteral("adm'1\"n")),
                QString(17, QLatin1Char('1')));
        // The scope ends in a blank on purpose; ScopesAreTrimmed expects it back without it.
        addUser(QStringLiteral("clerk"), HashUserPassword(QStringLiteral("secret")),
                QStringLiteral("1111111111000110"), QStringLiteral("北区仓库 "));
        // Empty here and three blanks in the next row both count as "no password", so both users
        // get in with an empty entry only.
        addUser(QStringLiteral("nopw"), QString(), QStringLiteral("1"));
        addUser(QStringLiteral("blankpw"), QStringLiteral("   "), QStringLiteral("01"));
        // Stored as typed, not hashed; the first login that succeeds replaces it by a hash.
        addUser(QStringLiteral("oldfile"), QStringLiteral("plain'pw"), QStringLiteral("001"));
        // Login reads FirmName from this row, code 0000.
        db.conn().execute(QStringLiteral(
            "update 基础定义表 set 项目名称 = '华东设备租赁有限公司' where 项目编码 = '0000'"));
    }
    // A login that must fail leaves every logged-in value as it was.
    void expectUnchanged() {
        EXPECT_EQ(ctx.CurrentUser, QStringLiteral("before"));
        EXPECT_EQ(ctx.CurrentRights, QStringLiteral("0"));
        EXPECT_EQ(ctx.FirmName, QStringLiteral("old firm"));
        EXPECT_EQ(ctx.ScopeLesseeName, QStringLiteral("old scope"));
    }
    // Call this before the Login under test. The markers differ from what a login of these users
    // would set, so even a single field written too early makes expectUnchanged fail.
    void setBefore() {
        ctx.CurrentUser = QStringLiteral("before");
        ctx.CurrentRights = QStringLiteral("0");
        ctx.FirmName = QStringLiteral("old firm");
        ctx.ScopeLesseeName = QStringLiteral("old scope");
    }
};

TEST_F(LoginTest, AcceptedLogins) {
    struct Case {
        QString name, password, user, rights;
    };
    // The rights must come back character for character: clerk's 16 and admin's 17 are neither
    // padded nor cut to a common length.
    const Case cases[] = {
        {QStringLiteral("clerk"), QStringLiteral("secret"), QStringLiteral("clerk"),
         QStringLiteral("1111111111000110")},
        // Surrounding blanks go; the stored spelling becomes CurrentUser.
        {QStringLiteral("  clerk \t"), QStringLiteral("secret"), QStringLiteral("clerk"),
         QStringLiteral("1111111111000110")},
        {QStringLiteral("CLERK"), QStringLiteral("secret"), QStringLiteral("clerk"),
         QStringLiteral("1111111111000110")},
        {QStringLiteral("admin"), QStringLiteral("adm'1\"n"), QStringLiteral("admin"),
         QString(17, QLatin1Char('1'))},
        // A blank stored password accepts a blank entry.
        {QStringLiteral("nopw"), QString(), QStringLiteral("nopw"), QStringLiteral("1")},
        {QStringLiteral("blankpw"), QString(), QStringLiteral("blankpw"), QStringLiteral("01")},
    };
    for (const Case& c : cases) {
        // Reset in each pass, because the first three cases all end as clerk and would otherwise
        // pass on values left by the case before.
        setBefore();
        prompter.clear();
        EXPECT_TRUE(Login(ctx, c.name, c.password))
            << c.name.toStdString() << ": " << prompter.last().toStdString();
        // An accepted login shows no message at all, not even a notice.
        EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(ctx.CurrentUser, c.user);
        EXPECT_EQ(ctx.CurrentRights, c.rights);
        EXPECT_EQ(ctx.FirmName, QStringLiteral("华东设备租赁有限公司"));
    }
}

TEST_F(LoginTest, RefusedLoginsWarnAndChangeNothing) {
    struct Case {
        QString name, password, message;
    };
    // The message tells how far the login got: a blank name is refused first, then an unknown
    // user, then a wrong password. For example "cl%" comes with clerk's right password and still
    // ends at "unknown user", so the name is compared as text and not as a pattern.
    const Case cases[] = {
        {QString(), QStringLiteral("x"), QStringLiteral("用户名空！")},
        {QStringLiteral("   "), QStringLiteral("x"), QStringLiteral("用户名空！")},
        {QStringLiteral("nobody"), QStringLiteral("x"), QStringLiteral("用户不存在！")},
        {QStringLiteral("clerk' or '1'='1"), QStringLiteral("x"), QStringLiteral("用户不存在！")},
        {QStringLiteral("cl%"), QStringLiteral("secret"), QStringLiteral("用户不存在！")},
        {QString(10000, QLatin1Char('a')), QStringLiteral("x"), QStringLiteral("用户不存在！")},
        {QStringLiteral("clerk"), QStringLiteral("Secret"), QStringLiteral("密码不正确！")},
        {QStringLiteral("clerk"), QStringLiteral(" secret"), QStringLiteral("密码不正确！")},
        {QStringLiteral("clerk"), QString(), QStringLiteral("密码不正确！")},
        {QStringLiteral("clerk"), QStringLiteral("' or '1'='1"), QStringLiteral("密码不正确！")},
        {QStringLiteral("clerk"), QString(10000, QLatin1Char('x')), QStringLiteral("密码不正确！")},
        {QStringLiteral("oldfile"), QStringLiteral("plain"), QStringLiteral("密码不正确！")},
        // A blank stored password accepts nothing but a blank entry.
        {QStringLiteral("nopw"), QStringLiteral("初次登录密码空"), QStringLiteral("密码不正确！")},
        {QStringLiteral("nopw"), QStringLiteral(" "), QStringLiteral("密码不正确！")},
        {QStringLiteral("blankpw"), QString(10000, QLatin1Char('\'')), QStringLiteral("密码不正确！")},
    };
    for (const Case& c : cases) {
        setBefore();
        prompter.clear();
        // Cut to 40 characters, so that the name of 10000 letters does not flood the failure
        // output.
        EXPECT_FALSE(Login(ctx, c.name, c.password)) << c.name.left(40).toStdString();
        // The whole list is compared, so a second message after the right one fails too.
        EXPECT_EQ(prompter.texts(), QStringList{c.message}) << c.name.left(40).toStdString();
        expectUnchanged();
    }
    // The refused old-file password is still stored as it was.
    EXPECT_EQ(storedPassword(QStringLiteral("oldfile")), QStringLiteral("plain'pw"));
}

TEST_F(LoginTest, ScopesAreTrimmed) {
    ASSERT_TRUE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    EXPECT_EQ(ctx.ScopeWarehouseName, QStringLiteral("北区仓库"));
    EXPECT_EQ(ctx.ScopeScrapCode, QStringLiteral("北区仓库"));
    // The same ctx logs in again without a reset: the scope left by clerk has to be overwritten,
    // even when the new one is empty.
    ASSERT_TRUE(Login(ctx, QStringLiteral("admin"), QStringLiteral("adm'1\"n")));
    // A scope stored as a single blank becomes empty.
    EXPECT_EQ(ctx.ScopeWarehouseName, QString());
    EXPECT_EQ(ctx.ScopeLesseeCode, QString());
}

TEST_F(LoginTest, MissingFirmRowEmptiesFirmName) {
    // Filled beforehand, so the empty name found below comes from Login and not from a field that
    // was never set.
    ctx.FirmName = QStringLiteral("old firm");
    db.conn().execute(QStringLiteral("delete from 基础定义表 where 项目编码 = '0000'"));
    ASSERT_TRUE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    EXPECT_EQ(ctx.FirmName, QString());
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(LoginTest, PasswordStoredAsTypedIsReplacedByItsHash) {
    ASSERT_TRUE(Login(ctx, QStringLiteral("oldfile"), QStringLiteral("plain'pw")));
    const QString stored = storedPassword(QStringLiteral("oldfile"));
    // The login that accepted the typed form has already written the hash; no separate step is
    // needed.
    EXPECT_TRUE(IsPasswordHash(stored));
    EXPECT_NE(stored, QStringLiteral("plain'pw"));
    // The hash now decides: the same password still works, and typing the hash itself does not.
    EXPECT_TRUE(Login(ctx, QStringLiteral("oldfile"), QStringLiteral("plain'pw")));
    // Once a hash is stored, the entry is checked against it and no longer compared as plain text,
    // so the stored text itself is just a wrong password.
    EXPECT_FALSE(Login(ctx, QStringLiteral("oldfile"), stored));
    EXPECT_EQ(prompter.last(), QStringLiteral("密码不正确！"));
    // Other rows are untouched.
    EXPECT_TRUE(IsPasswordHash(storedPassword(QStringLiteral("clerk"))));
    // The three blanks are still three blanks: a password is neither hashed nor trimmed by someone
    // else's login.
    EXPECT_EQ(storedPassword(QStringLiteral("blankpw")), QStringLiteral("   "));
}

// Argon2id needs its memory; when the re-hash of an old file's password fails, the login goes on
// and the stored password stays as it was: never an empty one, which would let anyone in.
TEST_F(LoginTest, AFailedHashLeavesTheStoredPasswordAlone) {
    SetUserPasswordHashMemory(std::numeric_limits<std::size_t>::max()); // more than any machine has
    // The memory setting is not part of the fixture and would outlast this test. The guard puts 0,
    // the normal setting, back even if an exception ends the test early.
    const auto restore = qScopeGuard([] { SetUserPasswordHashMemory(0); });
    // The failure comes as an exception, so a caller cannot take a returned text for a hash by
    // mistake.
    EXPECT_THROW(HashUserPassword(QStringLiteral("x")), DbError);
    EXPECT_EQ(HashUserPassword(QString()), QString()); // "no password" stays what it is

    // Login has to catch that exception itself: the password was right, and only its replacement
    // failed.
    EXPECT_TRUE(Login(ctx, QStringLiteral("oldfile"), QStringLiteral("plain'pw")));
    EXPECT_EQ(storedPassword(QStringLiteral("oldfile")), QStringLiteral("plain'pw"));
    prompter.clear();
    // The stored text is still compared as typed, so a wrong entry is refused although no hash can
    // be made.
    EXPECT_FALSE(Login(ctx, QStringLiteral("oldfile"), QStringLiteral("anything")));
    EXPECT_EQ(prompter.last(), QStringLiteral("密码不正确！"));

    // With memory again, the next login replaces it by its hash.
    SetUserPasswordHashMemory(0);
    EXPECT_TRUE(Login(ctx, QStringLiteral("oldfile"), QStringLiteral("plain'pw")));
    EXPECT_TRUE(IsPasswordHash(storedPassword(QStringLiteral("oldfile"))));
}

TEST_F(LoginTest, CheckUserPasswordRule) {
    const QString hash = HashUserPassword(QStringLiteral("密码1"));
    // No password stored: only a blank entry.
    EXPECT_EQ(CheckUserPassword(QString(), QString()), PasswordCheck::Accepted);
    // A stored blank counts as no password, while a blank that is typed does not count as an empty
    // entry; RefusedLogins has that case with nopw.
    EXPECT_EQ(CheckUserPassword(QString(), QStringLiteral(" ")), PasswordCheck::Accepted);
    EXPECT_EQ(CheckUserPassword(QStringLiteral("x"), QString()), PasswordCheck::Refused);
    EXPECT_EQ(CheckUserPassword(QStringLiteral("x"), QStringLiteral(" ")), PasswordCheck::Refused);
    EXPECT_EQ(CheckUserPassword(QStringLiteral("密码1"), hash), PasswordCheck::Accepted);
    EXPECT_EQ(CheckUserPassword(QStringLiteral("密码2"), hash), PasswordCheck::Refused);
    // A result of its own, so that the caller can tell a right password that still needs hashing
    // from one that is already hashed.
    EXPECT_EQ(CheckUserPassword(QStringLiteral("abc"), QStringLiteral("abc")),
              PasswordCheck::AcceptedStoredAsTyped);
    EXPECT_EQ(CheckUserPassword(QStringLiteral("ABC"), QStringLiteral("abc")), PasswordCheck::Refused);
}

TEST_F(LoginTest, VanishedDatabaseWarnsAndTheNextLoginWorksAgain) {
    // This login comes first so that ctx has already used the database when its file disappears.
    ASSERT_TRUE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    setBefore();
    const QString path = db.dbPath();
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    prompter.clear();
    EXPECT_FALSE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    const QStringList texts = prompter.texts();
    // Two messages in a fixed order: the upgrade step reports its failure and lets the login go
    // on, then the login reports its own.
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("升级数据库出错:")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("系统未安装好：")));
    // Longer than the prefix alone, so a reason must follow it.
    EXPECT_GT(texts[1].size(), QStringLiteral("系统未安装好：").size());
    expectUnchanged();
    // The name list comes back empty instead of throwing.
    EXPECT_TRUE(LoadUserNames(ctx).isEmpty());

    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
    prompter.clear();
    // The same ctx recovers as soon as the file is back; the failed attempt leaves nothing that
    // blocks the next one.
    EXPECT_TRUE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(ctx.CurrentUser, QStringLiteral("clerk"));
}

TEST_F(LoginTest, WrongDatabasePasswordAndNotADatabase) {
    SetDatabasePassword(QStringLiteral("other"));
    setBefore();
    EXPECT_FALSE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("系统未安装好：")));
    expectUnchanged();
    SetDatabasePassword(defaultDatabasePassword());

    // A file that is not a database at all.
    {
        // The block ends the life of f, which closes the file and flushes the bytes before Login
        // opens it.
        QFile f(db.dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    // Without this, last() could still return the same warning from the wrong-password part above.
    prompter.clear();
    EXPECT_FALSE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("系统未安装好：")));
    expectUnchanged();
}

TEST_F(LoginTest, LockedDatabaseEndsInTheInstallWarning) {
    // Login waits this long, 200 ms, for the lock before it gives up, which keeps the test short.
    ctx.connection().setBusyTimeout(200);
    // The lock is held by the fixture's own connection, while Login works through the one in ctx;
    // on a single connection there would be nothing to wait for.
    db.conn().execute(QStringLiteral("BEGIN EXCLUSIVE"));
    setBefore();
    EXPECT_FALSE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("系统未安装好：")));
    expectUnchanged();
    db.conn().execute(QStringLiteral("COMMIT"));
    prompter.clear();
    EXPECT_TRUE(Login(ctx, QStringLiteral("clerk"), QStringLiteral("secret")));
}

TEST_F(LoginTest, UserNamesInTableOrder) {
    // Neither sorted nor grouped: by alphabet, blankpw would stand second.
    EXPECT_EQ(LoadUserNames(ctx),
              (QStringList{QStringLiteral("admin"), QStringLiteral("clerk"), QStringLiteral("nopw"),
                           QStringLiteral("blankpw"), QStringLiteral("oldfile")}));
}

} // namespace
