// The login panel and the main menu driven by keys and clicks, as a user does.
#include "CoreFixture.h"
#include "core/LoginPanel.h"
#include "core/MainLayout.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace zeph;
using zeph::test::CoreFixture;

namespace {

// The main window's part in a login: the panel sits in the window, a login hides it and the
// quit request is counted instead of ending the test.
class LoginHost : public CoreFixture {
protected:
    void SetUp() override {
        addUser(QStringLiteral("clerk"), HashUserPassword(QStringLiteral("secret")),
                QString(17, QLatin1Char('1')));
        window.resize(700, 500);
        panel = new LoginPanel(ctx, &window);
        QObject::connect(panel, &LoginPanel::loggedIn, panel, [this] {
            ++logins;
            panel->hide();
        });
        QObject::connect(panel, &LoginPanel::quitRequested, panel, [this] { ++quits; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Keys go where the user's keys go: to the focus widget, else the window.
    QWidget* keyTarget() { return QApplication::focusWidget() ? QApplication::focusWidget() : &window; }

    QWidget window;
    LoginPanel* panel = nullptr;
    int logins = 0;
    int quits = 0;
};

TEST_F(LoginHost, TypingReplacesTheProposedNameAndEnterGoesOnToThePassword) {
    // At start the user name has the focus, its text selected.
    EXPECT_TRUE(panel->ComboUser->isAncestorOf(keyTarget()) || keyTarget() == panel->ComboUser);
    EXPECT_EQ(panel->ComboUser->lineEdit()->selectedText(), QStringLiteral("ADMIN"));
    QTest::keyClicks(keyTarget(), QStringLiteral("clerk"));
    EXPECT_EQ(panel->ComboUser->currentText(), QStringLiteral("clerk"));
    QTest::keyClick(keyTarget(), Qt::Key_Return);
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(keyTarget(), panel->EditPassword);
    EXPECT_FALSE(panel->hintShown()); // entering the box took the grey hint away
    QTest::keyClicks(keyTarget(), QStringLiteral("pw"));
    EXPECT_EQ(panel->EditPassword->text(), QStringLiteral("pw"));
}

TEST_F(LoginHost, KeysReachingThePasswordWithoutFocusNeverAppendToTheHint) {
    // A window the window manager has not activated gets keys without focus events.
    ASSERT_TRUE(panel->hintShown());
    QTest::keyClicks(panel->EditPassword, QStringLiteral("pw"));
    EXPECT_EQ(panel->EditPassword->text(), QStringLiteral("pw"));
    EXPECT_EQ(panel->EditPassword->echoMode(), QLineEdit::Password);
}

TEST_F(LoginHost, EscAfterLoggingInNeverEndsTheProgram) {
    for (const bool byClick : {false, true}) {
        panel->show(); // back to the panel, as "重新登录" does
        QApplication::processEvents();
        logins = quits = 0;
        // Name and password reached by the mouse, so this stands apart from the keys above.
        QTest::mouseDClick(panel->ComboUser->lineEdit(), Qt::LeftButton);
        QTest::keyClick(keyTarget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(keyTarget(), QStringLiteral("clerk"));
        QTest::mouseClick(panel->EditPassword, Qt::LeftButton);
        QTest::keyClick(keyTarget(), Qt::Key_A, Qt::ControlModifier); // the last login's password goes
        QTest::keyClicks(keyTarget(), QStringLiteral("secret"));
        if (byClick)
            QTest::mouseClick(panel->BtnOk, Qt::LeftButton);
        else
            QTest::keyClick(keyTarget(), Qt::Key_Return);
        ASSERT_EQ(logins, 1) << byClick;
        ASSERT_FALSE(panel->isVisible());
        EXPECT_FALSE(panel->isAncestorOf(QApplication::focusWidget())) << byClick;
        QTest::keyClick(keyTarget(), Qt::Key_Escape);
        QTest::keyClick(keyTarget(), Qt::Key_Escape);
        // Even keys sent straight at the hidden boxes do nothing.
        QTest::keyClick(panel->EditPassword, Qt::Key_Escape);
        QTest::keyClick(panel->EditPassword, Qt::Key_Return);
        QTest::keyClick(panel->ComboUser, Qt::Key_Return);
        EXPECT_EQ(quits, 0) << byClick;
        EXPECT_EQ(logins, 1) << byClick;
    }
    // While the panel is shown, Esc in the password box still closes the program.
    panel->show();
    QApplication::processEvents();
    panel->EditPassword->setFocus();
    QTest::keyClick(keyTarget(), Qt::Key_Escape);
    EXPECT_EQ(quits, 1);
}

TEST(MenuBarKeys, AltAndF10OpenTheMenuBarAndArrowsWalkIt) {
    QMainWindow window;
    const QStringList titles = {QStringLiteral("日常业务"), QStringLiteral("系统维护"),
                                QStringLiteral("退出")};
    QList<QMenu*> menus;
    for (const QString& t : titles) {
        QMenu* m = window.menuBar()->addMenu(t);
        m->addAction(t + QStringLiteral("一"));
        m->addAction(t + QStringLiteral("二"));
        menus << m;
    }
    InstallMenuBarKeys(window.menuBar());
    window.setCentralWidget(new QWidget);
    window.resize(600, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setFocus();

    const auto openMenu = [&]() -> QMenu* { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    const auto closeAll = [&] {
        while (QWidget* p = QApplication::activePopupWidget())
            p->close();
        QApplication::processEvents();
        // The offscreen platform does not hand activation back from a closed popup.
        QApplication::setActiveWindow(&window);
    };

    QTest::keyClick(&window, Qt::Key_F10);
    ASSERT_EQ(openMenu(), menus[0]);
    QTest::keyClick(openMenu(), Qt::Key_Right);
    ASSERT_EQ(openMenu(), menus[1]);
    QTest::keyClick(openMenu(), Qt::Key_Down);
    EXPECT_TRUE(menus[1]->actions().contains(menus[1]->activeAction()));
    QTest::keyClick(openMenu(), Qt::Key_Left);
    EXPECT_EQ(openMenu(), menus[0]);
    closeAll();
    EXPECT_EQ(openMenu(), nullptr);

    // Alt pressed and released alone opens it too; Alt with another key does not.
    QTest::keyPress(&window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(&window, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(openMenu(), menus[0]);
    closeAll();
    QTest::keyPress(&window, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    QTest::keyRelease(&window, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(openMenu(), nullptr);

    // The captions stay as designed.
    for (int i = 0; i < menus.size(); ++i)
        EXPECT_EQ(menus[i]->title(), titles[i]);
}

} // namespace
