// Deletes in the maintenance windows that would lose data are refused: equipment out on rent, a
// unit that still holds equipment, a category whose members cannot move. The checks read the file
// at the delete, so a change another workstation made after the list was read is seen.
#include "masterdata/MemberDelete.h"
#include "MasterFixture.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "masterdata/CategoryTree.h"
#include "masterdata/TGuestWHForm.h"
#include "masterdata/TSheBeiWHForm.h"
#include "support/Zephctl.h"

using namespace zeph;

namespace {

class MemberDeleteTest : public test::MasterFixture {
protected:
    void SetUp() override {
        equipmentTree();
        const QString units = QStringLiteral("单位分类表");
        addCategory(units, 1, 0, QStringLiteral("全部"), 1);
        addCategory(units, 3, 1, QStringLiteral("租赁单位"));
        addUnit(QStringLiteral("华东建设"), 3);
        addUnit(QStringLiteral("北区仓库"), 3, QStringLiteral("内部仓库"));
        addUnit(QStringLiteral("空单位"), 3);
        addEquipment(QStringLiteral("R-1"), 2, QStringLiteral("华东建设"));
        addEquipment(QStringLiteral("R-2"), 2, QStringLiteral("华东建设"));
        addEquipment(QStringLiteral("W-1"), 2, QStringLiteral("北区仓库"));
        addEquipment(QStringLiteral("W-2"), 2, QStringLiteral("北区仓库"));
        addEquipment(QStringLiteral("N-1"), 12); // in no unit
        // back at a warehouse but still billed from a start date
        db.conn().execute(QStringLiteral("update 设备资料表 set 起租日期='2026-11-01' where 设备编码='W-2'"));
    }
    template <class Form> std::unique_ptr<Form> open() {
        auto f = std::make_unique<Form>(ctx);
        f->FormShow();
        return f;
    }
    void pick(TMaintenanceForm& f, const QString& key, const QStringList& keys) {
        std::vector<Dataset::Bookmark> marks;
        for (const QString& k : keys) {
            ASSERT_TRUE(f.ADOQuery1->locate(key, k)) << k.toStdString();
            marks.push_back(f.ADOQuery1->bookmark());
        }
        f.DBGridEhCar->setSelectedBookmarks(marks);
    }
    bool equipment(const QString& code) {
        return count(QStringLiteral("select count(*) from 设备资料表 where 设备编码=:c"),
                     {{QStringLiteral("c"), code}}) == 1;
    }
};

TEST_F(MemberDeleteTest, EquipmentOutOnRentIsNotDeleted) {
    const struct {
        QStringList codes;   // one: the current row; more: selected, the first current
        const char* refusal; // nullptr: deleted
    } cases[] = {
        {{"R-1"}, "设备在租，不能删除！\n在租1台：R-1（华东建设）"},
        {{"W-2"}, "设备在租，不能删除！\n在租1台：W-2（北区仓库）"},
        {{"N-1", "R-2", "W-1", "R-1"}, "设备在租，不能删除！\n在租2台：R-2（华东建设）、R-1（华东建设）"},
        {{"W-1"}, nullptr},
        {{"N-1"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes.join(u',').toStdString());
        auto f = open<TSheBeiWHForm>();
        prompter.clear();
        if (c.codes.size() > 1) pick(*f, QStringLiteral("设备编码"), c.codes);
        ASSERT_TRUE(f->ADOQuery1->locate(QStringLiteral("设备编码"), c.codes.first()));
        f->ToolButton16Click();
        const QStringList texts = prompter.texts();
        if (c.refusal) {
            ASSERT_EQ(texts.size(), 2);
            EXPECT_EQ(texts[1], QString::fromUtf8(c.refusal));
        } else {
            EXPECT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
        }
        for (const QString& code : c.codes)
            EXPECT_EQ(equipment(code), c.refusal != nullptr) << code.toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表 where 分类编号=-1")), 0);
        EXPECT_EQ(f->ADOQuery1->state(), Dataset::State::Browse);
    }
}

// The window read its list before another workstation (a second program) moved equipment: the
// delete decides from the file as it is at the delete.
TEST_F(MemberDeleteTest, ChecksSeeWhatAnotherProgramChangedAfterTheListWasRead) {
    auto units = open<TGuestWHForm>();
    auto gear = open<TSheBeiWHForm>();
    const QString dir = db.dir();
    for (const char* sql :
         {"update 设备资料表 set 所在单位='空单位' where 设备编码='N-1'",
          "update 设备资料表 set 所在单位='华东建设', 起租日期='2026-12-01' where 设备编码='W-1'"}) {
        const test::CtlRun r = test::zephctl({QStringLiteral("sql"), dir, QString::fromUtf8(sql)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    ASSERT_TRUE(units->ADOQuery1->locate(QStringLiteral("单位简称"), QStringLiteral("空单位")));
    units->ToolButton16Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("该单位下还有1台设备，不能删除！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 单位资料表 where 单位简称='空单位'")), 1);

    ASSERT_TRUE(gear->ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("W-1")));
    gear->ToolButton16Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("设备在租，不能删除！\n在租1台：W-1（华东建设）"));
    EXPECT_TRUE(equipment(QStringLiteral("W-1")));

    // the routine itself, on its own connection
    EXPECT_THROW(DeleteMembers(db.conn(), CategoryKind::Units, {QStringLiteral("华东建设")}), DbError);
    EXPECT_EQ(
        DeleteMembers(db.conn(), CategoryKind::Equipment, {QStringLiteral("R-9"), QStringLiteral("W-2x")}),
        0);
}

// "删除该类" is one transaction: when the members cannot move, no category goes and the
// failure is shown; the tree and the members stay as they were.
TEST_F(MemberDeleteTest, DeleteCategoryWhoseMembersCannotMoveChangesNothingAndSaysSo) {
    addEquipment(QStringLiteral("C-1"), 9);
    test::RefuseRows(db.conn(), QStringLiteral("no_move"),
                     QStringLiteral("BEFORE UPDATE OF 分类编号 ON 设备资料表"), {},
                     QStringLiteral("分类编号被锁定"));
    CategoryTree tree(db.conn(), CategoryKind::Equipment);
    EXPECT_THROW(tree.remove(5, 1, 1), DbError);

    auto f = open<TSheBeiWHForm>();
    ASSERT_TRUE(f->SelectCategory(5));
    f->N13Click();
    EXPECT_EQ(prompter.texts().size(), 2);
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("删除该类失败：")))
        << prompter.last().toStdString();
    EXPECT_TRUE(prompter.last().contains(QStringLiteral("分类编号被锁定"))) << prompter.last().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表 where 类别号 in (5,9)")), 2);
    EXPECT_EQ(count(QStringLiteral("select 分类编号 from 设备资料表 where 设备编码='C-1'")), 9);
    EXPECT_NE(f->TreeView1->findNode(5), nullptr);
    EXPECT_EQ(f->SelectedClassId(), QStringLiteral("5"));
}

// "增加" that fails says so instead of doing nothing without a word.
TEST_F(MemberDeleteTest, AddThatFailsIsShown) {
    auto f = open<TSheBeiWHForm>();
    f->ADOQuery1->close();
    f->ToolButton12Click();
    EXPECT_EQ(prompter.last(), QStringLiteral("增加失败：数据集没有打开。"));
}

// A refused empty name gives the shown category its count back.
TEST_F(MemberDeleteTest, RefusedEmptyCategoryNameKeepsTheCount) {
    auto f = open<TSheBeiWHForm>();
    ASSERT_TRUE(f->SelectCategory(2));
    CategoryNode* node = f->TreeView1->findNode(2);
    EXPECT_EQ(node->text(0), QStringLiteral("电动工具(4)"));
    f->N12Click();
    EXPECT_EQ(node->text(0), QStringLiteral("电动工具"));
    f->TreeView1Edited(node, QStringLiteral("  "), QStringLiteral("电动工具"));
    EXPECT_EQ(prompter.last(), QStringLiteral("\"类名称\"不能空！"));
    EXPECT_EQ(node->text(0), QStringLiteral("电动工具(4)"));
}

} // namespace
