// The first start, with no user yet: nobody comes in without setting the administrator's
// password, typed twice on the login panel's question window.
#include "CoreFixture.h"
#include "core/FirstPasswordForm.h"
#include "core/Login.h"
#include "core/LoginPanel.h"
#include "data/Startup.h"
#include "support/Keys.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace zeph;
using zeph::test::CoreFixture;

namespace {

class FirstStart : public CoreFixture {
protected:
    void SetUp() override {
        PrepareConnection(ctx.connection());
        window.resize(700, 500);
        panel = new LoginPanel(ctx, &window);
        QObject::connect(panel, &LoginPanel::loggedIn, panel, [this] {
            ++logins;
            panel->hide();
        });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    int users() { return int(db.conn().scalar(QStringLiteral("select count(*) from 用户权限表")).toInt()); }

    // Runs `inDialog` on the password window once it is up (it is modal: the click that opens it
    // returns only when it closes), then `click` opens it.
    void withDialog(const std::function<void(FirstPasswordForm*)>& inDialog,
                    const std::function<void()>& click) {
        bool seen = false;
        std::function<void()> poll;
        poll = [&] {
            auto* f = qobject_cast<FirstPasswordForm*>(QApplication::activeModalWidget());
            if (!f || !f->isVisible()) {
                QTimer::singleShot(10, poll);
                return;
            }
            seen = true;
            inDialog(f);
            // A window the test left open is closed, so a failing case cannot hang the test.
            if (f->isVisible()) f->reject();
        };
        QTimer::singleShot(0, poll);
        click();
        EXPECT_TRUE(seen);
    }
    static void retype(QLineEdit* e, const QString& text) {
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Backspace);
        test::typeKeys(e, text);
    }
    void typeLogin(const QString& name, const QString& password) {
        QTest::mouseDClick(panel->ComboUser->lineEdit(), Qt::LeftButton);
        QTest::keyClick(panel->ComboUser->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(panel->ComboUser->lineEdit(), name);
        QTest::mouseClick(panel->EditPassword, Qt::LeftButton);
        QTest::keyClicks(panel->EditPassword, password);
    }

    QWidget window;
    LoginPanel* panel = nullptr;
    int logins = 0;
};

} // namespace

TEST_F(FirstStart, AnEmptyUserTableLetsNobodyInUntilTheAdministratorsPasswordIsSet) {
    ASSERT_EQ(users(), 0);
    // Whatever is typed on the panel: the question comes, and giving up lets no one in.
    typeLogin(QStringLiteral("whoever"), QStringLiteral("anything"));
    withDialog([](FirstPasswordForm* f) { QTest::mouseClick(f->BtnCancel, Qt::LeftButton); },
               [&] { QTest::mouseClick(panel->BtnOk, Qt::LeftButton); });
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(users(), 0);
    EXPECT_TRUE(ctx.CurrentUser.isEmpty());
    EXPECT_TRUE(prompter.texts().isEmpty());

    // Refusals keep the window open; the entries that pass make ADMIN and log in.
    struct Entry {
        QString first, second, message;
    };
    const Entry refused[] = {
        {QString(), QString(), QStringLiteral("新密码不能为空！")},
        {QStringLiteral("abc1"), QStringLiteral("abc2"), QStringLiteral("密码不一致！")},
        {QStringLiteral("it's"), QStringLiteral("it's"), QStringLiteral("\"用户口令\"中有禁用的字符！")},
        {QString(129, QLatin1Char('p')), QString(129, QLatin1Char('p')),
         QStringLiteral("密码太长，最多只能输入128个字符！")},
    };
    withDialog(
        [&](FirstPasswordForm* f) {
            EXPECT_EQ(f->windowTitle(), QStringLiteral("设置管理员密码"));
            EXPECT_EQ(f->EditNew->echoMode(), QLineEdit::Password);
            for (const Entry& e : refused) {
                SCOPED_TRACE(e.message.toStdString());
                prompter.clear();
                retype(f->EditNew, e.first);
                retype(f->EditConfirm, e.second);
                QTest::keyClick(f->EditConfirm, Qt::Key_Return); // the default button
                EXPECT_EQ(prompter.texts(), QStringList{e.message});
                EXPECT_TRUE(f->isVisible());
            }
            prompter.clear();
            retype(f->EditNew, QStringLiteral("管理员pw 1"));
            retype(f->EditConfirm, QStringLiteral("管理员pw 1"));
            QTest::keyClick(f->EditConfirm, Qt::Key_Return);
            EXPECT_FALSE(f->isVisible());
        },
        [&] { QTest::keyClick(panel->EditPassword, Qt::Key_Return); });
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(ctx.CurrentUser, QStringLiteral("ADMIN"));
    EXPECT_EQ(ctx.CurrentRights, AllRights());

    // The row as stored: ADMIN, the hash of what was typed, every right.
    ASSERT_EQ(users(), 1);
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select 用户名称 from 用户权限表")).toString(),
              QStringLiteral("ADMIN"));
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select 权限字串 from 用户权限表")).toString(), AllRights());
    const QString hash = storedPassword(QStringLiteral("ADMIN"));
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("管理员pw 1"), hash));

    // From now on the password is asked as for any user.
    panel->show();
    QApplication::processEvents();
    prompter.clear();
    typeLogin(QStringLiteral("admin"), QStringLiteral("wrong"));
    QTest::mouseClick(panel->BtnOk, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("密码不正确！")});
    EXPECT_EQ(logins, 1);
}

// Two workstations at their first start: the one that sets the password second is refused, and
// there is one ADMIN, with the first one's password.
TEST_F(FirstStart, ASecondFirstUserIsRefused) {
    Connection other;
    other.sameDatabaseAs(ctx.connection());
    CreateFirstUser(other, QStringLiteral("first"));
    // This workstation read the table while it was still empty: its question was already up.
    EXPECT_THROW(CreateFirstUser(ctx.connection(), QStringLiteral("second")), LoginRefusal);
    EXPECT_EQ(users(), 1);
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("first"), storedPassword(QStringLiteral("ADMIN"))));
    // Without a way to ask (no window), an empty table lets nobody in.
    db.conn().execute(QStringLiteral("delete from 用户权限表"));
    EXPECT_FALSE(Login(ctx, QStringLiteral("ADMIN"), QString()));
    EXPECT_EQ(prompter.last(), QStringLiteral("系统中还没有用户，不能登录！"));
    EXPECT_EQ(users(), 0);
}
