// The stop-rent voucher through the preview window and the PDF printer.
#include "movements/Voucher.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "support/PdfOutput.h"
#include "support/TestDb.h"

#include <QDialog>
#include <QFile>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

// Each test starts with 60 rows, a grid and a voucher filled except for its rows. The tests set
// voucher.rows through VoucherRows once they have placed the current row or made a selection, and
// only then print.
class VoucherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The PDF path lies in the test database's own folder, and printing is sent there before
        // anything else is set up, so no test needs a printer.
        pdf = db.dir() + QStringLiteral("voucher.pdf");
        test::PrintToPdf(pdf);
        // Codes are padded to two digits, V-01 to V-60. Text order then equals number order, and
        // no code is part of another, as V-1 would be of V-10, so a plain text search of the PDF
        // finds the right row.
        for (int i = 1; i <= 60; ++i)
            db.conn().execute(
                QStringLiteral(
                    "insert into 设备资料表 (设备编码,设备名称,规格型号,所在单位,起租日期,本期租价) "
                    "values (:c,'冲击钻','Z1C-26','城东客户','2012-03-01',12.5)"),
                {{QStringLiteral("c"), QStringLiteral("V-%1").arg(i, 2, 10, QLatin1Char('0'))}});
        ds = new Dataset(db.conn(), &owner);
        ds->setSql(QStringLiteral("select * from 设备资料表 order by 设备编码"));
        ds->open();
        owner.setWindowTitle(QStringLiteral("正常停租"));
        grid = new DataGrid(&owner);
        // Tag 2 and 3 are printed; 所在单位 (Tag 0) is not.
        const struct {
            const char* field;
            const char* title;
            int tag;
        } columns[] = {{"设备编码", "设备编码", 2}, {"所在单位", "所在单位", 0}, {"设备名称", "设备名称", 2},
                       {"规格型号", "规格型号", 3}, {"起租日期", "起租日期", 3}, {"本期租价", "本期租价", 3}};
        for (const auto& c : columns) {
            const QString field = QString::fromUtf8(c.field);
            // The last argument is true for 本期租价 alone; the first test expects its stored 12.5 to
            // be printed as 12.50.
            GridColumn g = ListColumn(field, QString::fromUtf8(c.title), 90, FooterType::None,
                                      field == QStringLiteral("本期租价"));
            g.tag = c.tag;
            grid->addColumn(g);
        }
        grid->setDataset(ds);
        voucher.grid = grid;
        voucher.data = ds;
        voucher.firmName = QStringLiteral("宏达设备租赁公司");
        voucher.caption = QStringLiteral("正常停租");
        voucher.sourceHint = QStringLiteral("城东建筑工程有限公司");
        voucher.stopDate = QDate(2012, 5, 17);
        voucher.currentUser = QStringLiteral("ADMIN");
        voucher.targetFullName = QStringLiteral("北区仓库");
    }
    // Both calls undo settings made through free functions, which would otherwise stay in force
    // for the next test in the same process.
    void TearDown() override {
        test::EndPrintToPdf();
        setModalRunner({});
    }
    // Bookmarks are collected in the order of the codes given, not in dataset order. Each locate
    // moves the current row, so the dataset is left on the last code. A failed ASSERT leaves this
    // helper but not the calling test.
    void select(const QStringList& codes) {
        std::vector<Dataset::Bookmark> marks;
        for (const QString& c : codes) {
            ASSERT_TRUE(ds->locate(QStringLiteral("设备编码"), c));
            marks.push_back(ds->bookmark());
        }
        grid->setSelectedBookmarks(marks);
    }
    // Opens the preview through PrintVoucher and prints what it built; returns its options.
    TPrintOption previewAndPrint(int* pages = nullptr) {
        return test::PrintFromPreview([&] { PrintVoucher(&owner, voucher, VoucherAction::Preview); }, pages);
    }

    // Declared before owner and so destroyed after it: the dataset created with owner still has
    // its connection while owner goes down.
    test::TestDb db;
    QWidget owner;
    Dataset* ds = nullptr;
    DataGrid* grid = nullptr;
    Voucher voucher;
    QString pdf;
    ScriptedPrompter prompter;
};

TEST_F(VoucherTest, OneCurrentRowPrintsTheWholeVoucher) {
    ASSERT_TRUE(ds->locate(QStringLiteral("设备编码"), QStringLiteral("V-07")));
    // Nothing is selected in the grid, so the current row, V-07, is the one row returned.
    voucher.rows = VoucherRows(*grid, *ds);
    ASSERT_EQ(voucher.rows.size(), 1u);
    int pages = 0;
    const TPrintOption o = previewAndPrint(&pages);
    // The height follows (rows + 2) * 28 + 25 in the three preview tests: one row gives 3 * 28 +
    // 25 = 109.
    EXPECT_EQ(o.ContentHeight, 109);
    EXPECT_EQ(o.ContentWidth, 5 * 90 + 30) << "Tag 2/3 columns only";
    EXPECT_EQ(o.DocTitle, QStringLiteral("正常停租租金核算表"));
    EXPECT_EQ(pages, 1);
    // Set ZEPH_KEEP_VOUCHER to a file name to look at the voucher.
    if (qEnvironmentVariableIsSet("ZEPH_KEEP_VOUCHER"))
        QFile::copy(pdf, qEnvironmentVariable("ZEPH_KEEP_VOUCHER"));
    // PDF text extraction may put spaces between words or characters, so they are removed here and
    // the expected strings are written without them.
    const QString t = test::PdfText(pdf).remove(QLatin1Char(' '));
    for (const char* s : {"宏达设备租赁公司", "【正常停租】凭单", "租赁单位:城东建筑工程有限公司",
                          "停租日期:2012-05-17", "设备编码", "规格型号", "起租日期", "本期租价", "V-07",
                          "Z1C-26", "2012-03-01", "12.50", "打印:ADMIN", "接收:北区仓库(盖章)"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(s))) << s << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("所在单位"))) << "a Tag 0 column is not printed";
    // V-08 is the row after the current one; finding it would mean that more than the current row
    // was printed.
    EXPECT_FALSE(t.contains(QStringLiteral("V-08")));
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(VoucherTest, SelectedRowsInSelectionOrderHiddenAndOverflowingColumnsDropped) {
    // The codes are deliberately out of sorted order, so output in dataset order fails the
    // position check below.
    select({QStringLiteral("V-05"), QStringLiteral("V-02"), QStringLiteral("V-09"), QStringLiteral("V-01"),
            QStringLiteral("V-03")});
    // The index counts the added columns from 0, including the unprinted 所在单位, so 3 is 规格型号.
    grid->setColumnVisible(3, false); // 规格型号 hidden by a display format
    voucher.rows = VoucherRows(*grid, *ds);
    const TPrintOption o = previewAndPrint();
    // Five rows give 7 * 28 + 25 = 221. Hiding a column does not change the height.
    EXPECT_EQ(o.ContentHeight, 221);
    const QString t = test::PdfText(pdf).remove(QLatin1Char(' '));
    // Each code must be found after the one before it. A missing code gives -1, which is never
    // greater than last, so it fails the same check.
    int last = -1;
    for (const char* code : {"V-05", "V-02", "V-09", "V-01", "V-03"}) {
        const int at = int(t.indexOf(QString::fromUtf8(code)));
        EXPECT_GT(at, last) << code;
        last = at;
    }
    EXPECT_FALSE(t.contains(QStringLiteral("Z1C-26")));
    EXPECT_FALSE(t.contains(QStringLiteral("V-04")));

    // A page too narrow for the fourth printed column drops it and every later one.
    TMvrPrinter job{TPrintOption{}};
    job.BeginDoc();
    const QSize s = job.PageSize();
    // The right margin is computed backwards to leave 3 * 89 + 5 = 272 between the margins. Three
    // columns of 90 take 270 and fit; the fourth, 本期租价, would need 360. 规格型号 is still hidden and
    // takes no room.
    DrawVoucher(voucher, job, 10, 10, s.width() - 10 - 3 * 89 - 5, 10, s.width(), s.height());
    job.EndDoc();
    job.FromPage = job.ToPage = 1;
    ASSERT_TRUE(job.Print(false, {}));
    const QString narrow = test::PdfText(pdf).remove(QLatin1Char(' '));
    EXPECT_TRUE(narrow.contains(QStringLiteral("起租日期")));
    EXPECT_FALSE(narrow.contains(QStringLiteral("本期租价")));
}

TEST_F(VoucherTest, ManyRowsBreakPagesWithHeadersAndTheTitleOnce) {
    QStringList codes;
    for (int i = 1; i <= 60; ++i)
        codes << QStringLiteral("V-%1").arg(i, 2, 10, QLatin1Char('0'));
    select(codes);
    voucher.rows = VoucherRows(*grid, *ds);
    int pages = 0;
    const TPrintOption o = previewAndPrint(&pages);
    // Sixty rows give 62 * 28 + 25 = 1761. The height is that of the whole content and does not
    // grow with the headers repeated on later pages.
    EXPECT_EQ(o.ContentHeight, 62 * 28 + 25);
    ASSERT_GE(pages, 2);
    const QString t = test::PdfText(pdf).remove(QLatin1Char(' '));
    EXPECT_EQ(t.count(QStringLiteral("【正常停租】凭单")), 1);
    EXPECT_EQ(t.count(QStringLiteral("停租日期:")), 1);
    // A header on every page; the footer line may open a page of its own without one.
    const int headers = int(t.count(QStringLiteral("设备编码")));
    EXPECT_TRUE(headers == pages || headers == pages - 1) << headers << " on " << pages;
    EXPECT_EQ(t.count(QStringLiteral("接收:北区仓库(盖章)")), 1);
    // V-60 is the last row, so the receiver line must come after the table and not at the foot of
    // an earlier page.
    EXPECT_GT(t.indexOf(QStringLiteral("接收:")), t.indexOf(QStringLiteral("V-60")));
}

TEST_F(VoucherTest, PrintWithoutPreviewAsksFirst) {
    ASSERT_TRUE(ds->locate(QStringLiteral("设备编码"), QStringLiteral("V-01")));
    voucher.rows = VoucherRows(*grid, *ds);
    // The runner stands in for showing a dialog. If one is opened the test fails, but Rejected is
    // returned so the run goes on instead of waiting for a user.
    setModalRunner([](QDialog*) {
        ADD_FAILURE() << "no window is shown when printing without preview";
        return int(QDialog::Rejected);
    });
    // The answer has to be queued before PrintVoucher, which asks its question during the call.
    prompter.answer(false);
    PrintVoucher(&owner, voucher, VoucherAction::Print);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("确认开始打印吗？")});
    // A refusal must leave no file at all. This has to be checked before the second call, which
    // creates it.
    EXPECT_FALSE(QFile::exists(pdf));
    prompter.answer(true);
    PrintVoucher(&owner, voucher, VoucherAction::Print);
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(test::PdfText(pdf).remove(QLatin1Char(' ')).contains(QStringLiteral("V-01")));
}

} // namespace
