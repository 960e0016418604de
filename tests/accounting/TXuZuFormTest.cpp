// The rent accounting window driven by clicks and keys on saved rows.
#include "accounting/TXuZuForm.h"
#include "RentWindowFixture.h"
#include "accounting/LedgerEntries.h"
#include "accounting/Renewal.h"
#include "core/AppContext.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DateBox.h"
#include "gridtools/Modal.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/SpreadsheetExport.h"
#include "masterdata/CategoryTreeView.h"
#include "printing/MvrPreviewForm.h"
#include "printing/SystemPrinter.h"
#include "support/ChoicePrompter.h"
#include "support/TestDb.h"
#include "support/WindowReading.h"
#include "support/Zephctl.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

using namespace zeph;

namespace {

using test::ChoicePrompter;

// Each case runs on the list read whole and read as a window (two rows at a time).
class XuZuFormTest : public ::testing::TestWithParam<bool> {
protected:
    std::optional<test::WindowThreshold> windowed;
    test::WindowFirstRows firstRows{GetParam() ? 2 : Dataset::windowFirstRows()};
    test::TestDb db;
    AppContext ctx;
    ChoicePrompter prompter;
    const QDate today = QDate::currentDate();

    XuZuFormTest() {
        if (GetParam()) windowed.emplace(3);
        PrepareConnection(ctx.connection());
        Connection& c = db.conn();
        c.execute("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)");
        c.execute(
            "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (2,1,'租赁客户','-1-2-',1)");
        c.execute(
            "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (3,2,'华东','-1-2-3-',2)");
        c.execute(
            "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (4,1,'仓库','-1-4-',2)");
        c.execute("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values "
                  "('甲公司','租赁单位','不含停租日',3)");
        c.execute(
            "insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values ('总库','内部仓库','',4)");
        add("A-1", "甲公司", today.addDays(-10));
        add("A-2", "甲公司", today.addDays(-20));
        add("A-3", "甲公司", QDate());
        add("W-1", "总库", QDate());
        test::LogInAdminOverLessees(ctx);
    }
    void add(const QString& code, const QString& holder, const QDate& start) {
        db.conn().execute("insert into 设备资料表 (设备编码,设备名称,所在单位,标准租价,本期租价,起租日期) "
                          "values (:c,'挖掘机',:u,10,10,:s)",
                          {{"c", code}, {"u", holder}, {"s", start.isValid() ? Value(start) : Value()}});
    }
    std::unique_ptr<TXuZuForm> open() {
        auto f = std::make_unique<TXuZuForm>(ctx);
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        return f;
    }
    Value cell(const QString& sql) { return db.conn().scalar(sql); }
    static QRect cellRect(DataGrid* g, int row, int col) {
        return g->visualRect(g->model()->index(row, col));
    }
    // Edit mode, its first editor closed again.
    static void pressEdit(TXuZuForm& f) {
        QTest::mouseClick(f.ToolEdit, Qt::LeftButton);
        ASSERT_TRUE(f.ToolEdit->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    // A block of cells from one cell to another by a click and a Shift+click, as a user picks it.
    static void pickBlock(TXuZuForm& f, const QString& fromCode, const QString& toCode, const QString& field,
                          const QString& toField = {}) {
        DataGrid* g = f.DBGridEh2;
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          cellRect(g, rowOf(f, fromCode), g->columnByField(field)).center());
        QTest::mouseClick(
            g->viewport(), Qt::LeftButton, Qt::ShiftModifier,
            cellRect(g, rowOf(f, toCode), g->columnByField(toField.isEmpty() ? field : toField)).center());
        QApplication::processEvents(); // the panel follows the release
    }
    // Replaces a line edit's text by keys.
    static void retype(QLineEdit* e, const QString& text) {
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        if (!text.isEmpty()) QTest::keyClicks(e, text);
    }
    static int rowOf(TXuZuForm& f, const QString& code) {
        Dataset& ds = *f.ADOQuery2;
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.valueAt(r, ds.fieldIndex("设备编码")).toString() == code) return r;
        return -1;
    }
};

} // namespace

TEST_P(XuZuFormTest, OpensOnTheUsersLesseeCategoryWithRights) {
    add("N-1", "", QDate());
    add("G-1", "无此单位", QDate());
    auto f = open();
    EXPECT_EQ(f->windowTitle(), "核算续租");
    EXPECT_EQ(f->SelectionName(), "租赁客户");
    EXPECT_EQ(f->ADOQuery2->windowed(), GetParam());
    EXPECT_EQ(f->ADOQuery2->rowCount(), 3);
    EXPECT_EQ(f->TreeView1->findNode(2)->text(0), "租赁客户(1_3)");
    EXPECT_TRUE(f->RightsAllowed());
    EXPECT_TRUE(f->PanelRightTS->isHidden());
    EXPECT_TRUE(f->ToolButtonCal->isEnabled());
    EXPECT_TRUE(f->ToolButtonXuZu->isEnabled());
    EXPECT_FALSE(f->ToolButton5->isEnabled());
    EXPECT_FALSE(f->ToolButton9->isEnabled());
    EXPECT_EQ(f->DBGridEh2->footerText(0), "3");

    // A row at a lessee without a start date: message label.
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, rowOf(*f, "A-3"), 0).center());
    EXPECT_EQ(f->LabelMessage->text(), "错误信息:设备在租赁单位，但没有起租日期，有待续租或返修回库；");

    // "全部" lists every equipment row, warehouses included.
    CategoryNode* all = f->TreeView1->findNode(1);
    QTest::mouseClick(f->TreeView1->viewport(), Qt::LeftButton, {},
                      f->TreeView1->visualItemRect(all).center());
    QTest::mouseDClick(f->TreeView1->viewport(), Qt::LeftButton, {},
                       f->TreeView1->visualItemRect(all).center());
    // "全部" lists every equipment row: warehouses, no holder, a holder matching no unit.
    EXPECT_EQ(f->ADOQuery2->rowCount(), 6);
    EXPECT_EQ(f->LabelEquipment->text(), "设备清单【全部】");
    // dates as YYYY-MM-DD
    EXPECT_EQ(f->DBGridEh2->cellText(rowOf(*f, "A-1"), 1), today.addDays(-10).toString("yyyy-MM-dd"));
}

TEST_P(XuZuFormTest, UserWithoutRightsSeesTheNoticeAndAReadOnlyGrid) {
    ctx.CurrentUser = "小王";
    ctx.ScopeLesseeCode = "4";
    ctx.ScopeLesseeName = "仓库";
    auto f = open();
    CategoryNode* lessees = f->TreeView1->findNode(2);
    ASSERT_TRUE(lessees);
    QTest::mouseClick(f->TreeView1->viewport(), Qt::LeftButton, {},
                      f->TreeView1->visualItemRect(lessees).center());
    QTest::mouseDClick(f->TreeView1->viewport(), Qt::LeftButton, {},
                       f->TreeView1->visualItemRect(lessees).center());
    EXPECT_FALSE(f->RightsAllowed());
    EXPECT_FALSE(f->PanelRightTS->isHidden());
    for (QToolButton* b : {f->ToolButtonCal, f->ToolButtonXuZu, f->ToolEdit})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(f->NSplit->isEnabled());
    EXPECT_TRUE(f->DBGridEh2->gridReadOnly());
    const int row = rowOf(*f, "A-1");
    const int col = f->DBGridEh2->columnByField("调整天数");
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, row, col).center());
    QTest::keyClicks(f->DBGridEh2, "5");
    QTest::keyClick(f->DBGridEh2, Qt::Key_Return);
    EXPECT_TRUE(cell("select 调整天数 from 设备资料表 where 设备编码='A-1'").isNull());
    EXPECT_EQ(f->StatusUser->text(), "操作员：小王");
}

TEST_P(XuZuFormTest, EditingASavedRowComputesOnSaveAndKeepsARefusedEdit) {
    auto f = open();
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    EXPECT_TRUE(f->ToolEdit->isChecked());
    EXPECT_FALSE(f->ToolButtonXuZu->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    const int row = rowOf(*f, "A-1");
    const int adj = f->DBGridEh2->columnByField("调整天数");
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, row, adj).center());
    QTest::keyClicks(f->DBGridEh2, "2");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(f->ToolButton5->isEnabled());
    QTest::mouseClick(f->ToolButton5, Qt::LeftButton);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
    // 10 days from the start to today plus 2 at 10 a day.
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='A-1'").toInt(), 10);
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='A-1'").toMoney(), Money::fromInt(120));

    // A price the rent cannot be computed with: the save is refused, shown, and the edit stays.
    const int price = f->DBGridEh2->columnByField("本期租价");
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, row, price).center());
    // the first key opens the cell's editor, the rest go into it
    QTest::keyClick(f->DBGridEh2, '9');
    QTest::keyClicks(QApplication::focusWidget(), "0000000000");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Edit) << prompter.texts().join("|").toStdString();
    prompter.clear();
    QTest::mouseClick(f->ToolButton5, Qt::LeftButton);
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_TRUE(prompter.texts().last().startsWith("保存失败:")) << prompter.texts().last().toStdString();
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Edit);
    EXPECT_EQ(cell("select 本期租价 from 设备资料表 where 设备编码='A-1'").toMoney(), Money::fromInt(10));

    // Closing now asks about the unsaved row; "不保存" gives it up.
    prompter.clear();
    prompter.choices = {SaveAnswer::Discard};
    QTest::mouseClick(f->ToolButton11, Qt::LeftButton);
    ASSERT_FALSE(prompter.texts().isEmpty());
    EXPECT_EQ(prompter.texts().first(), PendingEditQuestion());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(cell("select 本期租价 from 设备资料表 where 设备编码='A-1'").toMoney(), Money::fromInt(10));
}

TEST_P(XuZuFormTest, RenewalOfSelectedRowsComputesFirstAndRefusesASecondRun) {
    auto f = open();
    for (const char* code : {"A-2", "A-1"}) {
        const QRect r = cellRect(f->DBGridEh2, rowOf(*f, code), 0);
        QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, Qt::ControlModifier, r.center());
    }
    ASSERT_EQ(f->DBGridEh2->selectedBookmarks().size(), 2u);
    prompter.clear();
    prompter.setDefaultAnswer(true);
    QTest::mouseClick(f->ToolButtonXuZu, Qt::LeftButton);
    const QStringList texts = prompter.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("确认将所选(\"")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].endsWith("等2个)设备进行续租吗？"));
    EXPECT_EQ(texts[1], "续租处理完毕(2个设备生成租金账并续租)！");
    EXPECT_FALSE(f->NeedsComputing());
    const QString table = LedgerTableName(today.year());
    EXPECT_EQ(cell("select 本期天数 from " + table + " where 设备编码='A-2'").toInt(), 20);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='A-2'").toDate(), today);

    // Renewing the current row again at the same date stops at the third test.
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, rowOf(*f, "A-1"), 0).center());
    prompter.clear();
    QTest::mouseClick(f->ToolButtonXuZu, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{"\"A-1\"的起租日期比核算日期晚,请正确选择要续租的设备！"});
    EXPECT_EQ(cell("select count(*) from " + table).toInt(), 2);
}

TEST_P(XuZuFormTest, SplitRereadsTheListAndStaysOnTheSplitRow) {
    // The split window of the movements library, as the program registers it: it works on the
    // window's own list at the clicked row and saves the second half as a new row.
    QString splitCode;
    ctx.windows().setSplit([&](AppContext&, Dataset& list, QWidget*) {
        splitCode = list.asString("设备编码");
        db.conn().execute("insert into 设备资料表 (设备编码,设备名称,所在单位,标准租价,本期租价,起租日期) "
                          "select '" +
                          splitCode +
                          "-1',设备名称,所在单位,5,5,起租日期 from 设备资料表 "
                          "where 设备编码='" +
                          splitCode + "'");
        return true;
    });
    auto f = open();
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, rowOf(*f, "A-2"), 0).center());
    ASSERT_TRUE(f->NSplit->isEnabled());
    f->NSplit->trigger();
    EXPECT_EQ(splitCode, "A-2");
    EXPECT_GE(rowOf(*f, "A-2-1"), 0);
    EXPECT_EQ(f->ADOQuery2->asString("设备编码"), "A-2");

    // Nothing split: the list stays as it was.
    ctx.windows().setSplit([](AppContext&, Dataset&, QWidget*) { return false; });
    const int rows = f->ADOQuery2->rowCount();
    f->NSplit->trigger();
    EXPECT_EQ(f->ADOQuery2->rowCount(), rows);
}

TEST_P(XuZuFormTest, BlockSettingAsksThenSetsEveryRowOfTheBlockAndComputesIt) {
    db.conn().execute("update 设备资料表 set 本期租价=null where 设备编码='A-3'");
    auto f = open();
    // Outside edit mode a Ctrl+click row selection opens no panel.
    for (const char* code : {"A-1", "A-2"})
        QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          cellRect(f->DBGridEh2, rowOf(*f, code), 1).center());
    QApplication::processEvents();
    EXPECT_TRUE(f->PanelSetup->isHidden());

    pressEdit(*f);
    // Nor in edit mode: Ctrl+clicks on two cells one above the other pick rows, not a block.
    for (const char* code : {"A-1", "A-2"})
        QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          cellRect(f->DBGridEh2, rowOf(*f, code), 1).center());
    QApplication::processEvents();
    EXPECT_TRUE(f->PanelSetup->isHidden());
    // A single cell is no block.
    QTest::mouseClick(
        f->DBGridEh2->viewport(), Qt::LeftButton, {},
        cellRect(f->DBGridEh2, rowOf(*f, "A-1"), f->DBGridEh2->columnByField("起租日期")).center());
    QApplication::processEvents();
    EXPECT_TRUE(f->PanelSetup->isHidden());

    // 起租日期 to 调整天数 over the three rows: only the date's button is enabled.
    pickBlock(*f, "A-1", "A-3", "起租日期", "调整天数");
    ASSERT_TRUE(f->PanelSetup->isVisible());
    EXPECT_TRUE(f->BtnSetDate->isEnabled());
    EXPECT_FALSE(f->BtnSetPrice->isEnabled());
    EXPECT_FALSE(f->BtnSetDamage->isEnabled());
    EXPECT_FALSE(f->BtnSetNote->isEnabled());
    // The fields follow the current row (A-3: no start date).
    EXPECT_EQ(f->ADOQuery2->asString("设备编码"), "A-3");
    EXPECT_EQ(f->SetupDateText->text(), "");

    // A day stepped in the date picker goes into the date text.
    QTest::mouseClick(f->SetupDate, Qt::LeftButton);
    QTest::keyClick(f->SetupDate, Qt::Key_Up);
    EXPECT_FALSE(f->SetupDateText->text().isEmpty());
    retype(f->SetupDateText, "2012-04-01");

    prompter.clear();
    prompter.answer(false);
    QTest::mouseClick(f->BtnSetDate, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{"确认将所选设备（\"A-3\"等）的起租日期设为\"2012-04-01\"吗?"});
    EXPECT_TRUE(cell("select 起租日期 from 设备资料表 where 设备编码='A-3'").isNull()) << "cancelled";

    prompter.clear();
    QTest::mouseClick(f->BtnSetDate, Qt::LeftButton);
    ASSERT_EQ(prompter.texts().size(), 1) << prompter.texts().join("|").toStdString();
    const int days = int(QDate(2012, 4, 1).daysTo(today));
    for (const char* code : {"A-1", "A-2", "A-3"}) {
        SCOPED_TRACE(code);
        const QString where = QString(" from 设备资料表 where 设备编码='%1'").arg(code);
        EXPECT_EQ(cell("select 起租日期" + where).toDate(), QDate(2012, 4, 1));
        EXPECT_EQ(cell("select 本期天数" + where).toInt(), days);
        // A-3 had no price: the standard price was copied in
        EXPECT_EQ(cell("select 本期租价" + where).toMoney(), Money::fromInt(10));
        EXPECT_EQ(cell("select 本期租金" + where).toMoney(), Money::fromInt(10 * days));
    }
    EXPECT_EQ(f->ADOQuery2->asString("设备编码"), "A-3") << "back on the row that was current";
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);

    // An empty date text clears every start date of the block; the question names it "空".
    pickBlock(*f, "A-1", "A-2", "起租日期");
    retype(f->SetupDateText, "");
    prompter.clear();
    QTest::mouseClick(f->BtnSetDate, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{"确认将所选设备（\"A-2\"等）的起租日期设为\"空\"吗?"});
    EXPECT_EQ(
        cell("select count(*) from 设备资料表 where 起租日期 is null and 设备编码 in ('A-1','A-2')").toInt(),
        2);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='A-3'").toDate(), QDate(2012, 4, 1));

    // Releasing "修改" hides the panel.
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    EXPECT_TRUE(f->PanelSetup->isHidden());
    EXPECT_TRUE(f->ToolButtonXuZu->isEnabled());
}

TEST_P(XuZuFormTest, BlockSettingErrorsAreShownAndEndTheRunAtTheFailingRow) {
    db.conn().execute("update 设备资料表 set 起租日期=:d where 设备编码='A-1'", {{"d", Value(today)}});
    auto f = open();
    pressEdit(*f);
    pickBlock(*f, "A-1", "A-3", "本期租价");
    ASSERT_TRUE(f->BtnSetPrice->isEnabled());
    // The price field keeps only numbers.
    retype(f->SetupPrice, "12x");
    EXPECT_EQ(f->SetupPrice->text(), "12");
    // A price of 10^11 with four decimals is beyond the column: refused at the first row, shown.
    retype(f->SetupPrice, "100000000000.1234");
    prompter.clear();
    QTest::mouseClick(f->BtnSetPrice, Qt::LeftButton);
    ASSERT_EQ(prompter.texts().size(), 2) << prompter.texts().join("|").toStdString();
    EXPECT_EQ(prompter.texts()[1], "保存失败:\"A-1\"字段“本期租价”的金额超出范围");
    EXPECT_EQ(f->SetupPrice->text(), "100000000000.1234") << "the typed text stays";
    EXPECT_EQ(cell("select count(*) from 设备资料表 where 本期租价=10").toInt(), 4);

    // The largest price: A-1 (no day yet) takes it, A-2's 20 days overflow the rent's range; the
    // run ends there and A-3 is not touched.
    pickBlock(*f, "A-1", "A-3", "本期租价");
    retype(f->SetupPrice, "99999999999.9999");
    prompter.clear();
    QTest::mouseClick(f->BtnSetPrice, Qt::LeftButton);
    const QStringList texts = prompter.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[1].startsWith("保存失败:\"A-2\"")) << texts[1].toStdString();
    EXPECT_EQ(cell("select 本期租价 from 设备资料表 where 设备编码='A-1'").toMoney(),
              *Money::parse("99999999999.9999"));
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='A-1'").toMoney(), Money());
    for (const char* code : {"A-2", "A-3"})
        EXPECT_EQ(cell(QString("select 本期租价 from 设备资料表 where 设备编码='%1'").arg(code)).toMoney(),
                  Money::fromInt(10))
            << code;
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
}

TEST_P(XuZuFormTest, ReportItemsPreviewPrintAndExportTheListedRows) {
    SystemPrinter& sp = SystemPrinter::instance();
    sp.SetSystemPrintersVisible(false);
    sp.SelectPrinter(0);
    const QString pdf = db.dir() + "report.pdf";
    sp.SetPdfOutputPath(pdf);
    ctx.FirmName = "宏达设备租赁公司";
    auto f = open();
    const QString month = today.toString("yyyy-MM");

    // 打印预览: the preview window under the window's caption, printed to the PDF printer here.
    QString docTitle, section;
    setModalRunner([&](QDialog* d) {
        if (auto* preview = qobject_cast<TmvrPreviewForm*>(d)) {
            docTitle = preview->Options.DocTitle;
            section = preview->Section();
            EXPECT_TRUE(preview->PrintDocument(false));
        }
        return int(QDialog::Rejected);
    });
    f->NPreview->trigger();
    setModalRunner({});
    EXPECT_EQ(docTitle, "核算续租租金核算表");
    EXPECT_EQ(section, "核算续租");
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(60000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).remove(' ');
    EXPECT_TRUE(text.contains(month + "期租金核算表（租赁客户）")) << text.toStdString();
    EXPECT_TRUE(text.contains("A-2"));

    // 开始打印 asks first and shows no window.
    QFile::remove(pdf);
    setModalRunner([](QDialog*) {
        ADD_FAILURE() << "no window is shown when printing";
        return int(QDialog::Rejected);
    });
    prompter.clear();
    prompter.answer(false);
    f->NPrint->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{"确认开始打印吗？"});
    EXPECT_FALSE(QFile::exists(pdf));
    f->NPrint->trigger();
    setModalRunner({});
    EXPECT_TRUE(QFile::exists(pdf));
    sp.SetPdfOutputPath({});

    // 输出为Excel: proposed under Outfiles with the month and the selection name.
    QString folder, proposed;
    setExportFileChooser([&](QWidget*, const QString& dir, const QString& name) {
        folder = dir;
        proposed = name;
        return dir + name;
    });
    prompter.clear();
    f->NExport->trigger();
    EXPECT_EQ(proposed, month + "期租金表（租赁客户）.xls");
    EXPECT_TRUE(QDir::cleanPath(folder).endsWith("/Outfiles")) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(folder + proposed));
    EXPECT_EQ(prompter.texts(), QStringList{"导出完毕！"});

    // A filtered-out list exports nothing.
    QTest::keyClicks(f->Edit6, "ZZZZ");
    ASSERT_EQ(f->ADOQuery2->rowCount(), 0);
    prompter.clear();
    f->NExport->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{"数据空！"});
    setExportFileChooser({});
}

TEST_P(XuZuFormTest, DoubleClickSelectsANodeWithoutCollapsingIt) {
    auto f = open();
    CategoryNode* lessees = f->TreeView1->findNode(2);
    ASSERT_TRUE(lessees);
    lessees->setExpanded(true);
    const QPoint at = f->TreeView1->visualItemRect(lessees).center();
    QTest::mouseClick(f->TreeView1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f->TreeView1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(lessees->isExpanded());
    EXPECT_EQ(f->LabelEquipment->text(), "设备清单【租赁客户】");
    // The guard holds for one collapse only.
    f->TreeView1->collapseItem(lessees);
    EXPECT_FALSE(lessees->isExpanded());
}

TEST_P(XuZuFormTest, LedgerWindowsNeedTheirRightsAndOpenInNormalState) {
    std::vector<std::pair<WindowId, int>> opened;
    for (WindowId id : {WindowId::LedgerManage, WindowId::LedgerQuery})
        ctx.windows().add(id, [&opened, id](AppContext&, const WindowRequest& r, QWidget* owner) -> QDialog* {
            opened.emplace_back(id, r.kind);
            return new QDialog(owner);
        });
    setModalRunner([](QDialog*) { return int(QDialog::Rejected); });
    auto f = open();
    ctx.CurrentRights = QString(17, u'1');
    ctx.CurrentRights[8] = u'0';
    f->NLedgerManage->trigger();
    f->NLedgerQuery->trigger();
    setModalRunner({});
    EXPECT_EQ(prompter.texts(), QStringList{"抱歉，没有租金账目管理权！"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, WindowId::LedgerQuery);
    EXPECT_EQ(opened[0].second, 1) << "opened from another window: normal window state";
}

// A new accounting date makes "续租" compute every listed row at that date first; a run that stops
// at the second of three rows keeps the first renewed, shows its warning and no closing message.
TEST_P(XuZuFormTest, RenewalAfterADateChangeComputesFirstAndStopsAtAFailingRow) {
    add("A-4", "甲公司", today.addDays(-5));
    auto f = open();
    QTest::mouseClick(f->ToolButtonCal, Qt::LeftButton);
    ASSERT_FALSE(f->NeedsComputing());
    // one day later: the calendar opened, the arrow key to the next day, Return
    const QDate d = today.addDays(1);
    DateBox* box = f->DateTimePickerHS;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    QCalendarWidget* cal = box->calendarWidget();
    ASSERT_TRUE(cal && cal->window()->isVisible());
    auto* days = cal->findChild<QTableView*>("qt_calendar_calendarview");
    ASSERT_TRUE(days);
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    ASSERT_EQ(f->AccountingDate(), d);
    EXPECT_TRUE(f->NeedsComputing());

    const QString table = LedgerTableName(d.year());
    ASSERT_TRUE(CreateLedgerTable(db.conn(), table));
    test::RefuseRows(db.conn(), QStringLiteral("refuse_a2"), "BEFORE INSERT ON " + table,
                     QStringLiteral("NEW.设备编码='A-2'"), QStringLiteral("账目被拒绝"));
    for (const char* code : {"A-1", "A-2", "A-4"})
        QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          cellRect(f->DBGridEh2, rowOf(*f, code), 0).center());
    ASSERT_EQ(f->DBGridEh2->selectedBookmarks().size(), 3u);
    const QString current = f->ADOQuery2->asString("设备编码");
    prompter.clear();
    QTest::mouseClick(f->ToolButtonXuZu, Qt::LeftButton);
    const QStringList texts = prompter.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_EQ(texts[0], "确认将所选(\"" + current + "\"等3个)设备进行续租吗？");
    EXPECT_TRUE(texts[1].startsWith("生成账目出错：")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].contains("账目被拒绝"));

    // every listed row was computed at the new date, A-3 (no start) included
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='A-2'").toInt(), 21);
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='A-4'").toInt(), 6);
    EXPECT_EQ(cell("select 本期天数 from " + table + " where 设备编码='A-1'").toInt(), 11);
    EXPECT_EQ(cell("select count(*) from " + table).toInt(), 1);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='A-1'").toDate(), d);
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='A-2'").toDate(), today.addDays(-20));
    EXPECT_EQ(cell("select 起租日期 from 设备资料表 where 设备编码='A-4'").toDate(), today.addDays(-5));
    EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
}

// Another program renews the selected units while the question is open: the window's run checks
// again under the write lock and refuses, so no unit is billed twice.
TEST_P(XuZuFormTest, RenewalOfAListReadBeforeAnotherProgramRenewedIsRefused) {
    db.conn().execute("insert into 用户权限表 (用户名称,权限字串,租赁单位,租赁单位代码) values "
                      "('ADMIN','11111111111111111','全部','1')");
    // Answers OK; on the renewal question a second program renews the same units first.
    struct OtherProgramFirst : ChoicePrompter {
        QString folder, date;
        test::CtlRun other;
        bool prompt(MessageKind kind, const QString& caption, const QString& text) override {
            if (text.startsWith("确认将所选"))
                other = test::zephctl({"renew", folder, "--date", date, "--unit", "甲公司"});
            return ChoicePrompter::prompt(kind, caption, text);
        }
    } racing;
    racing.folder = db.dir();
    racing.date = today.toString("yyyy-MM-dd");
    racing.setDefaultAnswer(true);
    auto f = open();
    QTest::mouseClick(f->ToolButtonCal, Qt::LeftButton);
    ASSERT_FALSE(f->NeedsComputing());
    db.conn().execute("update 设备资料表 set 起租日期=:d where 设备编码='A-3'",
                      {{"d", Value(today.addDays(-3))}});
    for (const char* code : {"A-1", "A-2"})
        QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          cellRect(f->DBGridEh2, rowOf(*f, code), 0).center());
    QTest::mouseClick(f->ToolButtonXuZu, Qt::LeftButton);
    ASSERT_EQ(racing.other.code, 0) << racing.other.err.toStdString();
    EXPECT_EQ(racing.other.out, "续租处理完毕(3个设备生成租金账并续租)！\n");
    const QStringList texts = racing.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[1].endsWith("的起租日期比核算日期晚,请正确选择要续租的设备！"))
        << texts[1].toStdString();
    const QString table = LedgerTableName(today.year());
    for (const char* code : {"A-1", "A-2", "A-3"})
        EXPECT_EQ(cell(QString("select count(*) from %1 where 设备编码='%2'").arg(table, code)).toInt(), 1)
            << code;
    // the list shows the rows as stored now
    EXPECT_EQ(f->ADOQuery2->valueAt(rowOf(*f, "A-1"), f->ADOQuery2->fieldIndex("起租日期")).toDate(), today);
}

// "计算" and block setting compute from the values stored when they run, also those another program
// saved after the list was read; the list shows them afterwards.
TEST_P(XuZuFormTest, ComputeAndBlockSettingUseTheValuesStoredNow) {
    auto f = open();
    // another program: A-1 started 30 days ago with 3 adjustment days; A-2's price is 12
    db.conn().execute("update 设备资料表 set 起租日期=:d, 调整天数=3 where 设备编码='A-1'",
                      {{"d", Value(today.addDays(-30))}});
    db.conn().execute("update 设备资料表 set 本期租价=12 where 设备编码='A-2'");
    QTest::mouseClick(f->ToolButtonCal, Qt::LeftButton);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join("|").toStdString();
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='A-1'").toInt(), 30);
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='A-1'").toMoney(), Money::fromInt(330));
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='A-2'").toMoney(), Money::fromInt(240));
    EXPECT_EQ(f->DBGridEh2->cellText(rowOf(*f, "A-1"), f->DBGridEh2->columnByField("本期天数")), "30");

    // Block setting the damage of A-1..A-2 after A-2 got a new start date elsewhere.
    db.conn().execute("update 设备资料表 set 起租日期=:d where 设备编码='A-2'",
                      {{"d", Value(today.addDays(-5))}});
    pressEdit(*f);
    pickBlock(*f, "A-1", "A-2", "损赔金额");
    ASSERT_TRUE(f->BtnSetDamage->isEnabled());
    retype(f->SetupDamage, "7");
    prompter.clear();
    QTest::mouseClick(f->BtnSetDamage, Qt::LeftButton);
    ASSERT_EQ(prompter.texts().size(), 1) << prompter.texts().join("|").toStdString();
    EXPECT_EQ(cell("select 本期天数 from 设备资料表 where 设备编码='A-2'").toInt(), 5);
    EXPECT_EQ(cell("select 本期总额 from 设备资料表 where 设备编码='A-2'").toMoney(), Money::fromInt(67));
    EXPECT_EQ(cell("select 本期总额 from 设备资料表 where 设备编码='A-1'").toMoney(), Money::fromInt(337));
}

// "计算" over a long list shows a progress dialog at once; its "取消" stops the run between rows,
// the rows done stay computed and the list still needs computing.
TEST_P(XuZuFormTest, ComputeCanBeCancelledBetweenRowsAndKeepsTheRowsDone) {
    {
        Connection::Transaction tx(db.conn());
        for (int i = 0; i < 1500; ++i)
            add(QString("M-%1").arg(i, 4, 10, QChar('0')), "甲公司", today.addDays(-3));
        tx.commit();
    }
    auto f = open();
    const int listed = f->ADOQuery2->rowCount();
    ASSERT_GT(listed, 1500);
    // The user clicks "取消" as soon as the dialog shows.
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (auto* d : f->findChildren<QProgressDialog*>())
            if (d->isVisible() && !clicked)
                for (auto* b : d->findChildren<QPushButton*>())
                    if (b->text() == "取消") {
                        clicked = true;
                        QTest::mouseClick(b, Qt::LeftButton);
                    }
    });
    watch.start(0);
    QTest::mouseClick(f->ToolButtonCal, Qt::LeftButton);
    watch.stop();
    ASSERT_TRUE(clicked);
    const int computed = cell("select count(*) from 设备资料表 where 本期天数 is not null").toInt();
    EXPECT_GT(computed, 0);
    EXPECT_LT(computed, listed);
    EXPECT_EQ(prompter.texts(), QStringList{QString("计算已取消（已计算%1个设备）。").arg(computed)});
    EXPECT_TRUE(f->NeedsComputing());
    EXPECT_TRUE(f->isVisible());
}

// 修改, a value typed into a cell and still in its editor, then 返回: the question about the unsaved
// row comes, and "保存" stores the value.
TEST_P(XuZuFormTest, ClosingWithAValueInAnOpenCellEditorAsksFirst) {
    auto f = open();
    pressEdit(*f);
    const int adj = f->DBGridEh2->columnByField("调整天数");
    QTest::mouseClick(f->DBGridEh2->viewport(), Qt::LeftButton, {},
                      cellRect(f->DBGridEh2, rowOf(*f, "A-1"), adj).center());
    // the first key opens the cell's editor with it; the value stays in the editor
    QTest::keyClick(f->DBGridEh2, '5');
    ASSERT_NE(QApplication::focusWidget(), f->DBGridEh2);
    prompter.clear();
    prompter.choices = {SaveAnswer::Save};
    QTest::mouseClick(f->ToolButton11, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), QStringList{PendingEditQuestion()});
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(cell("select 调整天数 from 设备资料表 where 设备编码='A-1'").toInt(), 5);
    EXPECT_EQ(cell("select 本期租金 from 设备资料表 where 设备编码='A-1'").toMoney(), Money::fromInt(150));
}

// Footer sums of nine digits (as on the 100,000-row file after "计算") are shown whole, and the
// default columns fill the grid's width also when the window is maximized after it was shown.
TEST_P(XuZuFormTest, FooterSumsStayWholeAndDefaultColumnsFillTheGrid) {
    db.conn().execute("update 设备资料表 set 本期租价=9000000 where 所在单位='甲公司'");
    const auto visibleWidth = [](DataGrid* g) {
        int total = 0;
        for (int i = 0; i < g->columnCount(); ++i)
            if (g->column(i).visible) total += g->horizontalHeader()->sectionSize(i);
        return total;
    };
    {
        auto f = open();
        QTest::mouseClick(f->ToolButtonCal, Qt::LeftButton);
        DataGrid* g = f->DBGridEh2;
        EXPECT_EQ(g->footerText(g->columnByField("本期租金")), "270,000,000.00");
        QApplication::processEvents(); // a long list's footers are made room for once counted
        for (int i = 0; i < g->columnCount(); ++i)
            EXPECT_GE(g->horizontalHeader()->sectionSize(i), g->footerWidthNeeded(i))
                << g->column(i).fieldName.toStdString();
    }
    // Shown at its designed size, then maximized on a 1600 x 1000 screen by the window manager.
    TXuZuForm f(ctx);
    f.setWindowState(Qt::WindowNoState);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.resize(1600, 1000);
    QApplication::processEvents();
    DataGrid* g = f.DBGridEh2;
    EXPECT_GE(visibleWidth(g), g->columnArea() * 95 / 100) << g->columnArea();
    EXPECT_LE(visibleWidth(g), g->columnArea());
    // A column sized by hand ends that: the widths stay as the user left them.
    const int first = g->horizontalHeader()->sectionSize(0);
    const QPoint edge(g->horizontalHeader()->sectionViewportPosition(0) + first - 1, 5);
    QTest::mousePress(g->horizontalHeader()->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseRelease(g->horizontalHeader()->viewport(), Qt::LeftButton, {}, edge);
    f.resize(1366, 768);
    QApplication::processEvents();
    EXPECT_EQ(g->horizontalHeader()->sectionSize(0), first);
}

INSTANTIATE_TEST_SUITE_P(Reading, XuZuFormTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Windowed" : "Whole";
                         });
