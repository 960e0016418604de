/*
 * Tests the equipment picker and the unit category picker against a small database filled in the
 * fixture's constructor. The tests never show the windows: they call FormShow to load the data,
 * then set the tree, the filter or the current row and call the button handlers directly. The
 * outcome is read from the dialog result and the public Selected fields, which tell a confirmed
 * choice from a cancelled one.
 */
#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "masterdata/CategoryTreeView.h"
#include "movements/TSelectGuestTreeForm.h"
#include "movements/TSelectSheBeiForm.h"
#include "support/Keys.h"
#include "support/TestDb.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

class PickerTest : public ::testing::Test {
protected:
    // Both trees get the same categories. Numbers 2 and 12 are a useful pair, since "-1-2-" and
    // "-1-12-" differ only if the dashes are part of the comparison.
    PickerTest() {
        PrepareConnection(ctx.connection());
        Connection& c = db.conn();
        for (const char* table : {"设备分类表", "单位分类表"}) {
            const QString t = QString::fromUtf8(table);
            c.execute(QStringLiteral(
                          "insert into %1 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)")
                          .arg(t));
            c.execute(
                QStringLiteral(
                    "insert into %1 (类别号,父类号,类名称,分类串,底标识) values (2,1,'电动工具','-1-2-',2)")
                    .arg(t));
            c.execute(
                QStringLiteral(
                    "insert into %1 (类别号,父类号,类名称,分类串,底标识) values (12,1,'发电设备','-1-12-',2)")
                    .arg(t));
        }
        // X-1 has category -1, which is not in the tree, so category views leave it out and only
        // the quick filter finds it.
        const char* rows[][4] = {{"D-1", "2", "冲击钻", "BQ-1"},
                                 {"D-2", "2", "角磨机", "BQ-2"},
                                 {"G-1", "12", "柴油发电机", "O'K-9"},
                                 {"X-1", "-1", "无类别钻", "BQ-3"}};
        for (const auto& r : rows)
            c.execute(
                QStringLiteral("insert into 设备资料表 "
                               "(设备编码,分类编号,设备名称,标示编号,名称简码,购置价格,设备价值,备注说明) "
                               "values (:c,:k,:n,:t,'XX',10,5,'r')"),
                {{QStringLiteral("c"), QString::fromUtf8(r[0])},
                 {QStringLiteral("k"), QString::fromUtf8(r[1]).toInt()},
                 {QStringLiteral("n"), QString::fromUtf8(r[2])},
                 {QStringLiteral("t"), QString::fromUtf8(r[3])}});
        // Gives G-1 a percent sign in its remark, so a typed "%" has exactly one row to find.
        c.execute(QStringLiteral("update 设备资料表 set 备注说明='含税10%' where 设备编码='G-1'"));
    }
    // Sorted, so the expected lists don't depend on the order of the query.
    static QStringList codes(TSelectSheBeiForm& f) {
        QStringList out;
        for (int r = 0; r < f.ADOQuery1->rowCount(); ++r)
            out << f.ADOQuery1->valueAt(r, f.ADOQuery1->fieldIndex(QStringLiteral("设备编码"))).toString();
        out.sort();
        return out;
    }

    test::TestDb db;
    AppContext ctx;
};

TEST_F(PickerTest, EquipmentPickerFiltersByCategoryAndQuickSearchOverAll) {
    TSelectSheBeiForm f(ctx);
    f.FormShow();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("选择设备"));
    // Three of the four rows, because X-1 belongs to no category below the root.
    EXPECT_EQ(f.TreeView1->rootNode()->text(0), QStringLiteral("全部(3)"));
    EXPECT_EQ(codes(f), (QStringList{"D-1", "D-2", "G-1"}));
    EXPECT_EQ(f.DBGridEh1->footerText(0), QStringLiteral("3"));
    EXPECT_EQ(f.DBGridEh1->column(5).title, QStringLiteral("设备标签"));
    // Three listed rows with a purchase price of 10 each.
    EXPECT_EQ(f.DBGridEh1->footerText(7), QStringLiteral("30.00"));

    f.TreeView1->setCurrentItem(f.TreeView1->findNode(2));
    EXPECT_EQ(codes(f), (QStringList{"D-1", "D-2"}));
    EXPECT_EQ(f.TreeView1->findNode(2)->text(0), QStringLiteral("电动工具(2)"));
    // a name with "%1" in it keeps it in front of the count
    db.conn().execute(QStringLiteral("update 设备分类表 set 类名称='电动%1' where 类别号=12"));
    f.RefreshTree();
    f.TreeView1->setCurrentItem(f.TreeView1->findNode(12));
    EXPECT_EQ(f.TreeView1->findNode(12)->text(0), QStringLiteral("电动%1(1)"));
    // Back to category 2 on purpose: G-1 and X-1 lie outside it, so finding them proves that the
    // filter ignores the chosen category.
    f.TreeView1->setCurrentItem(f.TreeView1->findNode(2));

    // the quick filter searches all equipment, not only the chosen category
    const struct {
        const char* typed;
        QStringList expected;
    } cases[] = {
        {"钻", {"D-1", "X-1"}},
        {"g-", {"G-1"}},  // the code is compared upper-cased
        {"o'k", {"G-1"}}, // a quote stays part of the text
        {"%", {"G-1"}}, // "%" and "\\" are typed characters, not wildcards
        {"10%", {"G-1"}},
        {"1%0", {}},
        {"\\", {}},
        {"nothing", {}},
        {"", {"D-1", "D-2", "G-1", "X-1"}},
    };
    for (const auto& c : cases) {
        // For the empty case no key is typed, so clearing the field alone has to bring the rows
        // back after "nothing" emptied the list.
        f.Edit1->clear();
        test::typeKeys(f.Edit1, QString::fromUtf8(c.typed));
        EXPECT_EQ(codes(f), c.expected) << c.typed;
    }
}

TEST_F(PickerTest, EquipmentPickerReturnsTheChosenRowOrNothing) {
    {
        TSelectSheBeiForm f(ctx);
        f.FormShow();
        // Moves the current row as a click would; the OK handler returns the code of that row.
        ASSERT_TRUE(f.ADOQuery1->locate(QStringLiteral("设备编码"), QStringLiteral("G-1")));
        f.BtnOkClick();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.SelectedCode, QStringLiteral("G-1"));
        // the caller copies the row's columns from the list
        EXPECT_EQ(f.ADOQuery1->asString(QStringLiteral("设备名称")), QStringLiteral("柴油发电机"));
        EXPECT_EQ(f.ADOQuery1->asInteger(QStringLiteral("分类编号")), 12);
    }
    {
        TSelectSheBeiForm f(ctx);
        f.FormShow();
        f.BtnCancelClick();
        EXPECT_EQ(f.result(), QDialog::Rejected);
        // The code stays empty on Cancel even though the list is loaded.
        EXPECT_TRUE(f.SelectedCode.isEmpty());
    }
}

// Tells three outcomes apart: a single space for a confirmed "no scope", name and number for a
// chosen category, and empty texts after Cancel.
TEST_F(PickerTest, UnitCategoryPickerGivesBlankForNoScopeAndTheStoredName) {
    {
        TSelectGuestTreeForm f(ctx);
        EXPECT_TRUE(f.SelectedClassName.isEmpty());
        f.FormShow();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("选择管辖的单位分类"));
        EXPECT_TRUE(f.RadioNone->isChecked());
        EXPECT_FALSE(f.TreeView1->isEnabled());
        f.BtnOkClick();
        EXPECT_EQ(f.SelectedClassName, QStringLiteral(" "));
        EXPECT_EQ(f.SelectedClassId, QStringLiteral(" "));
    }
    {
        TSelectGuestTreeForm f(ctx);
        f.FormShow();
        f.RadioScope->setChecked(true);
        // Setting the radio button from code doesn't count as a click, so the handler that enables
        // the tree is called by hand.
        f.RadioGroup1Click();
        EXPECT_TRUE(f.TreeView1->isEnabled());
        CategoryNode* node = f.TreeView1->findNode(12);
        // The node text gets a count, and the result must be the bare name without "(7)".
        node->setText(0, QStringLiteral("发电设备(7)"));
        f.TreeView1->setCurrentItem(node);
        f.BtnOkClick();
        EXPECT_EQ(f.SelectedClassName, QStringLiteral("发电设备"));
        EXPECT_EQ(f.SelectedClassId, QStringLiteral("12"));
    }
    {
        TSelectGuestTreeForm f(ctx);
        f.FormShow();
        f.RadioScope->setChecked(true);
        f.RadioGroup1Click();
        // Cancel must leave both fields empty even after the scope option was switched on.
        f.BtnCancelClick();
        EXPECT_TRUE(f.SelectedClassName.isEmpty());
        EXPECT_TRUE(f.SelectedClassId.isEmpty());
    }
}

} // namespace
