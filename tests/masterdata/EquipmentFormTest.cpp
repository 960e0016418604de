/*
 * Drives the equipment window by calling its handlers directly, mostly without showing it, and
 * checks both its dataset ADOQuery1 and the table behind it. ToolButton12Click adds a row,
 * ToolButton4Click saves, ToolButton6Click cancels and ToolButton16Click deletes, while the tree
 * handlers add, rename, delete and drop onto categories. Questions and messages go to prompter,
 * which a test scripts beforehand and reads afterwards. SQL run before open() is picked up when
 * the window loads; SQL run later bypasses the dataset, which then needs a requery.
 */
#include "MasterFixture.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "masterdata/TSheBeiWHForm.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

using namespace zeph;

namespace {

// The counts in the tests follow from this seed. Category 2 holds E-1 and E-2, category 9 (below
// 5) holds E-3, and category 12 holds E-4 and E-5, so the root counts five. Adding a row here
// changes footers, node texts and row counts throughout.
class EquipmentFormTest : public test::MasterFixture {
protected:
    void SetUp() override {
        equipmentTree();
        addEquipment(QStringLiteral("E-1"), 2, QStringLiteral("北区仓库"), QStringLiteral("冲击钻"));
        addEquipment(QStringLiteral("E-2"), 2);
        addEquipment(QStringLiteral("E-3"), 9);
        addEquipment(QStringLiteral("E-4"), 12);
        addEquipment(QStringLiteral("E-5"), 12);
    }
    // Runs FormShow by hand, which loads the tree and rows without putting the window on screen.
    // Tests that need real geometry or key events call show() as well.
    std::unique_ptr<TSheBeiWHForm> open() {
        auto f = std::make_unique<TSheBeiWHForm>(ctx);
        f->FormShow();
        return f;
    }
    // Counts in the table, whatever category the form has selected. The condition is pasted in as
    // SQL; the default 1=1 counts the whole table.
    int rows(const QString& where = QStringLiteral("1=1")) {
        return count(QStringLiteral("select count(*) from 设备资料表 where ") + where);
    }
    // Ctrl+click picks of the given codes, in that order.
    void pick(TSheBeiWHForm& f, const QStringList& codes) {
        // Each code must be in the category now listed, or locate fails; the ASSERT then leaves
        // only this helper, before any selection is set. On success the dataset stays on the last
        // code given, and that is the code the bulk questions name.
        std::vector<Dataset::Bookmark> marks;
        for (const QString& c : codes) {
            ASSERT_TRUE(f.ADOQuery1->locate(QStringLiteral("设备编码"), c)) << c.toStdString();
            marks.push_back(f.ADOQuery1->bookmark());
        }
        f.DBGridEhCar->setSelectedBookmarks(marks);
    }
};

TEST_F(EquipmentFormTest, OpensOnTheRootWithCountsColumnsAndToolbar) {
    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("设备资料维护"));
    EXPECT_EQ(f->TreeView1->rootNode()->text(0), QStringLiteral("全部(5)"));
    EXPECT_EQ(f->TreeView1->rootNode()->rec.ClassName, QStringLiteral("全部"));
    EXPECT_EQ(f->SelectedClassId(), QStringLiteral("1"));
    QStringList titles;
    for (int i = 0; i < f->DBGridEhCar->columnCount(); ++i)
        titles << f->DBGridEhCar->column(i).title;
    EXPECT_EQ(titles, (QStringList{"设备编码", "设备名称", "规格型号", "标准租价", "计量单位", "设备标签",
                                   "购置日期", "购置价格", "设备价值", "所属分类"}));
    EXPECT_EQ(f->DBGridEhCar->footerText(0), QStringLiteral("5"));
    // Column 7 is 购置价格, summed over the five listed rows.
    EXPECT_EQ(f->DBGridEhCar->footerText(7), QStringLiteral("502.50"));
    EXPECT_TRUE(f->ToolButton12->isEnabled());
    EXPECT_FALSE(f->ToolButton4->isEnabled());
    EXPECT_FALSE(f->ToolButton6->isEnabled());

    ASSERT_TRUE(f->SelectCategory(12));
    EXPECT_EQ(f->ADOQuery1->rowCount(), 2);
    EXPECT_EQ(f->TreeView1->findNode(12)->text(0), QStringLiteral("发电设备(2)"));
    // Selecting a category lists its whole subtree: 5 has no equipment of its own, and the one row
    // is E-3 from category 9.
    ASSERT_TRUE(f->SelectCategory(5));
    EXPECT_EQ(f->ADOQuery1->rowCount(), 1); // 吊车 under 起重设备
    EXPECT_EQ(f->TreeView1->findNode(12)->text(0), QStringLiteral("发电设备(2)"));
}

TEST_F(EquipmentFormTest, RootAllCannotBeRenamedButOtherCategoriesCan) {
    auto f = open();
    // the rename item is hidden on the root named 全部 and shown elsewhere
    EXPECT_FALSE(f->N12->isVisible());
    f->SelectCategory(2);
    EXPECT_TRUE(f->N12->isVisible());

    CategoryNode* root = f->TreeView1->rootNode();
    // The arguments are the node, the new text and the old text. The refused rename leaves the
    // table alone and puts the root's name and count back.
    f->TreeView1Edited(root, QStringLiteral("所有设备"), QStringLiteral("全部(5)"));
    EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=1")), QStringLiteral("全部"));
    EXPECT_EQ(root->text(0), QStringLiteral("全部(5)"));

    CategoryNode* tools = f->TreeView1->findNode(2);
    f->N12Click();
    EXPECT_EQ(tools->text(0), QStringLiteral("电动工具")); // the count is dropped for the edit
    f->TreeView1Edited(tools, QStringLiteral("手持'工具"), QStringLiteral("电动工具"));
    EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=2")),
              QStringLiteral("手持'工具"));
    EXPECT_EQ(tools->rec.ClassName, QStringLiteral("手持'工具"));

    // One character over the limit of 30 named in the message. The node returns to its stored name
    // and regains its count, (2) for E-1 and E-2, which had been dropped for the edit.
    f->TreeView1Edited(tools, QString(31, QChar(0x6C34)), QStringLiteral("手持'工具"));
    EXPECT_TRUE(prompter.last().contains(QStringLiteral("30"))) << prompter.last().toStdString();
    EXPECT_EQ(tools->text(0), QStringLiteral("手持'工具(2)"));
    EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=2")),
              QStringLiteral("手持'工具"));
}

TEST_F(EquipmentFormTest, AddTakesItsDefaultsFromTheSelectedCategory) {
    auto f = open();
    // With the root selected the new row gets the general defaults, not ones built from the name
    // 全部.
    f->ToolButton12Click();
    EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Insert);
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备编码")), QStringLiteral("新设备编码"));
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备名称")), QStringLiteral("设备名称"));
    EXPECT_EQ(f->ADOQuery1->asInteger(QStringLiteral("分类编号")), 1);
    EXPECT_TRUE(f->ToolButton4->isEnabled());
    EXPECT_TRUE(f->ToolButton6->isEnabled());
    EXPECT_EQ(f->editFor(QStringLiteral("设备编码"))->text(), QStringLiteral("新设备编码"));
    f->ToolButton6Click();
    EXPECT_FALSE(f->ToolButton4->isEnabled());

    // Below the root the defaults are built from the category's name: 电动工具 gives the code 新电动工具编码,
    // the name 电动工具 and the pinyin initials DDGJ.
    f->SelectCategory(2);
    f->ToolButton12Click();
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备编码")), QStringLiteral("新电动工具编码"));
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备名称")), QStringLiteral("电动工具"));
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("名称简码")), QStringLiteral("DDGJ"));
    EXPECT_EQ(f->ADOQuery1->asInteger(QStringLiteral("分类编号")), 2);
    // a name far longer than the short-code column still saves, its code cut to ten characters
    f->ADOQuery1->setValue(QStringLiteral("设备名称"), QStringLiteral("大型柴油发电机组配套控制柜及电缆"));
    // Saving works the short code out again from the changed name. Its sixteen characters give
    // sixteen initials, DXCYFDJZPTKZGJDL, of which the first ten are stored.
    ASSERT_TRUE(f->ToolButton4Click());
    EXPECT_EQ(text(QStringLiteral("select 名称简码 from 设备资料表 where 设备编码='新电动工具编码'")),
              QStringLiteral("DXCYFDJZPT"));
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备编码")), QStringLiteral("新电动工具编码"));
}

TEST_F(EquipmentFormTest, ValidationRefusesApostrophesEmptyCodesAndDuplicates) {
    auto f = open();
    const struct {
        const char* column;
        const char* value;
        const char* message;
    } cases[] = {
        {"标示编号", "BQ'7", "\"标示编号\"中有禁用的字符！"},
        {"备注说明", "it's", "\"备注说明\"中有禁用的字符！"},
        {"设备编码", "   ", "\"设备编码\"不能空！"},
        {"设备编码", "e-2", "保存失败:\"设备编码\"不能重复！"}, // keys ignore ASCII case
    };
    // Each case starts from E-1 as stored. A refused save must leave the row in Edit with the save
    // button enabled, so the user can correct it; the cancel at the end drops the bad value before
    // the next case.
    for (const auto& c : cases) {
        ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-1")));
        f->ADOQuery1->edit();
        f->ADOQuery1->setValue(QString::fromUtf8(c.column), QString::fromUtf8(c.value));
        prompter.clear();
        EXPECT_FALSE(f->ToolButton4Click()) << c.column;
        EXPECT_EQ(prompter.last(), QString::fromUtf8(c.message)) << c.column;
        EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
        EXPECT_TRUE(f->ToolButton4->isEnabled());
        f->ToolButton6Click();
    }
    EXPECT_EQ(text(QStringLiteral("select 标示编号 from 设备资料表 where 设备编码='E-1'")), QString());

    // a category name with an apostrophe blocks every post of its equipment
    db.conn().execute(QStringLiteral("update 设备分类表 set 类名称='O''Neil' where 类别号=12"));
    f->ToolButton4Click();
    // The category name was changed straight in the table, so the rows are read again. The edit
    // below touches only 规格型号, yet the message names 类名称: the check covers more than the changed
    // columns.
    f->ADOQuery1->requery();
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-4")));
    f->ADOQuery1->edit();
    f->ADOQuery1->setValue(QStringLiteral("规格型号"), QStringLiteral("50kW"));
    EXPECT_FALSE(f->ToolButton4Click());
    EXPECT_EQ(prompter.last(), QStringLiteral("\"类名称\"中有禁用的字符！"));
}

TEST_F(EquipmentFormTest, DuplicateNewRowStaysInEditUntilCancelled) {
    auto f = open();
    f->ToolButton12Click();
    f->ADOQuery1->setValue(QStringLiteral("设备编码"), QStringLiteral("E-3"));
    EXPECT_FALSE(f->ToolButton4Click());
    EXPECT_EQ(prompter.last(), QStringLiteral("保存失败:\"设备编码\"不能重复！"));
    // The refused row is still an insert, so cancelling removes it altogether and both dataset and
    // table are back at five rows.
    EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Insert);
    f->ToolButton6Click();
    EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Browse);
    EXPECT_EQ(f->ADOQuery1->rowCount(), 5);
    EXPECT_EQ(rows(), 5);
}

TEST_F(EquipmentFormTest, SaveReturnsToTheSavedRowEvenWhenItsCodeChanged) {
    auto f = open();
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-4")));
    // typing into the edit box starts the edit
    QLineEdit* code = f->editFor(QStringLiteral("设备编码"));
    // QLineEdit::setText does not emit textEdited, which Qt sends only for user edits, so the
    // signal is raised by hand.
    code->setText(QStringLiteral("E-40"));
    Q_EMIT code->textEdited(code->text());
    EXPECT_TRUE(f->ToolButton4->isEnabled());
    EXPECT_EQ(f->DBGridEhCar->column(7).footerType, FooterType::None); // sums off while editing
    ASSERT_TRUE(f->ToolButton4Click());
    EXPECT_EQ(f->DBGridEhCar->column(7).footerType, FooterType::Sum);
    // The row has to be found again by its new code, since E-4 no longer exists after the save.
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备编码")), QStringLiteral("E-40"));
    EXPECT_EQ(rows(QStringLiteral("设备编码='E-40'")), 1);
    EXPECT_EQ(rows(QStringLiteral("设备编码='E-4'")), 0);
}

TEST_F(EquipmentFormTest, PickingAPurchaseDateStartsTheEdit) {
    auto f = open();
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-2")));
    f->DateTimePicker1->setDate(QDate(2013, 4, 9));
    // The close-up handler is what carries the picked date into the row and starts the edit.
    f->DateTimePicker1CloseUp();
    EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
    EXPECT_TRUE(f->ToolButton4->isEnabled());
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("购置日期")), QStringLiteral("2013-04-09"));
    ASSERT_TRUE(f->ToolButton4Click());
    // moving onto a row shows its date; an unreadable one leaves the picker alone
    db.conn().execute(QStringLiteral("update 设备资料表 set 购置日期='2001-02-03' where 设备编码='E-3'"));
    db.conn().execute(QStringLiteral("update 设备资料表 set 购置日期='去年' where 设备编码='E-5'"));
    f->ADOQuery1->requery();
    // E-3 comes first so that the picker holds a known date, which 去年 on E-5 must then leave in
    // place.
    f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-3"));
    EXPECT_EQ(f->DateTimePicker1->date(), QDate(2001, 2, 3));
    f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-5"));
    EXPECT_EQ(f->DateTimePicker1->date(), QDate(2001, 2, 3));
}

TEST_F(EquipmentFormTest, DeleteRemovesExactlyTheChosenRows) {
    addEquipment(QStringLiteral("NOCAT"), -1); // filed under no category; never selected
    auto f = open();
    // one row, even one out on rent
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-1")));
    // The answer holds for one question only. The second delete below is asked again and accepted
    // by default, so it goes through.
    prompter.answer(false);
    f->ToolButton16Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("确认将\"E-1\"删除吗?"));
    EXPECT_EQ(rows(), 6);
    f->ToolButton16Click();
    EXPECT_EQ(rows(QStringLiteral("设备编码='E-1'")), 0);

    // Three rows are covered by a single question, which names E-3 because it was picked last.
    // NOCAT already sits under -1 and must survive: of six rows, one and then three go, leaving
    // E-4 and NOCAT.
    pick(*f, {"E-5", "E-2", "E-3"});
    prompter.clear();
    f->ToolButton16Click();
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_EQ(prompter.last(), QStringLiteral("确认将所选择的设备（E-3等 3条）删除吗?"));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(rows(QStringLiteral("设备编码 in ('E-4','NOCAT')")), 2);
    EXPECT_TRUE(f->DBGridEhCar->selectedBookmarks().empty());
    // The table still holds two rows, but NOCAT belongs to no category and is not listed even
    // under the root.
    EXPECT_EQ(f->ADOQuery1->rowCount(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表 where 类别号=-1")), 0);
}

TEST_F(EquipmentFormTest, BulkDeleteRefusedByARowDeletesNothing) {
    db.conn().execute(QStringLiteral("update 设备资料表 set 备注说明='bad''one' where 设备编码='E-4'"));
    auto f = open();
    // E-4 holds bad'one in 备注说明 and stands between two rows that could be deleted. Its refusal
    // must undo the whole batch: all five rows stay, and none is left filed under -1.
    pick(*f, {"E-2", "E-4", "E-5"});
    f->ToolButton16Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("\"备注说明\"中有禁用的字符！"));
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(rows(QStringLiteral("分类编号=-1")), 0);
    EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Browse);
}

TEST_F(EquipmentFormTest, DroppingRowsFilesThemUnderTheTargetAfterAsking) {
    auto f = open();
    pick(*f, {"E-1", "E-4"});
    CategoryNode* crane = f->TreeView1->findNode(9);
    ASSERT_NE(crane, nullptr);
    prompter.answer(false);
    // Declining leaves only E-3 under 9 and keeps the selection, so the second drop needs no new
    // pick. Accepting files E-1 and E-4 there too, making three, and moves the tree to the target.
    f->TreeView1DragDrop(crane);
    EXPECT_EQ(prompter.last(), QStringLiteral("确认将所选择的设备（E-4等 2条）拖到吊车吗?"));
    EXPECT_EQ(rows(QStringLiteral("分类编号=9")), 1);
    f->TreeView1DragDrop(crane);
    EXPECT_EQ(rows(QStringLiteral("分类编号=9")), 3);
    EXPECT_EQ(f->TreeView1->selectedNode(), crane);
    EXPECT_EQ(crane->text(0), QStringLiteral("吊车(3)"));
    EXPECT_EQ(f->ADOQuery1->rowCount(), 3);
    EXPECT_TRUE(f->DBGridEhCar->selectedBookmarks().empty());

    // a target deleted meanwhile is ignored without a word
    db.conn().execute(QStringLiteral("delete from 设备分类表 where 类别号=12"));
    prompter.clear();
    f->TreeView1DragDrop(f->TreeView1->findNode(12));
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_EQ(rows(QStringLiteral("分类编号=9")), 3);
    f->TreeView1DragDrop(nullptr);
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(EquipmentFormTest, TreeMenuAddsRenamesAndDeletesCategories) {
    auto f = open();
    f->SelectCategory(12);
    f->MenuItem1Click();
    CategoryNode* power = f->TreeView1->findNode(12);
    ASSERT_EQ(power->childCount(), 1);
    CategoryNode* added = CategoryTreeView::nodeOf(power->child(0));
    EXPECT_EQ(added->text(0), QStringLiteral("新类别"));
    // Gaining a child sets the parent's LeafFlag to 1.
    EXPECT_EQ(CategoryTreeView::nodeOf(added->parent())->rec.LeafFlag, 1);
    // The path lists the ids from the root down, each closed by a dash: a new id of 13 under 12
    // would give -1-12-13-.
    EXPECT_EQ(text(QStringLiteral("select 分类串 from 设备分类表 where 类别号=:i"),
                   {{QStringLiteral("i"), added->rec.ClassId}}),
              QStringLiteral("-1-12-%1-").arg(added->rec.ClassId));
    EXPECT_TRUE(f->TreeView1->editing());
    added->setText(0, QStringLiteral("柴油发电机")); // what the in-place editor does when it commits
    EXPECT_FALSE(f->TreeView1->editing());
    EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=:i"),
                   {{QStringLiteral("i"), added->rec.ClassId}}),
              QStringLiteral("柴油发电机"));
    // a member filed in the new category goes up to 发电设备 when 发电设备's subtree goes
    db.conn().execute(QStringLiteral("update 设备资料表 set 分类编号=:i where 设备编码='E-5'"),
                      {{QStringLiteral("i"), added->rec.ClassId}});
    f->SelectCategory(12);
    prompter.answer(false);
    f->N13Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("确认删除当前类（发电设备）吗?"));
    EXPECT_NE(f->TreeView1->findNode(12), nullptr);
    f->N13Click();
    EXPECT_EQ(f->TreeView1->findNode(12), nullptr);
    // E-4 from 12 and E-5 from its new child both end up under 1, the parent of the deleted
    // category. The table had six categories and loses two, leaving four.
    EXPECT_EQ(rows(QStringLiteral("分类编号=1")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表")), 4);
    EXPECT_EQ(f->TreeView1->selectedNode(), f->TreeView1->rootNode());
    EXPECT_EQ(f->TreeView1->rootNode()->text(0), QStringLiteral("全部(5)"));

    // With no node selected both commands stop at a message, each asking for what it needs.
    f->TreeView1->setCurrentItem(nullptr);
    f->N13Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("请选择类！"));
    f->MenuItem1Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("请选择父类！"));
}

TEST_F(EquipmentFormTest, DeletingTheRootLeavesItAloneWithEveryMember) {
    auto f = open();
    // open() leaves the root selected, so this asks about 全部. Accepting removes every category
    // below it but keeps the root, and all five rows are filed under 1.
    f->N13Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("确认删除当前类（全部）吗?"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表")), 1);
    EXPECT_EQ(f->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(f->TreeView1->rootNode()->childCount(), 0);
    EXPECT_EQ(f->TreeView1->rootNode()->text(0), QStringLiteral("全部(5)"));
    EXPECT_EQ(rows(QStringLiteral("分类编号=1")), 5);
}

TEST_F(EquipmentFormTest, EmptyCategoryTableGetsItsRootFromAddSubcategory) {
    db.conn().execute(QStringLiteral("delete from 设备分类表"));
    auto f = open();
    EXPECT_EQ(f->TreeView1->topLevelItemCount(), 0);
    // Nothing can be selected in an empty tree, yet here the command creates the root instead of
    // asking for a parent. The id is read from the tree because it need not be 1; the path is just
    // that id between dashes.
    f->MenuItem1Click();
    ASSERT_EQ(f->TreeView1->topLevelItemCount(), 1);
    const int id = f->TreeView1->rootId();
    EXPECT_EQ(f->TreeView1->rootNode()->text(0), QStringLiteral("全部"));
    EXPECT_EQ(text(QStringLiteral("select 分类串 from 设备分类表 where 父类号=0")),
              QStringLiteral("-%1-").arg(id));
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(EquipmentFormTest, SelectAllMarksEveryRowOfTheCategory) {
    auto f = open();
    f->SelectCategory(12);
    f->N2Click();
    EXPECT_EQ(f->DBGridEhCar->selectedBookmarks().size(), 2u);
    // The marks belong to the listed rows, so changing category clears them.
    f->SelectCategory(2);
    EXPECT_TRUE(f->DBGridEhCar->selectedBookmarks().empty());
}

TEST_F(EquipmentFormTest, RowsDraggedFromTheGridLandOnTheNodeUnderTheDrop) {
    auto f = open();
    f->show();
    f->N1Click();
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("E-5")));
    QMimeData mime;
    // The payload is the dragged row's bookmark written as decimal text.
    mime.setData(QString::fromLatin1(DataGrid::kDragMimeType), QByteArray::number(f->ADOQuery1->bookmark()));
    CategoryNode* crane = f->TreeView1->findNode(9);
    QApplication::processEvents();
    // Node 9 lies below 5 and has a usable rectangle only once the tree is shown, expanded and
    // laid out, hence the steps before this. The itemAt check proves the point really hits it.
    const QPoint at = f->TreeView1->visualItemRect(crane).center();
    ASSERT_EQ(f->TreeView1->itemAt(at), crane);
    EXPECT_FALSE(f->TreeView1->DropRows(nullptr, at));
    EXPECT_TRUE(f->TreeView1->DropRows(&mime, at));
    EXPECT_EQ(prompter.last(), QStringLiteral("确认将所选择的设备（E-5等 1条）拖到吊车吗?"));
    EXPECT_EQ(rows(QStringLiteral("分类编号=9 and 设备编码='E-5'")), 1);
}

} // namespace

// Names and codes are user text: a "%1" or "%2" in them is shown as typed, never taken for a
// placeholder of the question or the node text it is put into.
TEST_F(EquipmentFormTest, PercentSequencesInNamesAndCodesAreShownAsTyped) {
    db.conn().execute(QStringLiteral("update 设备分类表 set 类名称='50%2型' where 类别号=9"));
    db.conn().execute(QStringLiteral("update 设备资料表 set 设备编码='A%1' where 设备编码='E-4'"));
    db.conn().execute(QStringLiteral("update 设备资料表 set 设备编码='B%2' where 设备编码='E-5'"));
    auto f = open();
    f->N1Click();
    ASSERT_TRUE(f->SelectCategory(9));
    EXPECT_EQ(f->TreeView1->findNode(9)->text(0), QStringLiteral("50%2型(1)"));

    // Chained QString::arg calls would fail these cases. Putting "B%2" into "%1等 %2条" gives "B%2等
    // %2条", and the next arg(2) replaces both markers, giving "B2等 2条". The category name 50%2型
    // tests the same for the drop target.
    const struct {
        QStringList picked;
        bool drop; // else bulk delete
        const char* question;
    } cases[] = {
        {{"E-1", "A%1"}, true, "确认将所选择的设备（A%1等 2条）拖到50%2型吗?"},
        {{"E-1", "B%2"}, true, "确认将所选择的设备（B%2等 2条）拖到50%2型吗?"},
        {{"E-2", "B%2"}, false, "确认将所选择的设备（B%2等 2条）删除吗?"},
        {{"E-2", "A%1"}, false, "确认将所选择的设备（A%1等 2条）删除吗?"},
    };
    for (const auto& c : cases) {
        // Back to the root each time, since with category 9 selected the picked codes are not in
        // the list. Every question is declined, so the five rows remain for the next case.
        ASSERT_TRUE(f->SelectCategory(1));
        pick(*f, c.picked);
        prompter.answer(false);
        if (c.drop)
            f->TreeView1DragDrop(f->TreeView1->findNode(9));
        else
            f->ToolButton16Click();
        EXPECT_EQ(prompter.last(), QString::fromUtf8(c.question));
    }
    EXPECT_EQ(rows(), 5);
}

TEST_F(EquipmentFormTest, EscapeInTheEditPanelAsksAndCancelKeepsTheWindowAndItsEdit) {
    TSheBeiWHForm f(ctx);
    f.show();
    QLineEdit* code = f.editFor(QStringLiteral("设备编码"));
    ASSERT_NE(code, nullptr);
    QTest::keyClicks(code, QStringLiteral("X"));
    ASSERT_EQ(f.ADOQuery1->state(), Dataset::State::Edit);
    // Stands for Cancel: Escape must then neither close the window nor save or drop the typed X.
    prompter.answer(false);
    QTest::keyClick(code, Qt::Key_Escape);
    EXPECT_EQ(prompter.last(), QStringLiteral("当前记录已修改，是否保存？"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.ADOQuery1->state(), Dataset::State::Edit);
    EXPECT_TRUE(f.ToolButton4->isEnabled());
}
