// The ledger window in both modes, driven by clicks and keys on saved entries.
#include "accounting/TZulinPGLForm.h"
#include "RentWindowFixture.h"
#include "accounting/LedgerEntries.h"
#include "accounting/RentWindowParts.h"
#include "core/AppContext.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "gridtools/SpreadsheetExport.h"
#include "masterdata/CategoryTreeView.h"
#include "printing/MvrPreviewForm.h"
#include "printing/SystemPrinter.h"
#include "support/ChoicePrompter.h"
#include "support/Keys.h"
#include "support/TestDb.h"
#include "support/WindowReading.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>

using namespace zeph;

namespace {

using test::ChoicePrompter;

// Each case runs on the month read whole and read as a window (two rows at a time).
class LedgerFormTest : public ::testing::TestWithParam<bool> {
protected:
    // Engaged by the constructor for the windowed run only, so the other run keeps the normal
    // threshold. Being declared before the database and the context, it is destroyed after them.
    std::optional<test::WindowThreshold> windowed;
    // The windowed run starts with two rows. The other run passes the current setting back in, so
    // nothing changes for it.
    test::WindowFirstRows firstRows{GetParam() ? 2 : Dataset::windowFirstRows()};
    test::TestDb db;
    AppContext ctx;
    ChoicePrompter prompter;
    // One table holds a whole year, so the March, April and December entries share it. Queries
    // that mean one month must also filter on 日期.
    const QString table = LedgerTableName(2012);

    // Builds fresh data for each case before a window exists. The lessee tree must be in place
    // before category 5 is hung beneath node 1 and before the login is scoped to the lessees.
    LedgerFormTest() {
        if (GetParam()) windowed.emplace(3);
        PrepareConnection(ctx.connection());
        Connection& c = db.conn();
        test::AddLesseeTree(c);
        // A second category beside the user's own one. 乙公司 is filed under it, which makes B-1 the
        // single April entry reached through node 5.
        c.execute(
            "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (5,1,'外地客户','-1-5-',2)");
        c.execute("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values "
                  "('乙公司','租赁单位','含停租日',5)");
        // Equipment without a ledger entry. Its name and its price of 20 differ from the 挖掘机 at 10
        // used by the saved entries, so values filled in from it can be told apart.
        c.execute("insert into 设备资料表 (设备编码,分类编号,设备名称,规格型号,名称简码,标准租价,所在单位) "
                  "values ('N-9',3,'压路机','YL10','YLJ',20,'总库')");
        CreateLedgerTable(c, table);
        // Four April entries, three for 甲公司 and one for 乙公司. With the March one they make the 5
        // rows that later counts rely on.
        add("2012-04", "A-1", "甲公司", "2012-04-01", "2012-04-30");
        add("2012-04", "A-2", "甲公司", "2012-04-05", "2012-04-30");
        add("2012-04", "A-3", "甲公司", "2012-04-10", "2012-04-30");
        add("2012-04", "B-1", "乙公司", "2012-04-01", "2012-04-30");
        // Repeats code A-1 in another month, so a query by 设备编码 alone matches two rows for A-1 but
        // one for A-2.
        add("2012-03", "A-1", "甲公司", "2012-03-01", "2012-04-01");
        // The month list is read from this table, not from the ledger rows, so a month needs a row
        // here to be offered.
        c.execute("insert into 历史月份表 (历史月份) values ('2012-03')");
        c.execute("insert into 历史月份表 (历史月份) values ('2012-04')");
        test::LogInAdminOverLessees(ctx);
    }
    // Writes an unaudited entry at price 10 and leaves days and rent unset, so any figures found
    // later were computed by the code under test. The fixed 生成时间 lets a case see whether an entry
    // was stamped again.
    void add(const char* month, const char* code, const char* unit, const char* start,
             const char* accounting) {
        db.conn().execute(
            "insert into " + table +
                " (日期,设备编码,设备名称,所在单位,单位类型,本期租价,起租日期,核算日期,租金计算,"
                "生成时间,调整标志) values (:m,:c,'挖掘机',:u,'租赁单位',10,:s,:a,'不含停租日',"
                "'2012-05-01 08:00:00',0)",
            {{"m", month}, {"c", code}, {"u", unit}, {"s", start}, {"a", accounting}});
    }
    // Waits until the window is exposed, because the cases send it real mouse and key events.
    // EXPECT is used since ASSERT cannot return from a function with a result. The caller owns the
    // form, which therefore goes before the fixture's context and database.
    std::unique_ptr<TZulinPGLForm> open(bool query = false) {
        auto f = std::make_unique<TZulinPGLForm>(ctx, query, WindowRequest{1, {}});
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        return f;
    }
    // Reads through the database connection instead of the form's dataset, so a value still being
    // edited does not pass for a saved one.
    Value cell(const QString& sql) { return db.conn().scalar(sql); }
    // The point is in viewport coordinates, so clicks must be sent to the grid's viewport and not
    // to the grid.
    static QPoint at(DataGrid* g, int row, int col) {
        return g->visualRect(g->model()->index(row, col)).center();
    }
    // Searches by code so that cases need not know the sort order. Gives -1 when the code is not
    // in the current selection.
    static int rowOf(TZulinPGLForm& f, const QString& code) {
        Dataset& ds = *f.ADOQuery2;
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.valueAt(r, ds.fieldIndex("设备编码")).toString() == code) return r;
        return -1;
    }
    // The code must be among the shown entries: a row of -1 gives an invalid index that has no
    // cell to click. With Ctrl held, successive clicks build up a selection and the last one
    // clicked becomes the current entry.
    static void click(TZulinPGLForm& f, const QString& code, int col = 0, Qt::KeyboardModifiers m = {}) {
        QTest::mouseClick(f.DBGridEh2->viewport(), Qt::LeftButton, m, at(f.DBGridEh2, rowOf(f, code), col));
    }
    // A failed ASSERT here leaves only this helper; the calling case carries on and fails at its
    // next check.
    static void dblClickNode(TZulinPGLForm& f, int id) {
        CategoryNode* n = f.TreeView1->findNode(id);
        ASSERT_TRUE(n);
        const QPoint p = f.TreeView1->visualItemRect(n).center();
        QTest::mouseClick(f.TreeView1->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(f.TreeView1->viewport(), Qt::LeftButton, {}, p);
    }
    // Limited to April because A-1 also exists in March. A null mark comes back as an empty
    // string.
    QString auditOf(const QString& code) {
        return cell("select 审核日期 from " + table + " where 日期='2012-04' and 设备编码='" + code + "'")
            .toString();
    }
};

} // namespace

TEST_P(LedgerFormTest, QueryModeIsReadOnlyWithoutTheNoticeEvenOutsideTheScope) {
    auto f = open(true);
    EXPECT_EQ(f->windowTitle(), "账目查询");
    EXPECT_FALSE(f->isMaximized());
    EXPECT_EQ(f->ComboBox1->count(), 2);
    // The list runs from the newest month down and the window opens on its first item.
    EXPECT_EQ(f->Month(), "2012-04");
    EXPECT_EQ(f->TableName(), table);
    // Proves that the lowered threshold took effect; without this check the windowed run could
    // quietly repeat the whole-month one.
    EXPECT_EQ(f->ADOQuery2->windowed(), GetParam());
    // Three of April's four entries, as B-1 belongs to the other category. The count is the full
    // one even when only two rows are read at first.
    EXPECT_EQ(f->ADOQuery2->rowCount(), 3);
    EXPECT_EQ(f->LabelHeader->text(), "2012-04租金明细【租赁客户】");
    EXPECT_EQ(f->TreeView1->findNode(2)->text(0), "租赁客户(1_3)");
    dblClickNode(*f, 5); // a lessee category outside the user's scope
    EXPECT_EQ(f->ADOQuery2->rowCount(), 1);
    EXPECT_FALSE(f->RightsAllowed());
    EXPECT_TRUE(f->PanelRightTS->isHidden());
    dblClickNode(*f, 2);
    // Back inside the scope the rights are allowed but still not effective, because query mode
    // withholds them. The notice panel stays hidden in both situations.
    EXPECT_TRUE(f->RightsAllowed());
    EXPECT_FALSE(f->RightsEffective());
    EXPECT_TRUE(f->PanelRightTS->isHidden());
    for (QToolButton* b : {f->ToolAppend, f->ToolEdit, f->ToolDelete, f->ToolButtonSH, f->ToolButtonFanSH00})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(f->NAdjust->isEnabled());
    // Tries to get past the disabled buttons by typing into a cell and triggering the action
    // directly. Neither may start an edit or add a row.
    click(*f, "A-1", f->DBGridEh2->columnByField("损赔说明"));
    QTest::keyClicks(f->DBGridEh2, "x");
    QTest::keyClick(f->DBGridEh2, Qt::Key_Return);
    f->NAdjust->trigger();
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
    EXPECT_TRUE(cell("select 损赔说明 from " + table + " where 设备编码='A-1' and 日期='2012-04'").isNull());
    // Counts every month of the year's table: four April entries and one from March.
    EXPECT_EQ(cell("select count(*) from " + table).toInt(), 5);

    // The month list by keyboard: the earlier month and its entries.
    f->ComboBox1->setFocus();
    QTest::keyClick(f->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(f->Month(), "2012-03");
    EXPECT_EQ(f->ADOQuery2->rowCount(), 1);
    EXPECT_EQ(f->LabelHeader->text(), "2012-03租金明细【租赁客户】");
}

TEST_P(LedgerFormTest, MonthsFallBackToTheCurrentMonthAndAMissingTableIsSaidPlainly) {
    db.conn().execute("delete from 历史月份表");
    {
        // The inner block closes this window before the month table is changed for the second one.
        auto f = open();
        EXPECT_EQ(f->ComboBox1->count(), 1);
        EXPECT_EQ(f->Month(), QDate::currentDate().toString("yyyy-MM"));
    }
    db.conn().execute("insert into 历史月份表 (历史月份) values ('2009-06')");
    // Drops whatever the first window may have said, so that the first text below comes from the
    // second.
    prompter.clear();
    auto f = open();
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_EQ(prompter.texts().first(), "2009-06月的账目表\"租金表2009\"不存在，没有可显示的账目。");
    EXPECT_EQ(f->DBGridEh2->model()->rowCount(), 0);
    // Adding must not create the missing year table as a side effect.
    QTest::mouseClick(f->ToolAppend, Qt::LeftButton);
    EXPECT_FALSE(LedgerTableExists(db.conn(), "租金表2009"));
}

TEST_P(LedgerFormTest, DeletesTheUnauditedOfThreeSelectedAndRefusesAnAuditedCurrentEntry) {
    // A-2 has no March entry, so this marks exactly one row.
    db.conn().execute("update " + table + " set 审核日期='ADMIN 2012-05-02' where 设备编码='A-2'");
    auto f = open();
    ASSERT_TRUE(f->ToolDelete->isEnabled());
    // The audited entry current: warning, nothing deleted.
    for (const char* code : {"A-1", "A-3", "A-2"})
        click(*f, code, 0, Qt::ControlModifier);
    ASSERT_EQ(f->DBGridEh2->selectedBookmarks().size(), 3u);
    prompter.clear();
    QTest::mouseClick(f->ToolDelete, Qt::LeftButton);
    // The current entry is checked before the question is asked, so the warning is the only text
    // even though two selected entries could be deleted.
    EXPECT_EQ(prompter.texts(), QStringList{"该记录已经审核，不能删除！"});
    EXPECT_EQ(cell("select count(*) from " + table + " where 日期='2012-04'").toInt(), 4);

    // An unaudited entry current: the two unaudited ones go, the audited one stays.
    f->DBGridEh2->clearRowSelection();
    // The same three entries in another order: A-1 is clicked last and so becomes the current one.
    for (const char* code : {"A-2", "A-3", "A-1"})
        click(*f, code, 0, Qt::ControlModifier);
    prompter.clear();
    QTest::mouseClick(f->ToolDelete, Qt::LeftButton);
    // The question names the current entry and counts the whole selection, audited entry included.
    // Of these 3, A-1 and A-3 are deleted and A-2 remains.
    EXPECT_EQ(prompter.texts(), QStringList{"确认将所选择的记录（A-1等 3条）删除吗?"});
    EXPECT_EQ(f->ADOQuery2->rowCount(), 1);
    EXPECT_EQ(f->ADOQuery2->asString("设备编码"), "A-2");
    EXPECT_TRUE(f->DBGridEh2->selectedBookmarks().empty());

    // Audited entries are painted green.
    CellStyle style;
    // Calls the paint handler directly and reads back the colour it chose. Row 0 is the audited
    // A-2, the only entry left.
    f->DBGridEh2->onDrawColumnCell(*f->DBGridEh2, 0, 0, style);
    EXPECT_EQ(style.text, QColor(0, 128, 0));
}

TEST_P(LedgerFormTest, AuditAndItsUndoThroughTheButtons) {
    auto f = open();
    click(*f, "A-2");
    prompter.clear();
    QTest::mouseClick(f->ToolButtonSH, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{"确认将\"A-2\"审核通过吗?"});
    // The mark is the user name, a blank and the day of the audit.
    const QString mark = "ADMIN " + QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(auditOf("A-2"), mark);
    // The reload after the audit must leave the same entry current, or the next command would act
    // on another one.
    EXPECT_EQ(f->ADOQuery2->asString("设备编码"), "A-2");
    EXPECT_EQ(f->ADOQuery2->asString("审核日期"), mark);
    // Auditing keeps the generation time, whereas saving an edit renews it.
    EXPECT_EQ(cell("select 生成时间 from " + table + " where 设备编码='A-2'").toString(),
              "2012-05-01 08:00:00");
    // From 5 to 30 April without the stop day is 30 - 5 = 25 days. The entry was inserted without
    // a day count.
    EXPECT_EQ(cell("select 本期天数 from " + table + " where 设备编码='A-2'").toInt(), 25);

    // An audited entry cannot be edited.
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    // 修改 opens no editor on an audited entry: the refusal comes with the first key typed
    EXPECT_EQ(f->DBGridEh2->indexWidget(f->DBGridEh2->currentIndex()), nullptr);
    // Cleared after the click on 修改, so the refusal can only come from the typing that follows.
    prompter.clear();
    click(*f, "A-2", f->DBGridEh2->columnByField("损赔说明"));
    QTest::keyClicks(f->DBGridEh2, "x");
    QTest::keyClick(f->DBGridEh2, Qt::Key_Tab); // no editor took the key
    EXPECT_TRUE(prompter.texts().contains("已经审核通过，禁止修改！"))
        << prompter.texts().join("|").toStdString();
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
    // The button is a toggle left down by the earlier click; this one releases it.
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    EXPECT_FALSE(f->ToolEdit->isChecked());

    // Undo through the drop-down's "反审核": the entry is plain again, then editable.
    ASSERT_TRUE(f->NFanSH->isEnabled());
    prompter.clear();
    f->NFanSH->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{"确认将\"A-2\"取消审核吗?"});
    EXPECT_TRUE(auditOf("A-2").isEmpty());
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    // Pressing 修改 on a plain entry opens an editor at once. Escape closes it so that the next
    // click can choose the column.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    click(*f, "A-2", f->DBGridEh2->columnByField("损赔说明"));
    QTest::keyClicks(f->DBGridEh2, "x");
    // Tab moves the typed text from the editor into the dataset; the save button then writes it to
    // the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(cell("select 损赔说明 from " + table + " where 设备编码='A-2' and 日期='2012-04'").toString(),
              "x");

    // Without the audit right the two stay disabled.
    ctx.CurrentRights[15] = u'0';
    // The changed rights are taken up when a node is chosen, so the double-click has to follow the
    // assignment.
    dblClickNode(*f, 2);
    EXPECT_FALSE(f->ToolButtonSH->isEnabled());
    // Edit mode would disable both buttons. Deletion being available shows that the missing right
    // alone holds back the audit.
    EXPECT_TRUE(f->ToolDelete->isEnabled());
}

TEST_P(LedgerFormTest, EditingTheStopDateRecomputesOnLeavingTheColumnAndOnSaving) {
    // a stop-rent entry: billed up to its stop date
    db.conn().execute("update " + table + " set 停租日期='2012-04-30',核算日期=null where 设备编码='A-1'");
    auto f = open();
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    // Deleting and auditing are blocked while 修改 is down.
    EXPECT_FALSE(f->ToolDelete->isEnabled());
    EXPECT_FALSE(f->ToolButtonSH->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    const int stop = f->DBGridEh2->columnByField("停租日期");
    click(*f, "A-1", stop);
    QTest::keyClick(f->DBGridEh2, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor);
    // the date editor shows the stored 2012-04-30: the day stepped down to the 11th
    QTest::keyClick(editor, Qt::Key_End);
    // The End key put the cursor in the day part, so each step is one day: 30 - 19 = 11.
    for (int i = 0; i < 19; ++i)
        QTest::keyClick(editor, Qt::Key_Down);
    // Leaving the column triggers the recalculation, before anything is saved; the dataset is
    // still in the Edit state.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Edit);
    // From 1 to 11 April without the stop day is 10 days, and 10 days at price 10 give a rent of
    // 100.
    EXPECT_EQ(f->ADOQuery2->asInteger("本期天数"), 10);
    EXPECT_EQ(f->ADOQuery2->asMoney("本期租金"), Money::fromInt(100));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
    const QString where = " where 设备编码='A-1' and 日期='2012-04'";
    EXPECT_EQ(cell("select 停租日期 from " + table + where).toDate(), QDate(2012, 4, 11));
    EXPECT_EQ(cell("select 本期总额 from " + table + where).toMoney(), Money::fromInt(100));
    EXPECT_NE(cell("select 生成时间 from " + table + where).toString(), "2012-05-01 08:00:00");
    EXPECT_TRUE(f->ToolDelete->isEnabled() == false); // "修改" still down

    // A price whose rent leaves the money range: the warning, and the edit stays for the user.
    const int price = f->DBGridEh2->columnByField("本期租价");
    click(*f, "A-1", price);
    QTest::keyClick(f->DBGridEh2, '1');
    QTest::keyClicks(QApplication::focusWidget(), "00000000000"); // 10^11, the largest price
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The texts from typing and leaving the cell are dropped, so the warning checked below comes
    // from saving.
    prompter.clear();
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_TRUE(prompter.texts().last().startsWith("租金计算错误："))
        << prompter.texts().last().toStdString();
    // The failed calculation stops the save and keeps the typed price in the dataset. Cancelling
    // then discards it, and the table still holds 10.
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Edit);
    EXPECT_EQ(f->ADOQuery2->asMoney("本期租价"), *Money::parse("100000000000"));
    QTest::mouseClick(f->ToolButtonCancel, Qt::LeftButton);
    EXPECT_EQ(cell("select 本期租价 from " + table + where).toMoney(), Money::fromInt(10));
}

TEST_P(LedgerFormTest, AnAddedEntryNeedsEquipmentWhichThePickerFillsIn) {
    // Stands in for the picker dialog and answers at once, so no modal window blocks the case.
    ctx.windows().setEquipmentPicker([](AppContext&, QWidget*) { return QString("N-9"); });
    auto f = open();
    // the unit grid's lessee becomes the entry's
    QTest::mouseClick(f->DBGridEh1->viewport(), Qt::LeftButton, {}, at(f->DBGridEh1, 0, 0));
    QTest::mouseDClick(f->DBGridEh1->viewport(), Qt::LeftButton, {}, at(f->DBGridEh1, 0, 0));
    EXPECT_EQ(f->LabelHeader->text(), "2012-04租金明细【甲公司】");
    QTest::mouseClick(f->ToolAppend, Qt::LeftButton);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Insert);
    // Both gaps are reported, but only the empty equipment code blocks saving: further down the
    // entry is saved with no start date.
    EXPECT_EQ(f->getErrorSBmessage(), "设备编码空；没起租日期；");
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Insert);
    EXPECT_EQ(cell("select count(*) from " + table).toInt(), 5);

    // The code cell's editor, opened again: its ellipsis button picks the equipment.
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      at(f->DBGridEh2, f->ADOQuery2->recNo(), f->DBGridEh2->columnByField("设备编码")));
    QTest::keyClick(f->DBGridEh2, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    ASSERT_FALSE(editor->actions().isEmpty());
    editor->actions().first()->trigger();
    EXPECT_EQ(f->ADOQuery2->asString("设备名称"), "压路机");
    EXPECT_EQ(f->ADOQuery2->asString("名称简码"), "YLJ");
    EXPECT_EQ(f->ADOQuery2->asMoney("本期租价"), Money::fromInt(20));
    // The open editor must show the picked code too, since Tab commits the editor's text and an
    // old empty text would overwrite the choice.
    EXPECT_EQ(editor->text(), "N-9");
    QTest::keyClick(editor, Qt::Key_Tab);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
    const QString where = " where 设备编码='N-9'";
    EXPECT_EQ(cell("select 日期 from " + table + where).toString(), "2012-04");
    EXPECT_EQ(cell("select 所在单位 from " + table + where).toString(), "甲公司");
    EXPECT_EQ(cell("select 租金计算 from " + table + where).toString(), "不含停租日");
    EXPECT_EQ(cell("select 账目生成 from " + table + where).toString(), "ADMIN");
    // Without a start date there is no period to bill, so the day count is 0.
    EXPECT_EQ(cell("select 本期天数 from " + table + where).toInt(), 0);
    EXPECT_FALSE(cell("select 生成时间 from " + table + where).toString().isEmpty());
}

TEST_P(LedgerFormTest, AdjustmentOfDecemberEntriesOpensTheNextYearsMonth) {
    add("2012-12", "A-1", "甲公司", "2012-12-01", "2012-12-31");
    add("2012-12", "A-2", "甲公司", "2012-12-01", "2012-12-31");
    // As text, "2012-1x" sorts after "2012-12", so it heads the newest-first list and the window
    // opens on it.
    add("2012-1x", "X-1", "甲公司", "2012-12-01", "2012-12-31");
    db.conn().execute("insert into 历史月份表 (历史月份) values ('2012-12')");
    db.conn().execute("insert into 历史月份表 (历史月份) values ('2012-1x')");
    auto f = open();
    // A month that is no month fails before the question, and nothing is written.
    ASSERT_EQ(f->Month(), "2012-1x");
    click(*f, "X-1");
    prompter.clear();
    f->NAdjust->trigger();
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.texts().first().startsWith("生成调整账目出错："))
        << prompter.texts().first().toStdString();
    // The year table for the adjustment must not be created before the month has proved valid.
    EXPECT_FALSE(LedgerTableExists(db.conn(), "租金表2013"));

    f->ComboBox1->setFocus();
    QTest::keyClick(f->ComboBox1, Qt::Key_Down);
    ASSERT_EQ(f->Month(), "2012-12");
    for (const char* code : {"A-2", "A-1"})
        click(*f, code, 0, Qt::ControlModifier);
    prompter.clear();
    f->NAdjust->trigger();
    // The month after 2012-12 is 2013-01, so the entries go to 租金表2013, which did not exist until
    // now. A-1 was clicked last and is therefore the one named.
    EXPECT_EQ(prompter.texts(), (QStringList{"确认将所选择的记录（A-1等 2条）生成本月(2013-01)的调整账吗?",
                                             "生成调整账目（2条）完毕！"}));
    // The new month joins the top of the list while the window stays on the month being worked on.
    EXPECT_EQ(f->ComboBox1->itemText(0), "2013-01");
    EXPECT_EQ(f->Month(), "2012-12");
    EXPECT_EQ(cell("select count(*) from 租金表2013 where 调整标志=1 and 本期天数=0").toInt(), 2);
    // Two entries were adjusted, yet their month is registered once.
    EXPECT_EQ(cell("select count(*) from 历史月份表 where 历史月份='2013-01'").toInt(), 1);

    QTest::keyClick(f->ComboBox1, Qt::Key_Home);
    EXPECT_EQ(f->Month(), "2013-01");
    EXPECT_EQ(f->ADOQuery2->rowCount(), 2);
}

TEST_P(LedgerFormTest, ExportNamesTheFileByMonthAndSelectionAndStopsAtThePageWidth) {
    auto f = open(true);
    // The column limit: visible columns from the left at their width less 1, hidden ones keeping
    // their place; none or only the first fitting means every column.
    DataGrid* g = f->DBGridEh2;
    for (int i = 0; i < g->columnCount(); ++i)
        g->setColumnWidthValue(i, 101);
    g->setColumnVisible(1, false);
    // Each visible column counts 101 - 1 = 100 and column 1 is hidden. Width 200 holds columns 0
    // and 2, giving 2; 399 still holds only three, giving 3; 400 holds four, giving 4. Below 200
    // at most column 0 fits, giving 0.
    const std::vector<std::pair<int, int>> cases{{50, 0}, {100, 0}, {199, 0}, {200, 2}, {399, 3}, {400, 4}};
    for (const auto& [width, limit] : cases)
        EXPECT_EQ(ExportColumnLimit(*g, width), limit) << width;
    EXPECT_EQ(ExportColumnLimit(*g, 100000), g->columnCount() - 1);

    QString proposed;
    const QString target = db.dir() + "ledger.xls";
    // The replaced chooser records the proposed name and returns a path in the test directory. The
    // earlier chooser is put back after the export, because the setting outlives this case.
    const ExportFileChooser previous =
        setExportFileChooser([&](QWidget*, const QString&, const QString& name) {
            proposed = name;
            return target;
        });
    prompter.clear();
    f->NExport->trigger();
    setExportFileChooser(previous);
    EXPECT_EQ(proposed, "2012-04期租金表（租赁客户）.xls");
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(prompter.texts(), QStringList{"导出完毕！"});
}

TEST_P(LedgerFormTest, ReportItemsTitleTheReportByMonthAndSelection) {
    SystemPrinter& sp = SystemPrinter::instance();
    sp.SetSystemPrintersVisible(false);
    sp.SelectPrinter(0);
    const QString pdf = db.dir() + "ledger.pdf";
    sp.SetPdfOutputPath(pdf);
    auto f = open(true);

    QString docTitle;
    // Catches the preview dialog instead of showing it, notes its document title and returns as if
    // it had been closed. The runner is reset before printing so that it does not affect later
    // dialogs.
    setModalRunner([&](QDialog* d) {
        if (auto* preview = qobject_cast<TmvrPreviewForm*>(d)) docTitle = preview->Options.DocTitle;
        return int(QDialog::Rejected);
    });
    f->NPreview->trigger();
    setModalRunner({});
    EXPECT_EQ(docTitle, "账目查询租金明细表");

    prompter.clear();
    f->NPrint->trigger();
    // The printer object is shared by the whole process, so the output path is cleared once the
    // file is written.
    sp.SetPdfOutputPath({});
    EXPECT_EQ(prompter.texts().value(0), "确认开始打印吗？");
    QProcess p;
    // Needs the pdftotext program on the path; without it the text is empty and the checks below
    // fail.
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(60000);
    // pdftotext puts blanks between Chinese characters of one text run
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).remove(' ');
    EXPECT_TRUE(text.contains("2012-04期租金明细表（租赁客户）")) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains("A-3")) << text.left(300).toStdString();
}

// Runs every case twice and puts the reading mode in its name, so a failure shows which mode
// broke.
INSTANTIATE_TEST_SUITE_P(Reading, LedgerFormTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Windowed" : "Whole";
                         });
