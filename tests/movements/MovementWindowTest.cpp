// The purchase, movement and split windows driven as a user does: clicks on saved rows, the
// execute button, the scripted answers, then the file read back.
#include "MovementFixture.h"

#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "masterdata/CategoryTreeView.h"
#include "masterdata/TRenyuanWHForm.h"
#include "movements/TInAndOutForm.h"
#include "movements/TNewInForm.h"
#include "movements/TOneToTwoForm.h"
#include "printing/MvrPreviewForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace zeph;

namespace {

// Tests build a window on ctx, show it so its grids have real positions to click, and read the
// outcome through the inherited helpers. The windows work with the current day, so expected texts
// and yearly table names use today() and thisYear() instead of the fixture's 2024 defaults.
class MovementWindowTest : public test::MovementFixture {
protected:
    // The rows cover the holder cases: two lessees, a customer's warehouse, an own warehouse and
    // no holder. Row counts in the tests below depend on exactly this set, so a new row here can
    // change them.
    void SetUp() override {
        db.conn().execute(
            QStringLiteral("insert into 人员资料表 (人员名称,分类编号,姓名) values ('老张',1,'张建国')"));
        addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
        addEquipment(QStringLiteral("E2"), QStringLiteral("西城路桥"), QStringLiteral("2024-03-05"));
        addEquipment(QStringLiteral("C1"), QStringLiteral("甲方仓库"));
        // It has a start date though a warehouse holds it; the row check label is tested against
        // this contradiction.
        addEquipment(QStringLiteral("W1"), QStringLiteral("北区仓库"),
                     QStringLiteral("2024-01-01")); // inconsistent
        // N1 and N2 have no holder, which makes them the two rows of the purchase window.
        addEquipment(QStringLiteral("N1"), {});
        addEquipment(QStringLiteral("N2"), {});
    }
    // Gives the first matching row, or -1 if there is none. It hides the fixture's rowOf(code)
    // inside this class, while request still uses that one.
    static int rowOf(const Dataset& ds, const QString& column, const QString& value) {
        const int col = ds.fieldIndex(column);
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.valueAt(r, col).toString() == value) return r;
        return -1;
    }
    // A click on the row whose column holds the value (Ctrl held to add it to the selection).
    static void clickRow(DataGrid* grid, const QString& column, const QString& value,
                         Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Dataset row numbers serve directly as model rows. Scrolling has to precede visualRect,
        // since the rectangle is relative to the viewport and a row out of view would put the
        // click outside it. A failed ASSERT_GE leaves only this helper; the calling test goes on.
        const int row = rowOf(*grid->dataset(), column, value);
        ASSERT_GE(row, 0) << value.toStdString();
        grid->scrollTo(grid->model()->index(row, 1));
        const QRect rect = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, rect.center());
    }
    // Unlike clickRow this doesn't scroll, so the node must already be in view. The single click
    // comes first, as with a real mouse.
    static void doubleClickNode(CategoryTreeView* tree, int classId) {
        CategoryNode* node = tree->findNode(classId);
        ASSERT_TRUE(node);
        const QRect rect = tree->visualItemRect(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Chinese text arrives as an input method's commit, as it does from a real IME.
    static void typeChinese(QWidget* w, const QString& text) {
        // A commit replaces the selected text, so callers use selectAll first when they want to
        // overwrite a field instead of adding to it.
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(w, &e);
    }
    QString thisYear() const { return QString::number(QDate::currentDate().year()); }
    QString today() const { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }
};

// Stops the rent of two lessee rows in one go and checks the prompts, the new holders, the billing
// entries and the refreshed lists.
TEST_F(MovementWindowTest, StopTwoRentedRowsWithBilling) {
    TInAndOutForm f(ctx, WindowRequest{1, {}});
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("正常停租"));
    EXPECT_EQ(f.BtnOk->text(), QStringLiteral("正常停租>>"));
    EXPECT_EQ(f.PanelLeftCaption->text(), QStringLiteral("租赁单位和客户仓库的设备清单【全部】"));
    EXPECT_EQ(f.ADOQuery2->rowCount(), 3); // E1, E2, C1
    EXPECT_EQ(f.LabelDate->text(), QStringLiteral("设置停租日期:"));

    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("C1"));
    EXPECT_FALSE(f.CheckBoxDate->isChecked()); // a customer's warehouse needs no stop date
    // A plain click only makes a row current, while Ctrl marks it. So C1 is not part of the
    // selection, E2 and E1 are, and the prompt counts 2 and names E1, the row clicked last.
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("E2"), Qt::ControlModifier);
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("E1"), Qt::ControlModifier);
    EXPECT_TRUE(f.CheckBoxDate->isChecked()); // ticks as soon as one selected row is at a lessee
    clickRow(f.DBGridEh3, QStringLiteral("单位简称"), QStringLiteral("南区仓库"));
    // The answer is queued before the click because the question is asked and answered while the
    // click is being handled.
    prompter.answer(true);
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);

    // One question and one closing message; only the question uses up an answer.
    ASSERT_EQ(prompter.texts().size(), 2) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(prompter.texts()[0],
              QStringLiteral("确认将所选设备（\"E1\"等 2条）转到\"南区仓库\"吗?\r（并按停租日期:") + today() +
                  QStringLiteral("生成租金账）"));
    EXPECT_EQ(prompter.texts()[1], QStringLiteral("正常停租完毕,同时生成账目2条！"));
    EXPECT_EQ(holderOf(QStringLiteral("E1")), QStringLiteral("南区仓库"));
    EXPECT_EQ(holderOf(QStringLiteral("E2")), QStringLiteral("南区仓库"));
    EXPECT_EQ(holderOf(QStringLiteral("C1")), QStringLiteral("甲方仓库"));
    // One entry for each of the two lessee rows, in the table of the stop date's year. The month
    // table gets a single row, as both entries share that date.
    EXPECT_EQ(entries(QStringLiteral("租金表") + thisYear()), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表")), 1);
    // the lists follow: the moved rows left the left list and show under the target on the right
    EXPECT_EQ(f.ADOQuery2->rowCount(), 1);
    EXPECT_EQ(f.PanelRightCaption->text(), QStringLiteral("【南区仓库】的设备清单"));
    EXPECT_EQ(f.ADOQuery4->rowCount(), 2);
    // The marks must be gone after the move, or the next click on C1 would act together with stale
    // rows.
    EXPECT_TRUE(f.DBGridEh2->selectedBookmarks().empty());

    // a Cancel changes nothing
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("C1"));
    prompter.answer(false);
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    EXPECT_EQ(holderOf(QStringLiteral("C1")), QStringLiteral("甲方仓库"));
}

TEST_F(MovementWindowTest, StopRentVoucherRunsTheChecksAndMovesNothing) {
    // The voucher entries belong to stopping rent, so a window of kind 0 has to hide them.
    TInAndOutForm rentOut(ctx, WindowRequest{0, {}});
    rentOut.show();
    EXPECT_FALSE(rentOut.MenuVoucherPreview->isVisible());
    EXPECT_FALSE(rentOut.MenuVoucherPrint->isVisible());

    TInAndOutForm f(ctx, WindowRequest{1, {}});
    f.show();
    ASSERT_TRUE(f.MenuVoucherPreview->isVisible());
    ASSERT_TRUE(f.MenuVoucherPrint->isVisible());
    QStringList titles;
    // Replaces the way modal dialogs run: a preview only leaves its title in the list and then
    // closes as rejected. The lambda refers to the local titles, so the previous runner has to be
    // put back before the test ends.
    const ModalRunner previous = setModalRunner([&](QDialog* d) {
        if (auto* preview = qobject_cast<TmvrPreviewForm*>(d)) titles << preview->Options.DocTitle;
        return int(QDialog::Rejected);
    });
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("E2"));
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("E1"), Qt::ControlModifier);
    // the execute button's checks come first: no target yet gives its warning and no voucher
    f.ADOQuery3->close();
    f.MenuVoucherPreview->trigger();
    EXPECT_TRUE(titles.isEmpty());
    ASSERT_EQ(prompter.texts().size(), 1);
    f.ADOQuery3->open();
    clickRow(f.DBGridEh3, QStringLiteral("单位简称"), QStringLiteral("南区仓库"));
    f.MenuVoucherPreview->trigger();
    // Exactly one title: the refused attempt above opened no preview.
    EXPECT_EQ(titles, QStringList{QStringLiteral("正常停租租金核算表")});
    // print without preview asks first; Cancel prints nothing
    prompter.answer(false);
    f.MenuVoucherPrint->trigger();
    EXPECT_EQ(prompter.texts().last(), QStringLiteral("确认开始打印吗？"));
    setModalRunner(previous);
    // a voucher moves nothing and bills nothing
    EXPECT_NE(holderOf(QStringLiteral("E1")), QStringLiteral("南区仓库"));
    EXPECT_NE(holderOf(QStringLiteral("E2")), QStringLiteral("南区仓库"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表")), 0);
}

// Checks that the execute panel, the no-right label and the date box follow the chosen target and
// the user's categories, then rents out one row.
TEST_F(MovementWindowTest, RentOutFollowsTheTargetAndTheClerksScope) {
    // a clerk limited to the warehouses and the 城东客户 lessees
    ctx.CurrentUser = QStringLiteral("小王");
    ctx.ScopeWarehouseCode = QStringLiteral("2");
    ctx.ScopeWarehouseName = QStringLiteral("内部仓库");
    ctx.ScopeLesseeCode = QStringLiteral("7");
    ctx.ScopeLesseeName = QStringLiteral("城东客户");
    // An empty scope code means no right at all for that kind of unit, as opposed to "1", which
    // covers the whole tree.
    ctx.ScopeRepairCode = ctx.ScopeScrapCode = ctx.ScopeRepairName = ctx.ScopeScrapName = QString();
    TInAndOutForm f(ctx, WindowRequest{0, {}});
    f.show();
    EXPECT_EQ(f.StatusPanel2->text(), QStringLiteral("可操作权限范围：城东客户"));
    EXPECT_EQ(f.StatusPanel1->text(), QStringLiteral("操作员：小王"));
    // the right side opens on the clerk's lessee category
    EXPECT_EQ(f.TreeView2->selectedNode()->rec.ClassId, 7);
    EXPECT_EQ(f.ADOQuery3->asString(QStringLiteral("单位简称")), QStringLiteral("华东建设"));
    EXPECT_TRUE(f.PanelOk->isEnabled());
    EXPECT_TRUE(f.CheckBoxDate->isChecked());

    // The list shows only category 7 at first. The root is needed to bring in 西城路桥 from category 8
    // and 甲方仓库 from category 5, which are the refused targets.
    doubleClickNode(f.TreeView2, 1);
    EXPECT_EQ(f.PanelRightCaption->text(), QStringLiteral("租赁单位和客户仓库的设备清单【全部】"));
    const struct {
        const char* unit;
        bool allowed;
        bool dated;
    } cases[] = {{"西城路桥", false, false}, {"甲方仓库", false, false}, {"华东建设", true, true}};
    for (const auto& c : cases) {
        clickRow(f.DBGridEh3, QStringLiteral("单位简称"), QString::fromUtf8(c.unit));
        EXPECT_EQ(f.PanelOk->isEnabled(), c.allowed) << c.unit;
        EXPECT_EQ(f.LabelNoRight->isHidden(), c.allowed) << c.unit;
        EXPECT_EQ(f.CheckBoxDate->isChecked(), c.dated) << c.unit;
    }
    // rent out W1 to 华东建设 on a typed date
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("W1"));
    f.DateTimePicker1->setFocus();
    f.DateTimePicker1->setDate(QDate(2024, 5, 6));
    prompter.answer(true);
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    ASSERT_EQ(prompter.texts().size(), 2);
    EXPECT_EQ(
        prompter.texts()[0],
        QStringLiteral("确认将所选设备（\"W1\"等 1条）转到\"华东建设\"吗?\r（并设起租日期:2024-05-06）"));
    EXPECT_EQ(prompter.texts()[1], QStringLiteral("租赁出库完毕！"));
    // The typed date replaces the 2024-01-01 that W1 started with.
    EXPECT_EQ(column(QStringLiteral("W1"), QStringLiteral("起租日期")), QStringLiteral("2024-05-06"));
    // W1 was stored without a current price, so renting out fills it from the standard price of
    // 10.
    EXPECT_EQ(column(QStringLiteral("W1"), QStringLiteral("本期租价")), QStringLiteral("10"));
    // The log table goes by the day of the action, not by the typed start date in 2024.
    EXPECT_EQ(text(QStringLiteral("select 操作用户 from 记录表") + thisYear()), QStringLiteral("小王"));
}

// Scraps two rows in a row with one choice of staff. No target is clicked, as 报废库 is the only
// scrap account.
TEST_F(MovementWindowTest, StaffIsRequiredAndKeptBetweenMovements) {
    addEquipment(QStringLiteral("W2"), QStringLiteral("北区仓库"));
    addEquipment(QStringLiteral("W3"), QStringLiteral("北区仓库"));
    TInAndOutForm f(ctx, WindowRequest{4, {}});
    f.show();
    EXPECT_FALSE(f.EditStaff->isHidden());
    EXPECT_FALSE(f.CheckBoxDate->isVisible());
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("W2"));
    // Without staff the window stops at the warning and W2 stays where it is, which lets the same
    // row be used again below.
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("请选择人员！"));

    // the staff picker: the user picks 老张 there
    const ModalRunner previous = setModalRunner([](QDialog* d) {
        auto* picker = dynamic_cast<TRenyuanWHForm*>(d);
        if (!picker) return int(QDialog::Rejected);
        picker->FormShow();
        picker->ADOQuery1->locate(QStringLiteral("人员名称"), QStringLiteral("老张"));
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(f.BtnStaff, Qt::LeftButton);
    setModalRunner(previous);
    EXPECT_EQ(f.EditStaff->text(), QStringLiteral("老张"));

    // Two movements follow and both ask for confirmation, so a default answer is set instead of a
    // single queued one.
    prompter.setDefaultAnswer(true);
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("设备报废完毕！"));
    EXPECT_EQ(holderOf(QStringLiteral("W2")), QStringLiteral("报废库"));
    // The staff isn't picked again: the field must have kept 老张 from the first movement, and both
    // log lines must carry the name.
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("W3"));
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    EXPECT_EQ(holderOf(QStringLiteral("W3")), QStringLiteral("报废库"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 记录表%1 where 人员名称='老张'").arg(thisYear())),
              2);
}

// Types into the quick filter key by key, checks the label for a contradictory row, then narrows
// the list to one unit.
TEST_F(MovementWindowTest, QuickFilterAndTheRowCheckLabel) {
    TInAndOutForm f(ctx, WindowRequest{5, {}});
    f.show();
    EXPECT_EQ(f.StatusPanel2->text(), QStringLiteral("可操作权限范围：全部"));
    const int all = f.ADOQuery2->rowCount();
    QTest::keyClicks(f.Edit1, QStringLiteral("w1"));
    EXPECT_EQ(f.ADOQuery2->rowCount(), 1); // 设备编码 compared upper-cased
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("W1"));
    EXPECT_EQ(f.LabelMsg->text(), QStringLiteral("“W1”的错误信息:设备不在租赁单位，但有起租日期；"));
    // One Backspace for each typed character; the full count must return once the field is empty.
    QTest::keyClick(f.Edit1, Qt::Key_Backspace);
    QTest::keyClick(f.Edit1, Qt::Key_Backspace);
    EXPECT_EQ(f.ADOQuery2->rowCount(), all);
    // The quote must not end the SQL text and the percent sign must not act as a wildcard, which
    // would list rows. No row contains these two characters together, so the list is empty.
    QTest::keyClicks(f.Edit1, QStringLiteral("'%"));
    EXPECT_EQ(f.ADOQuery2->rowCount(), 0);
    // a unit double-click narrows the list to that unit
    QTest::keyClick(f.Edit1, Qt::Key_Backspace);
    QTest::keyClick(f.Edit1, Qt::Key_Backspace);
    const int row = rowOf(*f.ADOQuery1, QStringLiteral("单位简称"), QStringLiteral("华东建设"));
    const QRect rect = f.DBGridEh1->visualRect(f.DBGridEh1->model()->index(row, 0));
    QTest::mouseClick(f.DBGridEh1->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(f.DBGridEh1->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(f.PanelLeftCaption->text(), QStringLiteral("【华东建设】的设备清单"));
    EXPECT_EQ(f.PanelLeftCaption->toolTip(), QStringLiteral("华东建设有限公司"));
    // Only E1 is held by 华东建设.
    EXPECT_EQ(f.ADOQuery2->rowCount(), 1);
}

// Opens the split window from the context menu and checks that the list behind it is refreshed
// without losing its place.
TEST_F(MovementWindowTest, SplitFromTheMovementWindowKeepsTheRow) {
    ctx.ScopeWarehouseCode = QStringLiteral("2");
    ctx.ScopeLesseeCode = ctx.ScopeRepairCode = ctx.ScopeScrapCode = QString();
    TInAndOutForm f(ctx, WindowRequest{5, {}});
    f.show();
    // "拆分设备..." is offered for rows whose holder lies within one of the user's scopes
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("E1"));
    // The handler that runs before the menu opens is called directly. It sets the menu for the
    // current row, so it has to run again after another row is clicked.
    f.PopupLeftOpening();
    EXPECT_FALSE(f.MenuSplit->isEnabled());
    clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("W1"));
    f.PopupLeftOpening();
    ASSERT_TRUE(f.MenuSplit->isEnabled());
    // Stands in for the user: confirms the proposed split unchanged and hands back the result the
    // window set itself.
    const ModalRunner previous = setModalRunner([](QDialog* d) {
        auto* split = dynamic_cast<TOneToTwoForm*>(d);
        if (!split) return int(QDialog::Rejected);
        QTest::mouseClick(split->BtnOk, Qt::LeftButton);
        return split->result();
    });
    f.MenuSplit->trigger();
    setModalRunner(previous);
    EXPECT_EQ(column(QStringLiteral("W1-1"), QStringLiteral("所在单位")), QStringLiteral("北区仓库"));
    // The standard price of 10 is halved between W1 and the new W1-1.
    EXPECT_EQ(column(QStringLiteral("W1"), QStringLiteral("标准租价")), QStringLiteral("5"));
    // the list was re-run and stays on the split row
    EXPECT_EQ(f.ADOQuery2->asString(QStringLiteral("设备编码")), QStringLiteral("W1"));
    EXPECT_GE(rowOf(*f.ADOQuery2, QStringLiteral("设备编码"), QStringLiteral("W1-1")), 0);
}

// Moves both rows without a holder to a lessee, which also sets their start date.
TEST_F(MovementWindowTest, PurchaseTakesSelectedRowsToALessee) {
    TNewInForm f(ctx);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("购置入库"));
    EXPECT_EQ(f.ADOQuery1->rowCount(), 2);
    clickRow(f.DBGridEh1, QStringLiteral("设备编码"), QStringLiteral("N2"));
    clickRow(f.DBGridEh1, QStringLiteral("设备编码"), QStringLiteral("N1"), Qt::ControlModifier);
    // N2 is clicked twice on purpose. The first plain click left it unmarked, so this one marks it
    // instead of removing it, and the prompt shows N2 with a count of 2.
    clickRow(f.DBGridEh1, QStringLiteral("设备编码"), QStringLiteral("N2"), Qt::ControlModifier);
    clickRow(f.DBGridEh2, QStringLiteral("单位简称"), QStringLiteral("北区仓库"));
    // A warehouse needs no start date, so box and date field are off; choosing a lessee turns both
    // on.
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.DateTimePicker1->isEnabled());
    clickRow(f.DBGridEh2, QStringLiteral("单位简称"), QStringLiteral("华东建设"));
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.DateTimePicker1->isEnabled());
    prompter.answer(true);
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    // Unlike the movement window, this one shows no closing message, so the question is the only
    // text.
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_EQ(prompter.texts()[0],
              QStringLiteral("确认将所选设备（\"N2\"等 2条）转到\"华东建设\"吗?\r（并设置起租日期:") +
                  today() + QStringLiteral("）"));
    for (const char* code : {"N1", "N2"}) {
        EXPECT_EQ(holderOf(QString::fromUtf8(code)), QStringLiteral("华东建设"));
        EXPECT_EQ(column(QString::fromUtf8(code), QStringLiteral("起租日期")), today());
    }
    // The rows now have a holder and drop out of the purchase list.
    EXPECT_EQ(f.ADOQuery1->rowCount(), 0);
    EXPECT_EQ(f.ADOQuery3->asString(QStringLiteral("设备编码")), QStringLiteral("N2"));
    EXPECT_EQ(
        count(QStringLiteral("select count(*) from 记录表%1 where 事件类型='购置入库'").arg(thisYear())), 2);
}

// With only the warehouse scope set, a lessee as target must lock the execute panel and show the
// no-right label in place of the link.
TEST_F(MovementWindowTest, PurchaseOutsideTheScopeIsBlocked) {
    ctx.ScopeWarehouseCode = QStringLiteral("2");
    ctx.ScopeLesseeCode = QString();
    TNewInForm f(ctx);
    f.show();
    // the warehouse category is found, not the root
    EXPECT_EQ(f.TreeView2->selectedNode()->rec.ClassId, 2);
    EXPECT_TRUE(f.PanelOk->isEnabled());
    // Widens the unit list to the whole tree; under category 2 the lessee would not be there to
    // click.
    doubleClickNode(f.TreeView2, 1);
    clickRow(f.DBGridEh2, QStringLiteral("单位简称"), QStringLiteral("华东建设"));
    EXPECT_FALSE(f.PanelOk->isEnabled());
    EXPECT_FALSE(f.LabelNoRight->isHidden());
    EXPECT_TRUE(f.LabelLink->isHidden());
}

// Splits one row with edited fields, then tries the same split again and must be refused.
TEST_F(MovementWindowTest, SplitWindowWritesTheTypedLines) {
    addEquipment(QStringLiteral("A001"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"),
                 QStringLiteral("25"));
    // The window takes the row to split from this dataset, so it is narrowed to A001.
    Dataset list(db.conn());
    list.setSql(SourceEquipmentSql() + QStringLiteral(" Where (设备资料表.设备编码='A001')"));
    list.open();
    {
        TOneToTwoForm f(ctx, list);
        f.show();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("设备分拆"));
        EXPECT_EQ(f.Lines[0].name->text(), QStringLiteral("发电机-拆1"));
        EXPECT_EQ(f.Lines[1].code->text(), QStringLiteral("A001-1"));
        // Half of 25. The first line stands for the existing row and keeps its code, which is why
        // that field is locked; the second is the new row.
        EXPECT_EQ(f.Lines[1].standardPrice->text(), QStringLiteral("12.5"));
        EXPECT_FALSE(f.Lines[0].code->isEnabled());
        // the user changes line 2's name and line 1's unit
        f.Lines[1].name->selectAll();
        typeChinese(f.Lines[1].name, QStringLiteral("发电机B"));
        f.Lines[0].unit->lineEdit()->selectAll();
        typeChinese(f.Lines[0].unit->lineEdit(), QStringLiteral("套"));
        QTest::mouseClick(f.BtnOk, Qt::LeftButton);
        EXPECT_TRUE(f.SplitDone);
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    EXPECT_EQ(column(QStringLiteral("A001-1"), QStringLiteral("设备名称")), QStringLiteral("发电机B"));
    EXPECT_EQ(column(QStringLiteral("A001"), QStringLiteral("计量单位")), QStringLiteral("套"));
    // The unit typed into the first line must not spread to the second.
    EXPECT_EQ(column(QStringLiteral("A001-1"), QStringLiteral("计量单位")), QStringLiteral("台"));
    EXPECT_EQ(column(QStringLiteral("A001-1"), QStringLiteral("所在单位")), QStringLiteral("华东建设"));
    // The dataset still holds the values from before the split, so it is read again before the
    // second window uses it.
    list.requery();
    TOneToTwoForm again(ctx, list);
    again.show();
    QTest::mouseClick(again.BtnOk, Qt::LeftButton);
    // A001-1 is proposed again but now exists, so nothing is written and the window isn't
    // accepted.
    EXPECT_EQ(prompter.last(), QStringLiteral("分拆后的编码(A001-1)重复！"));
    EXPECT_FALSE(again.SplitDone);
    EXPECT_NE(again.result(), QDialog::Accepted);
}

} // namespace
