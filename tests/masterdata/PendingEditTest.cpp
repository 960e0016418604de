// What happens to a row being edited when the user does something else in the window: picks
// another category, drops rows, deletes or renames a category; and how keys and category names
// with blanks around them are stored; and engine errors inside the windows' handlers.
#include "EditPanelFixture.h"
#include "gridtools/DataGrid.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace zeph;
using zeph::test::EditPanelFixture;
using zeph::test::Window;

namespace {

class PendingEditTest : public EditPanelFixture {};

// A refused save keeps the edit and stops the action, whatever the action.
TEST_F(PendingEditTest, RefusedSaveKeepsTheEditAndStopsTheAction) {
    enum Act { ClickOtherCategory, DropRows, DeleteCategory, RenameCategory };
    for (Act act : {ClickOtherCategory, DropRows, DeleteCategory, RenameCategory}) {
        SCOPED_TRACE(int(act));
        auto f = openOnSavedRow(Window::Equipment);
        ASSERT_TRUE(f->SelectCategory(2));
        ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-1")));
        QLineEdit* remark = f->editFor(QStringLiteral("备注说明"));
        remark->setFocus();
        QTest::keyClick(remark, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(remark, QStringLiteral("it's"));
        prompter.clear();
        CategoryNode* power = f->TreeView1->findNode(12);
        CategoryNode* tools = f->TreeView1->findNode(2);
        switch (act) {
        case ClickOtherCategory: {
            const QRect r = f->TreeView1->visualItemRect(power);
            QTest::mouseClick(f->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
            EXPECT_EQ(f->TreeView1->selectedNode(), tools);
            EXPECT_EQ(f->SelectedClassId(), QStringLiteral("2"));
            break;
        }
        case DropRows:
            f->TreeView1DragDrop(power);
            EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表 where 分类编号=12")), 0);
            break;
        case DeleteCategory:
            f->N13->trigger();
            EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表 where 类别号=2")), 1);
            EXPECT_NE(f->TreeView1->findNode(2), nullptr);
            break;
        case RenameCategory:
            f->TreeView1Edited(tools, QStringLiteral("手持工具"), QStringLiteral("电动工具(2)"));
            EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=2")),
                      QStringLiteral("电动工具"));
            break;
        }
        EXPECT_TRUE(prompter.texts().contains(QStringLiteral("\"备注说明\"中有禁用的字符！")))
            << prompter.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
        EXPECT_EQ(remark->text(), QStringLiteral("it's"));
        EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("备注说明")), QStringLiteral("it's"));
        EXPECT_TRUE(f->ToolButton4->isEnabled());
        // once corrected the row saves
        QTest::keyClick(remark, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(remark, QStringLiteral("its"));
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_EQ(stored(Window::Equipment, QStringLiteral("备注说明")), QStringLiteral("its"));
    }
}

// Keys and category names lose their surrounding blanks before the checks and the save, so a
// key with a blank never makes a second record that looks like the first.
TEST_F(PendingEditTest, BlanksAroundKeysAndCategoryNamesAreRemoved) {
    const struct {
        Window window;
        const char* typed;
        const char* stored; // nullptr: refused as a duplicate
    } cases[] = {
        {Window::Equipment, "FD-0001 ", "FD-0001"}, {Window::Equipment, " E-2", nullptr},
        {Window::Units, " 仓库B\u3000", "仓库B"},   {Window::Units, "北区仓库 ", nullptr},
        {Window::Staff, "  老张", "老张"},          {Window::Staff, "小王 ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto f = openOnSavedRow(c.window);
        QTest::mouseClick(f->ToolButton12, Qt::LeftButton);
        QLineEdit* key = f->editFor(keyColumn(c.window));
        ASSERT_TRUE(key->hasFocus());
        QTest::keyClick(key, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(key, QString::fromUtf8(c.typed));
        prompter.clear();
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        const QString keyText = QString::fromUtf8(c.typed).trimmed();
        const int rows = count(QStringLiteral("select count(*) from %1 where %2 like :k")
                                   .arg(table(c.window), keyColumn(c.window)),
                               {{QStringLiteral("k"), QLatin1Char('%') + keyText + QLatin1Char('%')}});
        EXPECT_EQ(rows, 1);
        if (c.stored) {
            EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.last().toStdString();
            EXPECT_EQ(storedOf(c.window, QString::fromUtf8(c.stored), keyColumn(c.window)),
                      QString::fromUtf8(c.stored));
            EXPECT_EQ(f->ADOQuery1->asString(keyColumn(c.window)), QString::fromUtf8(c.stored));
        } else {
            EXPECT_EQ(prompter.last(), QStringLiteral("保存失败:\"%1\"不能重复！").arg(keyColumn(c.window)));
        }
    }

    // category names, typed into the tree's in-place editor
    for (Window w : {Window::Equipment, Window::Staff}) {
        auto f = openOnSavedRow(w);
        const int id = 2;
        ASSERT_TRUE(f->SelectCategory(id));
        f->N12->trigger();
        auto* editor = f->TreeView1->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(editor, QStringLiteral("  新部门 "));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the editor commits through a queued call
        const QString categories =
            w == Window::Equipment ? QStringLiteral("设备分类表") : QStringLiteral("人员分类表");
        EXPECT_EQ(text(QStringLiteral("select 类名称 from %1 where 类别号=2").arg(categories)),
                  QStringLiteral("新部门"));
        EXPECT_EQ(f->TreeView1->findNode(id)->rec.ClassName, QStringLiteral("新部门"));
    }
}

// An empty new category name is refused; the node keeps its old name.
TEST_F(PendingEditTest, AnEmptyCategoryNameIsRefused) {
    for (const char* typed : {"", "   "}) {
        auto f = openOnSavedRow(Window::Units);
        ASSERT_TRUE(f->SelectCategory(3));
        f->N12->trigger();
        auto* editor = f->TreeView1->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        test::typeKeys(editor, QString::fromUtf8(typed));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the editor commits through a queued call
        EXPECT_EQ(text(QStringLiteral("select 类名称 from 单位分类表 where 类别号=3")),
                  QStringLiteral("租赁单位"));
        CategoryNode* node = f->TreeView1->findNode(3);
        EXPECT_EQ(node->rec.ClassName, QStringLiteral("租赁单位"));
        EXPECT_TRUE(node->text(0).startsWith(QStringLiteral("租赁单位"))) << node->text(0).toStdString();
        EXPECT_FALSE(prompter.texts().isEmpty());
    }
}

// An engine error inside a handler (here: the category table gone) is shown, and the program
// goes on: expanding a node by key or by "全展开", adding a subcategory, saving.
TEST_F(PendingEditTest, EngineErrorsInHandlersAreShownNotThrown) {
    auto f = openOnSavedRow(Window::Equipment);
    CategoryNode* lifting = f->TreeView1->findNode(5); // its child 吊车 has not been looked into
    ASSERT_NE(lifting, nullptr);
    db.conn().execute(QStringLiteral("alter table 设备分类表 rename to 旧分类表"));
    prompter.clear();

    f->TreeView1->setFocus();
    f->TreeView1->setCurrentItem(lifting);
    EXPECT_NO_THROW(QTest::keyClick(f->TreeView1, Qt::Key_Right));
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("读取分类出错：")))
        << prompter.last().toStdString();

    prompter.clear();
    EXPECT_NO_THROW(QTest::keyClick(f->TreeView1, Qt::Key_K, Qt::ControlModifier)); // 全展开
    EXPECT_EQ(prompter.texts().size(), 1);

    prompter.clear();
    EXPECT_NO_THROW(f->MenuItem1->trigger());
    EXPECT_EQ(prompter.texts().size(), 1);

    db.conn().execute(QStringLiteral("alter table 设备资料表 rename to 旧设备表"));
    ASSERT_TRUE(f->SelectCategory(2));
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-1")));
    QLineEdit* name = f->editFor(QStringLiteral("设备名称"));
    test::typeKeys(name, QStringLiteral("X"));
    prompter.clear();
    EXPECT_NO_THROW(QTest::mouseClick(f->ToolButton4, Qt::LeftButton));
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_TRUE(prompter.texts().first().startsWith(QStringLiteral("保存失败:")))
        << prompter.last().toStdString();
    EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
}

} // namespace
