/*
 * Checks the unit and staff maintenance windows by calling their button and menu handlers
 * directly, then comparing the window's texts, the prompts and the stored rows. Each of the two
 * fixtures seeds its own categories and members in SetUp, before a window is built. Edits go
 * through ADOQuery1; ToolButton4Click saves them and returns false when the save is refused, and
 * ToolButton6Click then drops the edit so the next step can start from a stored row. The last test
 * covers the registration of the windows instead.
 */
#include "MasterFixture.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "masterdata/RegisterMasterData.h"
#include "masterdata/TGuestWHForm.h"
#include "masterdata/TRenyuanWHForm.h"
#include "masterdata/TSheBeiWHForm.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace zeph;

namespace {

// Seeds three units, one for each case that rename and delete must tell apart: 华东建设 holds R-1 to
// R-5, 北区仓库 holds W-1, and 空单位 holds nothing.
class UnitFormTest : public test::MasterFixture {
protected:
    void SetUp() override {
        const QString t = QStringLiteral("单位分类表");
        addCategory(t, 1, 0, QStringLiteral("全部"), 1);
        addCategory(t, 3, 1, QStringLiteral("租赁单位"));
        addCategory(t, 4, 1, QStringLiteral("内部仓库"));
        addUnit(QStringLiteral("华东建设"), 3);
        addUnit(QStringLiteral("北区仓库"), 4, QStringLiteral("内部仓库"));
        addUnit(QStringLiteral("空单位"), 3);
        equipmentTree();
        for (int i = 1; i <= 5; ++i)
            addEquipment(QStringLiteral("R-%1").arg(i), 2, QStringLiteral("华东建设"));
        addEquipment(QStringLiteral("W-1"), 2, QStringLiteral("北区仓库"));
        // The firm name is set alike in the table and in ctx, so a test starts with the two in
        // agreement.
        db.conn().execute(QStringLiteral("update 基础定义表 set 项目名称='原公司' where 项目编码='0000'"));
        ctx.FirmName = QStringLiteral("原公司");
    }
    // FormShow is called by hand because no modal loop runs here. The caller owns the window, and
    // a second call gives a fresh one that reads the data again.
    std::unique_ptr<TGuestWHForm> open() {
        auto f = std::make_unique<TGuestWHForm>(ctx);
        f->FormShow();
        return f;
    }
    // Equipment refers to its unit by name, not by a number, so an exact count per name shows
    // whether a rename reached the equipment.
    int heldBy(const QString& unit) {
        return count(QStringLiteral("select count(*) from 设备资料表 where 所在单位=:u"),
                     {{QStringLiteral("u"), unit}});
    }
    // Leaves the row edited but not saved. setText does not emit textEdited, which Qt keeps for
    // typing by the user, so the signal is sent by hand. A failed ASSERT_TRUE in here ends only
    // this helper, not the calling test.
    void rename(TGuestWHForm& f, const QString& from, const QString& to) {
        ASSERT_TRUE(f.ADOQuery1->locate(QStringLiteral("单位简称"), from));
        QLineEdit* box = f.editFor(QStringLiteral("单位简称"));
        box->setText(to);
        Q_EMIT box->textEdited(to);
    }
};

TEST_F(UnitFormTest, OpensWithItsListsCountsAndFirmName) {
    auto f = open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("单位资料维护"));
    EXPECT_EQ(f->LabelTree->text(), QStringLiteral("单位分类"));
    // The root counts the units of the categories below it: two in 3 and one in 4.
    EXPECT_EQ(f->TreeView1->rootNode()->text(0), QStringLiteral("全部(3)"));
    EXPECT_EQ(f->EditFirmName->text(), QStringLiteral("原公司"));
    EXPECT_EQ(f->GridPrefix(), QStringLiteral("单位资料维护单位清单"));
    QComboBox* type = f->comboFor(QStringLiteral("单位类型"));
    EXPECT_FALSE(type->isEditable());
    QStringList types;
    for (int i = 0; i < type->count(); ++i)
        types << type->itemText(i);
    EXPECT_EQ(types, TGuestWHForm::UnitTypes());
    // The first choice is a single space, not an empty text.
    EXPECT_EQ(f->comboFor(QStringLiteral("租金计算"))->itemText(0), QStringLiteral(" "));
    EXPECT_EQ(f->DBGridEhCar->column(4).title, QStringLiteral("所属分类"));
    EXPECT_EQ(f->DBGridEhCar->footerText(0), QString());

    // The category is picked before adding, because the new row is expected to take 分类编号 3 from
    // it.
    f->SelectCategory(3);
    f->ToolButton12Click();
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("单位简称")), QStringLiteral("新单位简称"));
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("单位全称")), QStringLiteral("新单位全称"));
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("单位类型")), QStringLiteral("租赁单位"));
    EXPECT_EQ(f->ADOQuery1->asInteger(QStringLiteral("分类编号")), 3);
    EXPECT_EQ(f->comboFor(QStringLiteral("单位类型"))->currentText(), QStringLiteral("租赁单位"));
}

TEST_F(UnitFormTest, RenameCarriesTheNewNameToTheEquipmentItHolds) {
    auto f = open();
    rename(*f, QStringLiteral("华东建设"), QStringLiteral("华东建设集团 'x'"));
    EXPECT_FALSE(f->ToolButton4Click()); // the apostrophe is refused before anything moves
    EXPECT_EQ(prompter.last(), QStringLiteral("\"单位简称\"中有禁用的字符！"));
    EXPECT_EQ(heldBy(QStringLiteral("华东建设")), 5);
    // Dropping the refused edit brings the old name back, which the next rename needs to locate
    // the row.
    f->ToolButton6Click();

    // Double quotes, % and _ are accepted in a name. The last two are wildcards in LIKE, so the
    // counts below check that exactly the five rows of this unit moved and that W-1 kept its
    // holder.
    rename(*f, QStringLiteral("华东建设"), QStringLiteral("华东\"建设\"%_集团"));
    ASSERT_TRUE(f->ToolButton4Click());
    EXPECT_EQ(heldBy(QStringLiteral("华东\"建设\"%_集团")), 5);
    EXPECT_EQ(heldBy(QStringLiteral("华东建设")), 0);
    EXPECT_EQ(heldBy(QStringLiteral("北区仓库")), 1);
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("单位简称")), QStringLiteral("华东\"建设\"%_集团"));

    // a unit that holds nothing changes no equipment; a new unit leaves every row as it was
    rename(*f, QStringLiteral("空单位"), QStringLiteral("仓库B"));
    ASSERT_TRUE(f->ToolButton4Click());
    f->ToolButton12Click();
    f->ADOQuery1->setValue(QStringLiteral("单位简称"), QStringLiteral("仓库A"));
    ASSERT_TRUE(f->ToolButton4Click());
    // A rename or insert that touched equipment without a matching holder would leave rows with no
    // unit or with one of the two new names.
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from 设备资料表 where 所在单位 is null or 所在单位 in ('仓库A','仓库B')")),
              0);
    // 5 + 1 = 6, so every seeded piece of equipment still has its proper holder.
    EXPECT_EQ(heldBy(QStringLiteral("华东\"建设\"%_集团")) + heldBy(QStringLiteral("北区仓库")), 6);
}

TEST_F(UnitFormTest, ReservedNameAndLongNamesOfHoldersAreRefused) {
    auto f = open();
    // The second spelling shows that surrounding blanks do not get a name past the reserved word
    // check.
    for (const QString& name : {QStringLiteral("未出租"), QStringLiteral("  未出租 ")}) {
        rename(*f, QStringLiteral("空单位"), name);
        EXPECT_FALSE(f->ToolButton4Click());
        EXPECT_EQ(prompter.last(), QStringLiteral("\"单位简称\"不能是关键字\"未出租\"！"));
        f->ToolButton6Click();
    }
    // A lone blank counts as empty.
    rename(*f, QStringLiteral("空单位"), QStringLiteral(" "));
    EXPECT_FALSE(f->ToolButton4Click());
    EXPECT_EQ(prompter.last(), QStringLiteral("\"单位简称\"不能空！"));
    f->ToolButton6Click();

    // 所在单位 holds 50 characters: a holder may not take a longer name, an empty unit may
    const QString longName(60, QChar(0x5E93));
    // Both units are given the same 60 characters, so what they hold makes the difference: five
    // rows for 华东建设, none for 空单位.
    rename(*f, QStringLiteral("华东建设"), longName);
    EXPECT_FALSE(f->ToolButton4Click());
    EXPECT_EQ(heldBy(QStringLiteral("华东建设")), 5);
    f->ToolButton6Click();
    rename(*f, QStringLiteral("空单位"), longName);
    EXPECT_TRUE(f->ToolButton4Click());
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表 where 单位简称=:n"),
                    {{QStringLiteral("n"), longName}}),
              1);
}

// The first block closes an untouched window, the second one whose firm name was edited.
TEST_F(UnitFormTest, FirmNameIsWrittenOnCloseOnlyWhenChanged) {
    {
        auto f = open();
        // The table changes after the window has read it. If closing wrote the name back
        // regardless, 原公司 would replace this text.
        db.conn().execute(QStringLiteral("update 基础定义表 set 项目名称='别处改的' where 项目编码='0000'"));
        f->ToolButton11Click();
        EXPECT_EQ(text(QStringLiteral("select 项目名称 from 基础定义表 where 项目编码='0000'")),
                  QStringLiteral("别处改的"));
    }
    // Unlike 单位简称, the firm name may hold an apostrophe. The text mixes both quotes, wildcards and
    // a whole statement, and has to come back character for character, which fails if it is pasted
    // into the SQL.
    const QString firm = QStringLiteral("新'公司\" 100%_; drop table 单位资料表");
    {
        auto f = open();
        f->EditFirmName->setText(firm);
        f->ToolButton11Click();
    }
    EXPECT_EQ(text(QStringLiteral("select 项目名称 from 基础定义表 where 项目编码='0000'")), firm);
    // The running application must see the new name too, not just the table.
    EXPECT_EQ(ctx.FirmName, firm) << prompter.texts().join(QStringLiteral("/")).toStdString();
    // One row here means the name was updated in place, not inserted beside the old one; three
    // units show that the statement inside the text was not run.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 基础定义表")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表")), 3);
}

// A unit that still holds equipment is not deleted: the equipment would name a unit that no
// longer exists. The refusal says how many are there.
TEST_F(UnitFormTest, DeleteAsksWithTheUnitTextsAndRefusesUnitsThatHoldEquipment) {
    auto f = open();
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("单位简称"), QStringLiteral("华东建设")));
    f->ToolButton16Click();
    // The question comes first and the refusal after it, so texts holds both in that order.
    EXPECT_EQ(prompter.texts(), QStringList({QStringLiteral("确定将\"华东建设\"删除吗?"),
                                             QStringLiteral("该单位下还有5台设备，不能删除！")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表")), 3);
    EXPECT_EQ(heldBy(QStringLiteral("华东建设")), 5);

    prompter.clear();
    ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("单位简称"), QStringLiteral("空单位")));
    f->ToolButton16Click();
    // An empty unit gets the question alone and is deleted, which leaves two of the three.
    EXPECT_EQ(prompter.texts(), QStringList({QStringLiteral("确定将\"空单位\"删除吗?")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表")), 2);

    // both remaining units hold equipment: the bulk delete names each, and deletes none
    prompter.clear();
    // The question names the current row and the number chosen, so the row is set after N2Click to
    // get 北区仓库等 2条. The refusal has its own order and starts with 华东建设.
    f->N2Click();
    f->ADOQuery1->locate(QStringLiteral("单位简称"), QStringLiteral("北区仓库"));
    f->ToolButton16Click();
    EXPECT_EQ(prompter.texts(), QStringList({QStringLiteral("确定将所选择的单位（北区仓库等 2条）删除吗?"),
                                             QStringLiteral("单位“华东建设”下还有5台设备，不能删除！\n"
                                                            "单位“北区仓库”下还有1台设备，不能删除！")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表")), 2);
    // No unit may be left behind under category -1 by a refused delete.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表 where 分类编号=-1")), 0);
}

// One person in each of two departments, so a move or a category filter shows in the counts.
class StaffFormTest : public test::MasterFixture {
protected:
    void SetUp() override {
        const QString t = QStringLiteral("人员分类表");
        addCategory(t, 1, 0, QStringLiteral("全部"), 1);
        addCategory(t, 2, 1, QStringLiteral("仓储部"));
        addCategory(t, 3, 1, QStringLiteral("业务部"));
        addPerson(QStringLiteral("老李"), 2, QStringLiteral("李四"));
        addPerson(QStringLiteral("小王"), 3, QStringLiteral("王五"));
    }
};

TEST_F(StaffFormTest, MaintenanceKeepsNodeTextsPlainAndCodesFollowTheFullName) {
    TRenyuanWHForm f(ctx);
    f.FormShow();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("人员资料维护"));
    EXPECT_EQ(f.LabelTree->text(), QStringLiteral("所属单位"));
    // Two persons are listed, yet the root shows no number, unlike 全部(3) in the unit window.
    EXPECT_EQ(f.TreeView1->rootNode()->text(0), QStringLiteral("全部"));
    EXPECT_EQ(f.ADOQuery1->rowCount(), 2);
    EXPECT_EQ(f.DBGridEhCar->column(0).title, QStringLiteral("人员简称"));
    EXPECT_EQ(f.DBGridEhCar->column(5).title, QStringLiteral("所属单位"));

    f.SelectCategory(3);
    EXPECT_EQ(f.TreeView1->findNode(3)->text(0), QStringLiteral("业务部"));
    f.ToolButton12Click();
    EXPECT_EQ(f.ADOQuery1->asString(QStringLiteral("人员名称")), QStringLiteral("新人员名称"));
    EXPECT_EQ(f.ADOQuery1->asString(QStringLiteral("姓名")), QStringLiteral("新人员姓名"));
    // Before the save the code holds the pinyin initials of the short name 新人员名称. The save derives
    // it again from the full name 新人员姓名, which gives XRYXM.
    EXPECT_EQ(f.ADOQuery1->asString(QStringLiteral("名称简码")), QStringLiteral("XRYMC"));
    EXPECT_EQ(f.ADOQuery1->asInteger(QStringLiteral("分类编号")), 3);
    ASSERT_TRUE(f.ToolButton4Click());
    EXPECT_EQ(text(QStringLiteral("select 名称简码 from 人员资料表 where 人员名称='新人员名称'")),
              QStringLiteral("XRYXM"));
    // Changing the full name of a stored row must renew the code as well: 赵六 gives ZL. edit()
    // opens the saved row again before the value is set.
    f.ADOQuery1->edit();
    f.ADOQuery1->setValue(QStringLiteral("姓名"), QStringLiteral("赵六"));
    ASSERT_TRUE(f.ToolButton4Click());
    EXPECT_EQ(text(QStringLiteral("select 名称简码 from 人员资料表 where 人员名称='新人员名称'")),
              QStringLiteral("ZL"));

    // 老李 is already taken as 人员名称, so the save is refused and the new row has to be dropped before
    // the next steps.
    f.ToolButton12Click();
    f.ADOQuery1->setValue(QStringLiteral("人员名称"), QStringLiteral("老李"));
    EXPECT_FALSE(f.ToolButton4Click());
    EXPECT_EQ(prompter.last(), QStringLiteral("保存失败:\"人员名称\"不能重复！"));
    f.ToolButton6Click();

    f.N13Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("确定删除“业务部”吗?"));
    ASSERT_TRUE(f.ADOQuery1->locate(QStringLiteral("人员名称"), QStringLiteral("小王")));
    f.TreeView1DragDrop(f.TreeView1->findNode(2));
    EXPECT_EQ(prompter.last(), QStringLiteral("确认将所选择的人员（小王等 1条）拖到仓储部吗?"));
    // 老李 was in category 2 from the start, and 小王 joins him through the drop.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 人员资料表 where 分类编号=2")), 2);
}

TEST_F(StaffFormTest, PickerModeReturnsTheCurrentRowHoweverItCloses) {
    {
        TRenyuanWHForm f(ctx);
        // Set before FormShow, so the window opens with the picker's title and without its
        // toolbar, edit panel and category menu items.
        f.PickerMode = true;
        f.FormShow();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("选择人员"));
        EXPECT_TRUE(f.PanelToolbar->isHidden());
        EXPECT_TRUE(f.PanelEdit->isHidden());
        EXPECT_FALSE(f.MenuItem1->isVisible());
        EXPECT_FALSE(f.N12->isVisible());
        EXPECT_FALSE(f.N13->isVisible());
        EXPECT_EQ(f.DBGridEhCar->toolTip(), QStringLiteral("双击选定"));
        // Choosing a category must not bring the rename item back in picker mode.
        f.SelectCategory(2);
        EXPECT_FALSE(f.N12->isVisible());
        // Back to the root, since 小王 belongs to category 3 and is not in the list of category 2.
        f.SelectCategory(1);
        ASSERT_TRUE(f.ADOQuery1->locate(QStringLiteral("人员名称"), QStringLiteral("小王")));
        // A double click takes the current row and closes with Accepted.
        f.DBGridEhCarDblClick();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.SelectedName(), QStringLiteral("小王"));
    }
    {
        TRenyuanWHForm f(ctx);
        f.PickerMode = true;
        // Stands in for the modal loop: the window is shown and closed at once, with no row chosen
        // by hand.
        setModalRunner([](QDialog* d) {
            d->show();
            d->close(); // the close box
            return d->result();
        });
        ExecModal(&f);
        // Takes the runner out again so that it does not stay set for later tests.
        setModalRunner({});
        EXPECT_EQ(f.SelectedName(), QStringLiteral("老李")); // the first row shown
    }
}

// Movement is the counter-check: registering the master data windows must not claim an id outside
// its own three.
TEST(MasterDataRegistration, RegistersTheThreeWindows) {
    WindowOpener opener;
    RegisterMasterDataWindows(opener);
    EXPECT_TRUE(opener.has(WindowId::Equipment));
    EXPECT_TRUE(opener.has(WindowId::Units));
    EXPECT_TRUE(opener.has(WindowId::Staff));
    EXPECT_FALSE(opener.has(WindowId::Movement));
}

} // namespace
