/*
 * Checks the application state that windows share, and the login panel that fills it. A registered
 * window is built, run through the replaceable modal runner and freed again, which needs no
 * database. The other tests take a database, a context and a scripted prompter from CoreFixture
 * and add the user rows they need. Most panel tests call its handlers directly, so they depend on
 * neither focus nor a visible window; the last one sends real keys and shows the panel first.
 */
#include "CoreFixture.h"
#include "core/LoginPanel.h"
#include "data/Dataset.h"
#include "gridtools/Modal.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zeph;
using zeph::test::CoreFixture;

namespace {

// A window with the constructor that add<FakeForm> needs to build it. It keeps a copy of the
// request it was opened with, for the modal runner to read.
class FakeForm : public QDialog {
public:
    FakeForm(AppContext& c, const WindowRequest& r, QWidget* owner) : QDialog(owner), request(r) {
        (void)c;
        ++alive;
    }
    ~FakeForm() override { --alive; }
    WindowRequest request;
    // Number of FakeForm objects in existence, shared by all of them: one while the window runs,
    // zero once the opener has freed it.
    static inline int alive = 0;
};

TEST(WindowOpener, OpensRegisteredWindowsModallyAndFreesThem) {
    AppContext ctx;
    WindowOpener& w = ctx.windows();
    EXPECT_FALSE(w.has(WindowId::EquipmentHistory));
    // An id without a window gives -1, which differs from both QDialog::Rejected (0) and
    // QDialog::Accepted (1).
    EXPECT_EQ(w.open(WindowId::EquipmentHistory, ctx), -1);

    w.add<FakeForm>(WindowId::EquipmentHistory);
    ASSERT_TRUE(w.has(WindowId::EquipmentHistory));
    WindowRequest seen;
    const ModalRunner previous = setModalRunner([&](QDialog* d) {
        // The form is gone once open() returns, so its request is copied out while it still runs.
        // The cast holds because FakeForm is the only window registered here.
        seen = static_cast<FakeForm*>(d)->request;
        EXPECT_EQ(FakeForm::alive, 1);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(w.open(WindowId::EquipmentHistory, ctx, WindowRequest{3, QStringLiteral("SB'01")}),
              int(QDialog::Accepted));
    // The runner refers to the local variable seen and must not stay installed after this test.
    setModalRunner(previous);
    EXPECT_EQ(seen.kind, 3);
    EXPECT_EQ(seen.code, QStringLiteral("SB'01"));
    EXPECT_EQ(FakeForm::alive, 0);
}

class AppContextTest : public CoreFixture {};

// HasRight counts from 1: in 1011 the second right is off and the fourth on. A position past the
// end, here 5, is simply not granted.
TEST_F(AppContextTest, RightsByPositionAndListener) {
    ctx.CurrentRights = QStringLiteral("1011");
    EXPECT_TRUE(ctx.HasRight(1));
    EXPECT_FALSE(ctx.HasRight(2));
    EXPECT_TRUE(ctx.HasRight(4));
    EXPECT_FALSE(ctx.HasRight(5));
    QString applied = QStringLiteral("none");
    // No listener is set yet; ApplyRights has to cope with that.
    ctx.ApplyRights(QStringLiteral("1"));
    ctx.setRightsListener([&](const QString& r) { applied = r; });
    ctx.ApplyRights(QStringLiteral("0101"));
    EXPECT_EQ(applied, QStringLiteral("0101"));
}

TEST_F(AppContextTest, LoadDataScopeTrimsEachValue) {
    addUser(QStringLiteral("u"), QString(), QStringLiteral("1"));
    // Without a where clause this changes the one row just added. Its values cover blanks around a
    // text, a lone blank, null and an empty string, and each of the last three must load as empty.
    db.conn().execute(
        QStringLiteral("update 用户权限表 set 内部仓库=' 北区 ',内部仓库代码='12',租赁单位=' ',"
                       "租赁单位代码=' ',维修单位='修理厂',维修单位代码='7 ',报废账目=null,报废账目代码=''"));
    Dataset q(db.conn());
    q.setSql(QStringLiteral("Select * from 用户权限表"));
    q.open();
    ctx.LoadDataScope(q);
    EXPECT_EQ(ctx.ScopeWarehouseName, QStringLiteral("北区"));
    EXPECT_EQ(ctx.ScopeWarehouseCode, QStringLiteral("12"));
    EXPECT_EQ(ctx.ScopeLesseeName, QString());
    EXPECT_EQ(ctx.ScopeLesseeCode, QString());
    EXPECT_EQ(ctx.ScopeRepairName, QStringLiteral("修理厂"));
    EXPECT_EQ(ctx.ScopeRepairCode, QStringLiteral("7"));
    EXPECT_EQ(ctx.ScopeScrapName, QString());
    EXPECT_EQ(ctx.ScopeScrapCode, QString());
}

class LoginPanelTest : public CoreFixture {};

TEST_F(LoginPanelTest, PasswordHintGoesOnEntryAndTheTextIsMasked) {
    LoginPanel panel(ctx);
    EXPECT_EQ(panel.ComboUser->currentText(), QStringLiteral("ADMIN"));
    EXPECT_TRUE(panel.hintShown());
    EXPECT_EQ(panel.EditPassword->text(), QStringLiteral("初次登录密码空"));
    // The hint is readable text in gray; masking starts only when the box is entered and the hint
    // goes.
    EXPECT_EQ(panel.EditPassword->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(panel.EditPassword->palette().color(QPalette::Text), QColor(Qt::gray));

    panel.EditPasswordEnter();
    EXPECT_FALSE(panel.hintShown());
    EXPECT_EQ(panel.EditPassword->text(), QString());
    EXPECT_EQ(panel.EditPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(panel.EditPassword->palette().color(QPalette::Text), QColor(Qt::black));

    // Entering again keeps what was typed; logging out empties it.
    panel.EditPassword->setText(QStringLiteral("abc"));
    EXPECT_EQ(panel.EditPassword->displayText(), QStringLiteral("***"));
    // With the hint already gone, entering must not empty the box a second time.
    panel.EditPasswordEnter();
    EXPECT_EQ(panel.EditPassword->text(), QStringLiteral("abc"));
    panel.Logout();
    EXPECT_EQ(panel.EditPassword->text(), QString());
}

TEST_F(LoginPanelTest, LogoutKeepsAnUntouchedHint) {
    LoginPanel panel(ctx);
    panel.Logout();
    EXPECT_TRUE(panel.hintShown());
    EXPECT_EQ(panel.EditPassword->text(), QStringLiteral("初次登录密码空"));
}

TEST_F(LoginPanelTest, UserListIsFilledOnceOnFirstDropDown) {
    addUser(QStringLiteral("admin"), QString(), QStringLiteral("1"));
    addUser(QStringLiteral("clerk"), QString(), QStringLiteral("1"));
    LoginPanel panel(ctx);
    panel.ComboUser->setEditText(QStringLiteral("cl"));
    panel.ComboUserDropDown();
    EXPECT_EQ(panel.ComboUser->count(), 2);
    EXPECT_EQ(panel.ComboUser->itemText(1), QStringLiteral("clerk"));
    // A combo box that gets its first item makes it current, which would overwrite the typed cl
    // with admin. The typed text has to survive the filling.
    EXPECT_EQ(panel.ComboUser->currentText(), QStringLiteral("cl"));
    addUser(QStringLiteral("late"), QString(), QStringLiteral("1"));
    // The list is not read again, so a user added later does not appear in this panel.
    panel.ComboUserDropDown();
    EXPECT_EQ(panel.ComboUser->count(), 2);
}

TEST_F(LoginPanelTest, EmptyListStaysRefillable) {
    LoginPanel panel(ctx);
    panel.ComboUserDropDown(); // empty table: nothing to add
    EXPECT_EQ(panel.ComboUser->count(), 0);
    addUser(QStringLiteral("clerk"), QString(), QStringLiteral("1"));
    // An empty result does not count as filled, so the next drop-down reads the table again.
    panel.ComboUserDropDown();
    EXPECT_EQ(panel.ComboUser->count(), 1);
}

TEST_F(LoginPanelTest, OkEnterAndEscape) {
    addUser(QStringLiteral("clerk"), HashUserPassword(QStringLiteral("pw")), QStringLiteral("11"));
    addUser(QStringLiteral("open"), QString(), QStringLiteral("1"));
    LoginPanel panel(ctx);
    panel.show(); // a panel takes keys only while it is shown
    QSignalSpy in(&panel, &LoginPanel::loggedIn);
    QSignalSpy quit(&panel, &LoginPanel::quitRequested);

    // The untouched hint logs in a user without a password, and is not a password for anyone else.
    panel.ComboUser->setEditText(QStringLiteral("open"));
    // While the hint is shown the panel passes no password, which fits the user open but not
    // clerk, who has one.
    panel.BtnOkClick();
    EXPECT_EQ(in.count(), 1);
    panel.ComboUser->setEditText(QStringLiteral("clerk"));
    panel.BtnOkClick();
    EXPECT_EQ(in.count(), 1);
    EXPECT_EQ(prompter.last(), QStringLiteral("密码不正确！"));

    panel.EditPasswordEnter();
    panel.EditPassword->setText(QStringLiteral("pw"));
    QTest::keyClick(panel.EditPassword, Qt::Key_Return);
    EXPECT_EQ(in.count(), 2);
    EXPECT_EQ(ctx.CurrentUser, QStringLiteral("clerk"));
    EXPECT_EQ(ctx.CurrentRights, QStringLiteral("11"));

    QTest::keyClick(panel.EditPassword, Qt::Key_Escape);
    EXPECT_EQ(quit.count(), 1);
    // Escape and the Cancel button both ask to quit, so the count goes from 1 to 2.
    panel.BtnCancel->click();
    EXPECT_EQ(quit.count(), 2);
}

} // namespace
