// The list report of the maintenance windows, through the "预览" button and the PDF printer.
#include "masterdata/ListReport.h"
#include "MasterFixture.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "masterdata/TGuestWHForm.h"
#include "masterdata/TSheBeiWHForm.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "support/PdfOutput.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>

using namespace zeph;

namespace {

// With ZEPH_KEEP_REPORT set, the preview window is kept as a picture beside the PDF.
void keepPreviewPicture(TmvrPreviewForm& preview) {
    if (!qEnvironmentVariableIsSet("ZEPH_KEEP_REPORT")) return;
    preview.resize(1100, 850);
    preview.show();
    QCoreApplication::processEvents();
    preview.grab().save(qEnvironmentVariable("ZEPH_KEEP_REPORT") + QStringLiteral(".png"));
}

class ListReportTest : public test::MasterFixture {
protected:
    void SetUp() override {
        pdf = db.dir() + QStringLiteral("report.pdf");
        test::PrintToPdf(pdf);
        ctx.FirmName = QStringLiteral("宏达设备租赁公司");
        ctx.CurrentUser = QStringLiteral("ADMIN");
        equipmentTree();
        // 60 rows under 电动工具: enough for three pages of A4.
        for (int i = 1; i <= 60; ++i)
            addEquipment(QStringLiteral("E-%1").arg(i, 3, 10, QLatin1Char('0')), 2, {},
                         QStringLiteral("冲击钻%1").arg(i));
    }
    void TearDown() override {
        test::EndPrintToPdf();
        setModalRunner({});
    }
    // Clicks "预览" and prints what the preview built to the PDF file; returns the preview's options.
    TPrintOption previewAndPrint(TMaintenanceForm& form, QToolButton* button, int* pages = nullptr) {
        return test::PrintFromPreview([&] { QTest::mouseClick(button, Qt::LeftButton); }, pages,
                                      keepPreviewPicture);
    }
    QString pdf;
};

TEST_F(ListReportTest, EquipmentPreviewPrintsFirmTitleHeadersPerPageFooterAndClosingLine) {
    TSheBeiWHForm form(ctx);
    form.FormShow();
    ASSERT_NE(form.ToolButton3, nullptr);
    EXPECT_EQ(form.ToolButton3->text(), QStringLiteral("预览"));
    ASSERT_TRUE(form.SelectCategory(2));
    const DataGrid& grid = *form.DBGridEhCar;
    int widths = 0;
    for (int i = 0; i < grid.columnCount(); ++i)
        if (grid.column(i).visible) widths += grid.columnWidthValue(i);

    int pages = 0;
    const TPrintOption o = previewAndPrint(form, form.ToolButton3, &pages);
    EXPECT_EQ(o.DocTitle, QStringLiteral("设备资料维护设备清单表"));
    EXPECT_EQ(o.ContentWidth, widths + 30);
    EXPECT_EQ(o.ContentHeight, (grid.defaultRowHeight() + 8) * (60 + 2) + 25);
    ASSERT_GE(pages, 2);
    EXPECT_EQ(form.ADOQuery1->recNo(), 59) << "the walk leaves the list on its last row";

    // Set ZEPH_KEEP_REPORT to a file name to look at the report.
    if (qEnvironmentVariableIsSet("ZEPH_KEEP_REPORT"))
        QFile::copy(pdf, qEnvironmentVariable("ZEPH_KEEP_REPORT"));
    const QString text = test::PdfText(pdf);
    const QString flat = QString(text).remove(QLatin1Char(' '));
    EXPECT_EQ(flat.count(QStringLiteral("宏达设备租赁公司")), 1);
    EXPECT_EQ(flat.count(QStringLiteral("设备清单表（电动工具）")), 1);
    // A header row on every page (the footer may open a page of its own without one).
    const int headers = int(flat.count(QStringLiteral("设备编码")));
    EXPECT_TRUE(headers == pages || headers == pages - 1) << headers << " headers on " << pages << " pages";
    EXPECT_EQ(flat.count(QStringLiteral("设备名称")), headers);
    for (int i = 1; i <= 60; ++i)
        EXPECT_TRUE(flat.contains(QStringLiteral("E-%1").arg(i, 3, 10, QLatin1Char('0')))) << i;
    // Footer: the count and the money sums in the display format (60 x 100.5 and 60 x 80).
    EXPECT_TRUE(flat.contains(QStringLiteral("6,030.00"))) << text.toStdString();
    EXPECT_TRUE(flat.contains(QStringLiteral("4,800.00")));
    EXPECT_TRUE(flat.contains(QStringLiteral("打印时间：") +
                              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_TRUE(flat.contains(QStringLiteral("报表人：ADMIN")));
    // The sums and the closing line come after the last row, on the last page.
    EXPECT_GT(flat.lastIndexOf(QStringLiteral("6,030.00")), flat.lastIndexOf(QStringLiteral("E-060")));
    EXPECT_GT(flat.lastIndexOf(QStringLiteral("报表人：")), flat.lastIndexOf(QStringLiteral("6,030.00")));

    // One page as an image: the table is drawn (dark borders on white), not a blank page.
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("50"),
                                         QStringLiteral("-png"), pdf, db.dir() + QStringLiteral("page")});
    ASSERT_TRUE(p.waitForFinished(60000));
    QImage page(db.dir() + QStringLiteral("page-1.png"));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, page.width() * page.height() / 100);
}

TEST_F(ListReportTest, EmptyCategoryPrintsTitleFooterAndClosingLineWithoutHeader) {
    addCategory(QStringLiteral("设备分类表"), 20, 1, QStringLiteral("空类"));
    ctx.FirmName.clear();
    TSheBeiWHForm form(ctx);
    form.FormShow();
    ASSERT_TRUE(form.SelectCategory(20));
    int pages = 0;
    const TPrintOption o = previewAndPrint(form, form.ToolButton3, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(o.ContentHeight, (form.DBGridEhCar->defaultRowHeight() + 8) * 2 + 25);
    const QString flat = test::PdfText(pdf).remove(QLatin1Char(' '));
    EXPECT_TRUE(flat.contains(QStringLiteral("设备清单表（空类）")));
    EXPECT_FALSE(flat.contains(QStringLiteral("设备名称"))) << "no header row";
    EXPECT_TRUE(flat.contains(QStringLiteral("报表人：ADMIN")));
}

TEST_F(ListReportTest, UnitPreviewHasItsOwnTitles) {
    addCategory(QStringLiteral("单位分类表"), 1, 0, QStringLiteral("全部"), 1);
    addCategory(QStringLiteral("单位分类表"), 3, 1, QStringLiteral("租赁客户"));
    addUnit(QStringLiteral("城东客户"), 3);
    TGuestWHForm form(ctx);
    form.FormShow();
    ASSERT_TRUE(form.SelectCategory(3));
    const TPrintOption o = previewAndPrint(form, form.ToolButton3);
    EXPECT_EQ(o.DocTitle, QStringLiteral("单位资料维护单位清单表"));
    const QString flat = test::PdfText(pdf).remove(QLatin1Char(' '));
    EXPECT_TRUE(flat.contains(QStringLiteral("单位清单表（租赁客户）")));
    EXPECT_TRUE(flat.contains(QStringLiteral("城东客户")));
}

// Drawn straight onto a job: a page too narrow for the list keeps its left columns only (no
// second strip), and the row that reaches the bottom stays on its page.
TEST_F(ListReportTest, NarrowPageDropsRightColumnsAndShortPageBreaksWithHeaders) {
    TSheBeiWHForm form(ctx);
    form.FormShow();
    ASSERT_TRUE(form.SelectCategory(2));
    const DataGrid& grid = *form.DBGridEhCar;
    ListReport report;
    report.grid = &grid;
    report.data = form.ADOQuery1;
    report.title = QStringLiteral("设备清单表（电动工具）");
    report.currentUser = QStringLiteral("ADMIN");
    report.printTime = QDateTime(QDate(2012, 5, 17), QTime(9, 30, 5));

    TMvrPrinter job{TPrintOption{}};
    job.BeginDoc();
    const QSize s = job.PageSize();
    // Room for the first two columns only.
    const int room = grid.columnWidthValue(0) + grid.columnWidthValue(1) + 5;
    DrawListReport(report, job, 20, 20, s.width() - 20 - room, 20, s.width(), s.height());
    job.EndDoc();
    job.FromPage = 1;
    job.ToPage = job.PageCount;
    ASSERT_TRUE(job.Print(false, {}));
    const QString flat = test::PdfText(pdf).remove(QLatin1Char(' '));
    EXPECT_TRUE(flat.contains(QStringLiteral("设备名称")));
    EXPECT_FALSE(flat.contains(QStringLiteral("规格型号")));
    EXPECT_FALSE(flat.contains(QStringLiteral("所属分类")));
    // The closing line's two texts overlap on a page this narrow (texts are drawn unclipped).
    EXPECT_TRUE(flat.contains(QStringLiteral("报表人")));
    const int headers = int(flat.count(QStringLiteral("设备编码")));
    EXPECT_TRUE(headers == job.PageCount || headers == job.PageCount - 1);
    EXPECT_EQ(ListReportContentSize(grid, 3).height(), (grid.defaultRowHeight() + 8) * 5 + 25);
}

} // namespace

namespace {

// A failure while the preview is built or shown is told to the user, not dropped.
TEST_F(ListReportTest, FailureWhileShowingThePreviewIsShown) {
    TSheBeiWHForm form(ctx);
    form.FormShow();
    setModalRunner(
        [](QDialog*) -> int { throw DbError(DbError::Code::Generic, QStringLiteral("预览窗口打不开")); });
    QTest::mouseClick(form.ToolButton3, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("预览失败：预览窗口打不开"));
}

} // namespace
