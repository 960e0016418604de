// The password change window and the technical support dialog, driven by keys and clicks.
#include "admin/TAboutForm.h"
#include "admin/TEditPasswordForm.h"
#include "core/AppContext.h"
#include "core/Login.h"
#include "core/WindowOpener.h"
#include "data/PasswordHash.h"
#include "data/Startup.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace zeph;

namespace {

// Checks two dialogs against what a user sees and what ends up in the database. The password tests
// share a fixture: each puts rows in the user table and sets the current user, opens the form,
// types into it, then compares the prompter's messages and the stored value. Both the rows and the
// user must be in place before the form opens, because that is when it decides which fields are
// enabled and whether to complain. The about test needs no fixture, but swaps a shared link opener
// for its own and puts it back at the end.
class PasswordFormTest : public ::testing::Test {
protected:
    PasswordFormTest() { PrepareConnection(ctx.connection()); }

    // Stores the hash of `pw`, never the plain text, so the form and `Login` can verify against
    // the row.
    void addUser(const QString& name, const QString& pw) {
        db.conn().execute(
            QStringLiteral("insert into 用户权限表 (用户名称,用户口令,权限字串) values (:n,:p,'1')"),
            {{QStringLiteral("n"), name}, {QStringLiteral("p"), HashUserPassword(pw)}});
    }
    // Reads the table directly rather than asking the form, so a message of success alone cannot
    // satisfy a test.
    QString stored(const QString& user) {
        return db.conn()
            .scalar(QStringLiteral("select 用户口令 from 用户权限表 where 用户名称=:n"),
                    {{QStringLiteral("n"), user}})
            .toString();
    }
    // Waits for activation because the focus check and the typed keys depend on an active window.
    // The caller owns the form, and each call builds a new one that looks at the user table
    // afresh.
    std::unique_ptr<TEditPasswordForm> open() {
        auto f = std::make_unique<TEditPasswordForm>(ctx, WindowRequest{});
        f->show();
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
        return f;
    }
    // Select-all and Backspace remove what an earlier round left; an empty `text` then types
    // nothing and leaves the field blank, which the blank-password cases rely on.
    static void retype(QLineEdit* e, const QString& text) {
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }

    // Declared before `ctx`, so it is built first and destroyed after it.
    test::TestDb db;
    AppContext ctx;
    ScriptedPrompter prompter;
};

TEST_F(PasswordFormTest, WithAnEmptyUserTableNothingIsEnabledAndCancelCloses) {
    ctx.CurrentUser = QStringLiteral("ADMIN");
    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("修改密码"));
    EXPECT_FALSE(f->EditOld->isEnabled());
    EXPECT_FALSE(f->EditNew->isEnabled());
    EXPECT_FALSE(f->EditConfirm->isEnabled());
    EXPECT_FALSE(f->BtnOk->isEnabled());
    // An empty table disables the form silently; only a table with other users in it brings the
    // message checked below.
    EXPECT_TRUE(prompter.texts().isEmpty());
    QTest::mouseClick(f->BtnCancel, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());

    // a table without the logged-in user says so
    addUser(QStringLiteral("小李"), QStringLiteral("x"));
    f = open();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("用户不存在！")});
    EXPECT_FALSE(f->BtnOk->isEnabled());
}

TEST_F(PasswordFormTest, ChangesThePasswordToTheHashOfWhatWasTypedTwice) {
    addUser(QStringLiteral("Admin"), QStringLiteral("old"));
    ctx.CurrentUser = QStringLiteral("Admin");
    auto f = open();
    ASSERT_TRUE(f->BtnOk->isEnabled());
    EXPECT_EQ(f->EditOld->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f->EditNew->echoMode(), QLineEdit::Password);
    EXPECT_EQ(QApplication::focusWidget(), f->EditOld); // the current password comes first

    struct Case {
        QString current, first, second, message;
        bool closes;
    };
    // The successful case has to stay last: it closes the window and replaces the password "old"
    // that the cases before it count on.
    const Case cases[] = {
        {QStringLiteral("wrong"), QStringLiteral("new 1"), QStringLiteral("new 1"),
         QStringLiteral("原密码不正确！"), false},
        {QString(), QStringLiteral("new 1"), QStringLiteral("new 1"), QStringLiteral("原密码不正确！"),
         false},
        {QStringLiteral("old"), QStringLiteral("new1"), QStringLiteral("new2"),
         QStringLiteral("密码不一致！"), false},
        {QStringLiteral("old"), QString(), QString(), QStringLiteral("新密码不能为空！"), false},
        {QStringLiteral("old"), QStringLiteral("it's"), QStringLiteral("it's"),
         QStringLiteral("\"用户口令\"中有禁用的字符！"), false},
        {QStringLiteral("old"), QStringLiteral("new 1"), QStringLiteral("new 1"),
         QStringLiteral("密码修改成功！"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        prompter.clear();
        retype(f->EditOld, c.current);
        retype(f->EditNew, c.first);
        retype(f->EditConfirm, c.second);
        QTest::keyClick(f->EditConfirm, Qt::Key_Return); // the default button
        // Comparing the whole list also proves that one key press gave exactly one message, hence
        // the clear at the start of each round.
        EXPECT_EQ(prompter.texts(), QStringList{c.message});
        EXPECT_EQ(f->isVisible(), !c.closes);
        if (!c.closes) {
            EXPECT_TRUE(VerifyUserPassword(QStringLiteral("old"), stored(QStringLiteral("Admin"))));
        }
    }
    const QString hash = stored(QStringLiteral("Admin"));
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("new 1"), hash));
    prompter.clear();
    EXPECT_FALSE(Login(ctx, QStringLiteral("Admin"), QStringLiteral("old")));
    EXPECT_EQ(prompter.last(), QStringLiteral("密码不正确！"));
    // The row says "Admin" and the login "admin", so this also checks that letter case in the user
    // name does not matter.
    EXPECT_TRUE(Login(ctx, QStringLiteral("admin"), QStringLiteral("new 1")));

    // a user without a password gives a blank current one, and nothing else passes for it
    db.conn().execute(QStringLiteral("update 用户权限表 set 用户口令 = ''"));
    f = open();
    // The order matters: "anything" must be refused first, since the blank entry succeeds and
    // stores "set", after which a blank current password would no longer match.
    for (const QString& current : {QStringLiteral("anything"), QString()}) {
        prompter.clear();
        retype(f->EditOld, current);
        retype(f->EditNew, QStringLiteral("set"));
        retype(f->EditConfirm, QStringLiteral("set"));
        QTest::mouseClick(f->BtnOk, Qt::LeftButton);
        EXPECT_EQ(prompter.texts(), QStringList{current.isEmpty() ? QStringLiteral("密码修改成功！")
                                                                  : QStringLiteral("原密码不正确！")});
    }
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("set"), stored(QStringLiteral("Admin"))));
}

TEST_F(PasswordFormTest, ALongPasswordIsRefusedAtOnceAndAFailedStoreKeepsTheWindow) {
    addUser(QStringLiteral("小李"), QStringLiteral("old"));
    ctx.CurrentUser = QStringLiteral("小李");
    auto f = open();
    const QString longPassword(10000, QLatin1Char('k'));
    QApplication::clipboard()->setText(longPassword);
    for (QLineEdit* e : {f->EditNew, f->EditConfirm}) {
        e->setFocus();
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        // Had the field cut the pasted text short, the length refusal below would not be tested
        // with 10000 characters.
        ASSERT_EQ(e->text().size(), longPassword.size());
    }
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(f->BtnOk, Qt::LeftButton);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("密码太长，最多只能输入128个字符！")});
    EXPECT_TRUE(f->isVisible());

    // a hash that cannot be made (no memory for it) stores nothing
    SetUserPasswordHashMemory(std::size_t(1) << 50);
    prompter.clear();
    retype(f->EditNew, QStringLiteral("abc"));
    retype(f->EditConfirm, QStringLiteral("abc"));
    QTest::mouseClick(f->BtnOk, Qt::LeftButton);
    // Put back straight after the click, before any check, because the setting is not tied to this
    // form and would affect later hashing.
    SetUserPasswordHashMemory(0);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("保存失败！")});
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("old"), stored(QStringLiteral("小李"))));
    // the row gone meanwhile
    db.conn().execute(QStringLiteral("delete from 用户权限表"));
    prompter.clear();
    QTest::mouseClick(f->BtnOk, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("保存失败！")});
    EXPECT_TRUE(f->isVisible());
}

TEST(AboutForm, ShowsTheVersionAndOpensTheMailAndWebAddresses) {
    AppContext ctx;
    QList<QUrl> opened;
    // A copy, not a reference, so the assignment on the next line leaves it intact.
    const auto previous = TAboutForm::urlOpener();
    // Records the addresses instead of starting a mail program or browser. It refers to the local
    // `opened`, so it must not stay installed after the test.
    TAboutForm::urlOpener() = [&](const QUrl& u) { opened << u; };
    TAboutForm f(ctx, WindowRequest{});
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("技术支持"));
    EXPECT_EQ(f.EditTitle->text(), QStringLiteral("ZEPH设备(按台套)租赁管理系统"));
    EXPECT_TRUE(f.EditTitle->font().bold());
    EXPECT_EQ(f.EditVersion->text(), QStringLiteral("Version:") + QStringLiteral(ZEPH_VERSION));
    for (QLineEdit* e :
         {f.EditTitle, f.EditVersion, f.EditMail, f.EditMessaging, f.EditWeb1, f.EditWeb2, f.EditMaker}) {
        EXPECT_TRUE(e->isReadOnly());
        EXPECT_FALSE(e->hasFrame());
        // nothing is cut off
        EXPECT_LE(QFontMetrics(e->font()).horizontalAdvance(e->text()), e->width())
            << e->text().toStdString();
        // `right()` is left + width - 1: a field at 10 that is 100 wide gives 109.
        EXPECT_LE(e->geometry().right(), f.width());
    }
    // `bottom()` is top + height - 1, so a last field at 200 that is 20 high ends at 219 and the
    // form must be 279 high.
    EXPECT_EQ(f.height(), f.EditMaker->geometry().bottom() + 60);
    QTest::mouseDClick(f.EditMail, Qt::LeftButton);
    QTest::mouseDClick(f.EditWeb2, Qt::LeftButton);
    QTest::mouseDClick(f.EditVersion, Qt::LeftButton);
    // Three double clicks but two addresses: the version field opens nothing. The assertion stops
    // the test before the indexing below could run past the list.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("mailto:") + TAboutForm::MailAddress()));
    EXPECT_EQ(opened[1], QUrl(TAboutForm::WebAddress2()));
    TAboutForm::urlOpener() = previous;
}

} // namespace
