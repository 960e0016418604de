// The user rights window driven by clicks and keys on saved rows: masked passwords stored as
// hashes, the rights check list with the administrator's rule, data scopes, the checks before
// saving and the logged-in user's refresh.
#include "admin/TUserRightForm.h"
#include "admin/UserRights.h"
#include "core/AppContext.h"
#include "core/Login.h"
#include "data/Dataset.h"
#include "data/PasswordHash.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "masterdata/CategoryTreeView.h"
#include "movements/TSelectGuestTreeForm.h"
#include "support/ChoicePrompter.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

using namespace zeph;

namespace {

// The column that tells users apart: clickUser finds and checks rows by it, and one test reads it
// back through stored().
const QString kName = QStringLiteral("用户名称");

// Starts each test with three users, a small category tree and Admin logged in. The rows cover
// different cases: Admin has a password and 17 rights set, 小李 has no password and a 16-character
// string, 老周 has a password and only position 12 set. The form works on ctx, while the helpers
// write and read the table through db, so a test checks what was really stored and not what the
// form shows.
class UserRightFormTest : public ::testing::Test {
protected:
    // PrepareConnection runs before the first insert. The hash of Admin's password is kept in
    // adminHash because a test later compares the stored column with that exact text. The listener
    // appends each rights string it is handed to applied, so a test can count the refreshes as
    // well as read them.
    UserRightFormTest() {
        PrepareConnection(ctx.connection());
        adminHash = HashUserPassword(QStringLiteral("adm1n"));
        addUser(QStringLiteral("Admin"), adminHash, QString(17, QLatin1Char('1')));
        // an older row: rights string of 16 characters, no password
        addUser(QStringLiteral("小李"), QString(), QStringLiteral("1111111111000110"));
        addUser(QStringLiteral("老周"), HashUserPassword(QStringLiteral("zhou")),
                QStringLiteral("00000000000010000"));
        Connection& c = db.conn();
        c.execute(QStringLiteral("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values "
                                 "(1,0,'全部','-1-',1)"));
        // Category 7 hangs below root 1: its 父类号 is 1 and its 分类串 extends the root's -1- to -1-7-.
        // The scope picker test finds the node by this number and expects its name and number in
        // the user row.
        c.execute(QStringLiteral("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values "
                                 "(7,1,'城东客户','-1-7-',2)"));
        // The login state is set by hand, without Login. The name is spelled as in the row, and
        // the refresh test depends on the two belonging together.
        ctx.CurrentUser = QStringLiteral("Admin");
        ctx.CurrentRights = QString(17, QLatin1Char('1'));
        ctx.setRightsListener([this](const QString& r) { applied << r; });
    }

    // Stores pw exactly as given, so a caller passes a finished hash, or an empty string for a
    // user without a password. All eight scope columns get a single blank, the same value the form
    // stores when "no permission" is picked.
    void addUser(const QString& name, const QString& pw, const QString& rights) {
        db.conn().execute(
            QStringLiteral("insert into 用户权限表 (用户名称,用户口令,权限字串,内部仓库,内部仓库代码,"
                           "租赁单位,租赁单位代码,维修单位,维修单位代码,报废账目,报废账目代码) "
                           "values (:n,:p,:r,' ',' ',' ',' ',' ',' ',' ',' ')"),
            {{QStringLiteral("n"), name}, {QStringLiteral("p"), pw}, {QStringLiteral("r"), rights}});
    }

    // Reads one column of a user's row straight from the table. The column name is pasted into the
    // SQL because a name cannot be a bound value; the user name is bound, so it may hold any
    // character.
    QString stored(const QString& user, const QString& column) {
        return db.conn()
            .scalar(QStringLiteral("select %1 from 用户权限表 where 用户名称=:n").arg(column),
                    {{QStringLiteral("n"), user}})
            .toString();
    }
    int users() { return db.conn().scalar(QStringLiteral("select count(*) from 用户权限表")).toInt(); }

    // Keyboard focus needs an active window, so the helper waits for activation before a test
    // sends keys or asks hasFocus(). It uses EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<TUserRightForm> open() {
        auto f = std::make_unique<TUserRightForm>(ctx, WindowRequest{});
        f->show();
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
        return f;
    }

    // Makes the named user's row current by a real click in the grid, then checks that the dataset
    // followed. The failing ASSERTs leave only this helper, not the test that called it, so later
    // failures in the same test may stem from the first one.
    static void clickUser(TUserRightForm& f, const QString& name) {
        Dataset& ds = *f.ADOQuery1;
        int row = -1;
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.valueAt(r, ds.fieldIndex(kName)).toString() == name) row = r;
        ASSERT_GE(row, 0) << name.toStdString();
        // The dataset's row number is used as the grid's row number, so the grid has to show the
        // rows in dataset order.
        const QModelIndex index = f.DBGridEh1->model()->index(row, f.DBGridEh1->model()->columnCount() - 1);
        QTest::mouseClick(f.DBGridEh1->viewport(), Qt::LeftButton, {},
                          f.DBGridEh1->visualRect(index).center());
        ASSERT_EQ(ds.asString(kName), name);
    }

    // Toggles item i of the check list as a user does: select it, press the space bar.
    static void toggleRight(TUserRightForm& f, int item) {
        QListWidget* list = f.CheckListBox1;
        const QRect rect = list->visualItemRect(list->item(item));
        // The middle of an item lies away from its check box, so the click only selects it and the
        // space bar makes the one toggle.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::keyClick(list, Qt::Key_Space);
    }
    // Returns the check marks in item order, one character each, in the form of a stored 权限字串. The
    // two can be compared directly once a short stored string is thought of as filled up with
    // zeros.
    static QString checks(TUserRightForm& f) {
        QString s;
        for (int i = 0; i < f.CheckListBox1->count(); ++i)
            s += f.CheckListBox1->item(i)->checkState() == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    // Types at the cursor, as a user does after clicking into the box.
    static void typeInto(QLineEdit* e, const QString& text) {
        e->setFocus();
        for (QChar ch : text) {
            // keyClick with a char turns it into a key code, which works for plain ASCII only.
            // Other characters, such as 周, are sent as a press and release of an unknown key that
            // carries the character as its text.
            if (ch.unicode() < 0x7F) {
                QTest::keyClick(e, char(ch.unicode()));
            } else {
                QTest::sendKeyEvent(QTest::Press, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            }
        }
    }
    // Empties the box with keys because a QLineEdit reports textEdited for the user's own edits,
    // but not for text set by code.
    static void clearBox(QLineEdit* e) {
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Backspace);
    }

    // Members are built in this order and destroyed in reverse, so the database is there before
    // ctx and is removed after it.
    test::TestDb db;
    AppContext ctx;
    QString adminHash;
    QStringList applied;
    test::ChoicePrompter prompter;
};

TEST_F(UserRightFormTest, PasswordsShowAsEightStarsAndAreStoredAsHashesOfWhatWasTyped) {
    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("用户权限管理"));
    EXPECT_FALSE(f->ToolButtonSave->isEnabled());
    EXPECT_FALSE(f->ToolButtonCancel->isEnabled());
    clickUser(*f, QStringLiteral("Admin"));
    EXPECT_EQ(f->EditName->text(), QStringLiteral("Admin"));
    EXPECT_EQ(f->EditPassword->text(), QStringLiteral("********"));
    EXPECT_EQ(f->EditPassword->echoMode(), QLineEdit::Password);
    clickUser(*f, QStringLiteral("小李"));
    EXPECT_EQ(f->EditPassword->text(), QString());

    // typing after the stars sets a new password: the stars are not part of it
    clickUser(*f, QStringLiteral("老周"));
    typeInto(f->EditPassword, QStringLiteral("n'ew"));
    EXPECT_EQ(f->EditPassword->text(), QStringLiteral("n'ew"));
    EXPECT_TRUE(f->ToolButtonSave->isEnabled());
    // The quote is a forbidden character. The save is refused and the row stays in edit, so the
    // entry can be corrected in place.
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("\"用户口令\"中有禁用的字符！")});
    EXPECT_TRUE(f->ToolButtonSave->isEnabled());
    // Home and Right put the cursor behind the n, Delete takes out the quote, and End goes behind
    // the w: n'ew becomes new, and the typing that follows makes it "new 周2".
    QTest::keyClick(f->EditPassword, Qt::Key_Home);
    QTest::keyClick(f->EditPassword, Qt::Key_Right);
    QTest::keyClick(f->EditPassword, Qt::Key_Delete);
    QTest::keyClick(f->EditPassword, Qt::Key_End);
    typeInto(f->EditPassword, QStringLiteral(" 周2"));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    // Still only the message of the refused attempt; the second save raised none.
    EXPECT_EQ(prompter.texts().size(), 1);
    EXPECT_FALSE(f->ToolButtonSave->isEnabled());
    const QString hash = stored(QStringLiteral("老周"), QStringLiteral("用户口令"));
    EXPECT_TRUE(IsPasswordHash(hash)) << hash.toStdString();
    EXPECT_FALSE(hash.contains(QStringLiteral("new 周2")));
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("new 周2"), hash));
    EXPECT_EQ(f->EditPassword->text(), QStringLiteral("********"));

    // a user without a password gets one; then removing it stores a blank again
    clickUser(*f, QStringLiteral("小李"));
    typeInto(f->EditPassword, QStringLiteral("xl9"));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("xl9"),
                                   stored(QStringLiteral("小李"), QStringLiteral("用户口令"))));
    // Emptying the box counts as an edit, unlike leaving the stars alone, so this save replaces
    // the hash with nothing.
    clearBox(f->EditPassword);
    EXPECT_TRUE(f->ToolButtonSave->isEnabled());
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    // QString() equals both a null and an empty string, so either passes here, but a stored space
    // would not.
    EXPECT_EQ(stored(QStringLiteral("小李"), QStringLiteral("用户口令")), QString());
    EXPECT_EQ(f->EditPassword->text(), QString());
    f.reset();

    // the login takes the new password and refuses the old one
    EXPECT_TRUE(Login(ctx, QStringLiteral("老周"), QStringLiteral("new 周2")));
    prompter.clear();
    EXPECT_FALSE(Login(ctx, QStringLiteral("老周"), QStringLiteral("zhou")));
    EXPECT_EQ(prompter.last(), QStringLiteral("密码不正确！"));
    // no password set: a blank entry, and nothing else
    EXPECT_TRUE(Login(ctx, QStringLiteral("小李"), QString()));
    prompter.clear();
    // This is the hint text the login panel shows in its password box. Login itself gives it no
    // special meaning and refuses it like any wrong password.
    EXPECT_FALSE(Login(ctx, QStringLiteral("小李"), QStringLiteral("初次登录密码空")));
    EXPECT_EQ(prompter.last(), QStringLiteral("密码不正确！"));
}

TEST_F(UserRightFormTest, AnUntouchedPasswordKeepsItsHashAndCancelRestoresTheStars) {
    auto f = open();
    clickUser(*f, QStringLiteral("Admin"));
    // starting to type and giving up leaves everything as stored
    typeInto(f->EditPassword, QStringLiteral("zz"));
    QTest::mouseClick(f->ToolButtonCancel, Qt::LeftButton);
    EXPECT_EQ(f->EditPassword->text(), QStringLiteral("********"));
    EXPECT_FALSE(f->ToolButtonSave->isEnabled());

    // The rights and the name change while the box still shows its stars. Saving the row must not
    // take those stars for a new password and hash them.
    toggleRight(*f, 0); // 购置入库 off
    typeInto(f->EditName, QStringLiteral("X"));
    EXPECT_EQ(f->EditPassword->text(), QStringLiteral("********"));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(QLatin1Char('|')).toStdString();
    // Compared with the original hash itself, not through VerifyUserPassword, so a rewritten
    // column would show up.
    EXPECT_EQ(stored(QStringLiteral("AdminX"), QStringLiteral("用户口令")), adminHash);
    // The 17 ones lose the first and are filled up with zeros to 20 positions: 0, sixteen ones,
    // 000. Position 12 stays set although AdminX is no administrator name, because nobody
    // unchecked it.
    EXPECT_EQ(stored(QStringLiteral("AdminX"), QStringLiteral("权限字串")),
              QStringLiteral("01111111111111111000"));
}

TEST_F(UserRightFormTest, TheCheckListFollowsTheRowAndTheAdministratorKeepsUserRights) {
    auto f = open();
    clickUser(*f, QStringLiteral("小李"));
    // The stored string has 16 characters and the list 20 items; the positions past its end show
    // as unchecked.
    EXPECT_EQ(checks(*f), QStringLiteral("11111111110001100000"));
    // one click on a 16-character string writes every position
    toggleRight(*f, 16); // 账目查询 on
    EXPECT_TRUE(f->ToolButtonSave->isEnabled());
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("小李"), QStringLiteral("权限字串")),
              QStringLiteral("11111111110001101000"));

    // 用户权限 of any other user is cleared by a click
    clickUser(*f, QStringLiteral("老周"));
    EXPECT_EQ(checks(*f), QStringLiteral("00000000000010000000"));
    toggleRight(*f, 12);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("老周"), QStringLiteral("权限字串")),
              QString(kRightCount, QLatin1Char('0')));

    // ... but stays for "admin" in any letter case
    clickUser(*f, QStringLiteral("Admin"));
    for (const QString& name : {QStringLiteral("Admin"), QStringLiteral("ADMIN"), QStringLiteral("admin")}) {
        clearBox(f->EditName);
        typeInto(f->EditName, name);
        QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
        ASSERT_EQ(f->ADOQuery1->asString(kName), name);
        // Position 12 is 用户权限. For an administrator the toggle has no effect: the box stays
        // checked and the row does not even go into edit, which the disabled Save button shows.
        toggleRight(*f, 12);
        EXPECT_EQ(f->CheckListBox1->item(12)->checkState(), Qt::Checked) << name.toStdString();
        EXPECT_FALSE(f->ToolButtonSave->isEnabled()) << "nothing changed";
        toggleRight(*f, 13); // 密码修改 off: the string is rebuilt with 用户权限 kept
        QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
        EXPECT_EQ(stored(name, QStringLiteral("权限字串")), QStringLiteral("11111111111110111000"))
            << name.toStdString();
        // Puts 密码修改 back, so that the next spelling starts from the same rights and the same
        // expected string holds in every round.
        toggleRight(*f, 13);
        QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    }
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(UserRightFormTest, AddDeleteAndTheChecksBeforeSavingInTheirOrder) {
    auto f = open();
    clickUser(*f, QStringLiteral("老周"));
    QTest::mouseClick(f->ToolButtonAdd, Qt::LeftButton);
    EXPECT_EQ(f->EditName->text(), QStringLiteral("新用户"));
    EXPECT_TRUE(f->EditName->hasFocus());
    // A new user starts with default rights, not with those of 老周, whose row was current when Add
    // was clicked.
    EXPECT_EQ(checks(*f), QStringLiteral("11111111110001100000"));
    EXPECT_EQ(f->EditPassword->text(), QString());
    EXPECT_TRUE(f->ToolButtonSave->isEnabled());
    EXPECT_TRUE(f->ToolButtonCancel->isEnabled());
    QTest::mouseClick(f->ToolButtonCancel, Qt::LeftButton);
    // Cancelling an added row takes it out of the dataset again, leaving the three rows of the
    // fixture.
    EXPECT_EQ(f->ADOQuery1->rowCount(), 3);

    struct Case {
        const char* name; // typed over the selected name
        QString password; // typed into the password box; empty: untouched
        QString warning;  // empty: saved
    };
    const QString longPassword(10000, QLatin1Char('p'));
    // Each entry breaks several rules at once or just one, so the message shows which check runs
    // first. A quote in the name is reported before one in the password, and a quote in the
    // password before a blank name. The entry admin collides with the existing Admin, so names are
    // unique regardless of letter case. The last entry has exactly the 128 characters allowed and
    // is saved.
    const Case cases[] = {
        {"it's", QStringLiteral("a'b"), QStringLiteral("\"用户名称\"中有禁用的字符！")},
        {"   ", QStringLiteral("a'b"), QStringLiteral("\"用户口令\"中有禁用的字符！")},
        {"   ", {}, QStringLiteral("\"人员名称\"不能空！")},
        {"小张", longPassword, QStringLiteral("密码太长，最多只能输入128个字符！")},
        {"admin", {}, QStringLiteral("保存失败:\"人员名称\"不能重复！")},
        {"小张", QString(128, QLatin1Char('q')), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(f->ToolButtonAdd, Qt::LeftButton);
        // Selects the whole proposed name 新用户, so that the first typed key replaces it.
        QTest::keyClick(f->EditName, Qt::Key_A, Qt::ControlModifier);
        typeInto(f->EditName, QString::fromUtf8(c.name));
        if (c.password.size() > 20) {
            // a long password comes by the clipboard, as it would
            QApplication::clipboard()->setText(c.password);
            f->EditPassword->setFocus();
            QTest::keyClick(f->EditPassword, Qt::Key_V, Qt::ControlModifier);
            // The box must take the paste at full length. If it cut the text, the length check on
            // saving would never be reached with 10000 characters.
            ASSERT_EQ(f->EditPassword->text().size(), c.password.size());
        } else if (!c.password.isEmpty()) {
            typeInto(f->EditPassword, c.password);
        }
        prompter.clear();
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
            EXPECT_FALSE(f->ToolButtonSave->isEnabled());
        } else {
            EXPECT_EQ(prompter.texts(), QStringList{c.warning});
            // A refusal has to come back within a second, also for the 10000-character password.
            EXPECT_LT(t.elapsed(), 1000);
            // the row stays in edit, nothing is stored
            EXPECT_TRUE(f->ToolButtonSave->isEnabled());
            EXPECT_EQ(users(), 3);
            QTest::mouseClick(f->ToolButtonCancel, Qt::LeftButton);
        }
    }
    EXPECT_EQ(users(), 4);
    // The default string is stored with its 16 characters as it stands, since no right was clicked
    // and 小张 is no administrator.
    EXPECT_EQ(stored(QStringLiteral("小张"), QStringLiteral("权限字串")), QStringLiteral("1111111111000110"));
    EXPECT_TRUE(VerifyUserPassword(QString(128, QLatin1Char('q')),
                                   stored(QStringLiteral("小张"), QStringLiteral("用户口令"))));

    // deleting: the administrator in any letter case is refused; others after the question
    db.conn().execute(QStringLiteral("update 用户权限表 set 用户名称='aDMIN' where 用户名称='Admin'"));
    // The update went past the form, so a new one is opened to read it. The new form is built
    // before the assignment destroys the old one.
    f = open();
    clickUser(*f, QStringLiteral("aDMIN"));
    prompter.clear();
    QTest::mouseClick(f->ToolButtonDel, Qt::LeftButton);
    // The message names “Admin” whatever the spelling in the row, here aDMIN.
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("不能删除管理员用户“Admin”!")});
    clickUser(*f, QStringLiteral("小张"));
    prompter.clear();
    // This answer serves one question only. The second click on Delete gets none prepared and goes
    // through, so the prompter agrees by default.
    prompter.answer(false);
    QTest::mouseClick(f->ToolButtonDel, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("确定将\"小张\"删除吗?")});
    EXPECT_EQ(users(), 4);
    QTest::mouseClick(f->ToolButtonDel, Qt::LeftButton);
    EXPECT_EQ(users(), 3);
    EXPECT_EQ(f->ADOQuery1->rowCount(), 3);
}

TEST_F(UserRightFormTest, ANewUserNamedAdminIsSavedWithUserRights) {
    auto f = open();
    clickUser(*f, QStringLiteral("Admin"));
    // The existing administrator is renamed first, because a second name that differs only in
    // letter case would be refused as a duplicate.
    clearBox(f->EditName);
    typeInto(f->EditName, QStringLiteral("old"));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    QTest::mouseClick(f->ToolButtonAdd, Qt::LeftButton);
    QTest::keyClick(f->EditName, Qt::Key_A, Qt::ControlModifier);
    typeInto(f->EditName, QStringLiteral(" ADMIN "));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
    // Asking for the name column itself checks the stored spelling: the blanks typed around ADMIN
    // are gone, the capitals are kept.
    EXPECT_EQ(stored(QStringLiteral("ADMIN"), kName), QStringLiteral("ADMIN"));
    // No right was clicked, yet position 12 is set. The default 1111111111000110 is filled up to
    // 20 characters and its position 12 turned to 1, which gives ten ones, 00, 111 and 00000.
    EXPECT_EQ(stored(QStringLiteral("ADMIN"), QStringLiteral("权限字串")),
              QStringLiteral("11111111110011100000"));
}

TEST_F(UserRightFormTest, ScopePickersStoreTheirChoiceAndTheLoggedInUserIsRefreshed) {
    enum class Pick { Category, None, Cancel } pick = Pick::Category;
    // Stands in for the modal loop: it shows the picker, clicks through it and returns its result.
    // It reads pick by reference, so the test steers the next picker by changing that variable
    // before clicking. Any other dialog is rejected at once.
    const ModalRunner previous = setModalRunner([&](QDialog* d) {
        auto* picker = qobject_cast<TSelectGuestTreeForm*>(d);
        if (!picker) return int(QDialog::Rejected);
        picker->show();
        if (pick == Pick::Cancel) {
            QTest::mouseClick(picker->BtnCancel, Qt::LeftButton);
        } else {
            QRadioButton* r = pick == Pick::None ? picker->RadioNone : picker->RadioScope;
            // A radio button reacts only on its circle and label, so the click goes near the left
            // edge; the middle of a wide button could miss both.
            QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2));
            if (pick == Pick::Category) {
                CategoryNode* node = picker->TreeView1->findNode(7);
                const QRect rect = picker->TreeView1->visualItemRect(node);
                QTest::mouseClick(picker->TreeView1->viewport(), Qt::LeftButton, {}, rect.center());
            }
            QTest::mouseClick(picker->BtnOk, Qt::LeftButton);
        }
        return picker->result();
    });
    auto f = open();
    clickUser(*f, QStringLiteral("Admin"));
    QTest::mouseClick(f->ScopeButtons[1], Qt::LeftButton);
    EXPECT_EQ(f->ScopeEdits[1]->text(), QStringLiteral("城东客户"));
    EXPECT_TRUE(f->ToolButtonSave->isEnabled());
    toggleRight(*f, 14); // 备份恢复 off
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("Admin"), QStringLiteral("租赁单位")), QStringLiteral("城东客户"));
    EXPECT_EQ(stored(QStringLiteral("Admin"), QStringLiteral("租赁单位代码")), QStringLiteral("7"));
    // the logged-in user's own row: rights, menus and scopes follow at once
    EXPECT_EQ(ctx.CurrentRights, QStringLiteral("11111111111111011000"));
    // One entry exactly: a save tells the listener once.
    EXPECT_EQ(applied, QStringList{QStringLiteral("11111111111111011000")});
    EXPECT_EQ(ctx.ScopeLesseeName, QStringLiteral("城东客户"));
    EXPECT_EQ(ctx.ScopeLesseeCode, QStringLiteral("7"));

    // cancelling the picker changes nothing; "选择无权限" stores a single blank in both columns
    pick = Pick::Cancel;
    QTest::mouseClick(f->ScopeButtons[1], Qt::LeftButton);
    // Save stays disabled, so a cancelled picker does not put the row into edit.
    EXPECT_FALSE(f->ToolButtonSave->isEnabled());
    EXPECT_EQ(f->ScopeEdits[1]->text(), QStringLiteral("城东客户"));
    pick = Pick::None;
    QTest::mouseClick(f->ScopeButtons[1], Qt::LeftButton);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("Admin"), QStringLiteral("租赁单位")), QStringLiteral(" "));
    EXPECT_EQ(stored(QStringLiteral("Admin"), QStringLiteral("租赁单位代码")), QStringLiteral(" "));
    // The row holds a blank, but the application state holds the trimmed value, an empty name.
    EXPECT_EQ(ctx.ScopeLesseeName, QString());

    // renamed, the row is no longer the logged-in user's: the menus stay
    applied.clear();
    clearBox(f->EditName);
    typeInto(f->EditName, QStringLiteral("Boss"));
    toggleRight(*f, 0);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(applied.isEmpty());
    // The row now has right 0 off and another name, so the rights of the session stay those of the
    // earlier save.
    EXPECT_EQ(ctx.CurrentRights, QStringLiteral("11111111111111011000"));
    // another user's row never touches them
    clickUser(*f, QStringLiteral("小李"));
    toggleRight(*f, 1);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
    // The runner refers to the local variable pick, so it has to be taken out before the test
    // returns. An ASSERT added to this test body would skip this line when it fails.
    setModalRunner(previous);
}

TEST_F(UserRightFormTest, ClosingWithAnUnsavedPasswordAsksFirst) {
    auto f = open();
    clickUser(*f, QStringLiteral("老周"));
    typeInto(f->EditPassword, QStringLiteral("later"));
    // Prepares the answer to the save question that the Return button raises. With Save the form
    // stores the typed password by the usual way, as a hash, and then closes.
    prompter.choices.push_back(SaveAnswer::Save);
    QTest::mouseClick(f->ToolButtonReturn, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(VerifyUserPassword(QStringLiteral("later"),
                                   stored(QStringLiteral("老周"), QStringLiteral("用户口令"))));
}

TEST(UserRights, RightsStringsAndPasswordRules) {
    const std::vector<bool> none(kRightCount, false);
    EXPECT_EQ(RightsFromChecks(none, QStringLiteral("小李")), QString(kRightCount, QLatin1Char('0')));
    // No box is checked, yet the administrator gets position 12, whatever the letter case of the
    // name.
    EXPECT_EQ(RightsFromChecks(none, QStringLiteral("AdMiN")), QStringLiteral("00000000000010000000"));
    // A string too short to reach position 12 is first filled with zeros to full length. For
    // admin2 below it comes back as it was, since the whole name must match and not just its
    // start.
    EXPECT_EQ(WithAdminRight(QStringLiteral("111"), QStringLiteral("admin")),
              QStringLiteral("11100000000010000000"));
    EXPECT_EQ(WithAdminRight(QStringLiteral("111"), QStringLiteral("admin2")), QStringLiteral("111"));
    EXPECT_EQ(RightCaptions().size(), kRightCount);
    EXPECT_EQ(RightCaptions().at(12), QStringLiteral("用户权限"));
    // PasswordProblem returns the message to show, or an empty string when the password is
    // acceptable. The limit itself is still allowed; one character more is not.
    EXPECT_EQ(PasswordProblem(QString(kMaxPasswordLength, QLatin1Char('x'))), QString());
    EXPECT_FALSE(PasswordProblem(QString(kMaxPasswordLength + 1, QLatin1Char('x'))).isEmpty());
    EXPECT_EQ(PasswordProblem(QStringLiteral("o'k")), QStringLiteral("\"用户口令\"中有禁用的字符！"));
}

} // namespace
