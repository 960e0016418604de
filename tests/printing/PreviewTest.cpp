/*
 * Tests the print preview from the inside out: the zoom step functions on plain numbers, then the
 * preview control showing a recorded job, then the complete preview window. The window tests
 * supply OnDrawPages, which the form calls to record its pages, and afterwards look at the job,
 * the buttons, the status text and the stored options. Options are stored under the title of the
 * owner window, so a second form with the same owner shows what the first one saved. Dialogs are
 * answered by a modal runner that fills in the fields and returns a result; it is installed before
 * the call and the previous one is put back afterwards.
 */
#include "PrintFixture.h"

#include "gridtools/Modal.h"
#include "printing/MvrPreview.h"
#include "printing/MvrPreviewForm.h"
#include "printing/PrintDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QFrame>
#include <QScrollBar>
#include <QToolButton>

using namespace zeph;
using zeph::test::PrintFixture;

TEST(ZoomSteps, OutAndInAroundTheFitPercentages) {
    // 100% with fit width 87 and fit height 60.
    TZoomState s = cZoom100;
    int pct = 100;
    std::vector<TZoomState> seen;
    for (int i = 0; i < 4; ++i) {
        s = ZoomStepOut(s, pct, 87, 60);
        // The two fit states have no percentage of their own, so theirs comes from the fit values;
        // the next step needs the current percentage. The walk goes 100, 87 (width), 75, 60
        // (height), 50.
        pct = s == cZoomWidth ? 87 : s == cZoomHeight ? 60 : ZoomPercentOf(s);
        seen.push_back(s);
    }
    EXPECT_EQ(seen, (std::vector<TZoomState>{cZoomWidth, cZoom75, cZoomHeight, cZoom50}));
    // The next fixed step above 50 is 75, but the height fit of 60 lies between them and is taken
    // first.
    EXPECT_EQ(ZoomStepIn(cZoom50, 50, 87, 60), cZoomHeight);
    EXPECT_EQ(ZoomStepIn(cZoom75, 75, 87, 80), cZoomHeight); // both between: the smaller
    EXPECT_EQ(ZoomStepIn(cZoom75, 75, 80, 80), cZoomWidth);  // equal: the width fit
    EXPECT_EQ(ZoomStepOut(cZoom100, 100, 80, 90), cZoomHeight); // both between: the larger
    // 25% is the bottom step. The fits at 10% lie below it and are not offered, so the state
    // stays.
    EXPECT_EQ(ZoomStepOut(cZoom25, 25, 10, 10), cZoom25);
    EXPECT_EQ(ZoomStepOut(cZoomHeight, 20, 10, 10), cZoomHeight); // nothing below 26%
    // 500% is the top step, and a fit of 600% does not extend the range.
    EXPECT_EQ(ZoomStepIn(cZoom500, 500, 600, 600), cZoom500);
    // A fit can itself be above 500%. Stepping in from there changes nothing, even though the
    // height fit is larger still.
    EXPECT_EQ(ZoomStepIn(cZoomWidth, 520, 520, 600), cZoomWidth);
}

using PreviewControl = PrintFixture;

TEST_F(PreviewControl, SheetAtRealSizeCentredOrScrolled) {
    // Declared before the preview attached to it, so the preview is destroyed first.
    TMvrPrinter job{TPrintOption{}};
    record(job, 3);
    TmvrPreview preview;
    preview.resize(2000, 1600);
    preview.show();
    preview.AttachJob(&job);
    EXPECT_EQ(preview.PaperBox()->width(), job.PaperWidthPx);
    EXPECT_EQ(preview.PaperBox()->height(), job.PaperHeightPx);
    EXPECT_EQ(preview.PageImage()->size(), QSize(job.PrintableWidthPx, job.PrintableHeightPx));
    // The viewport is wider than the sheet, and the space left over is split equally between both
    // sides.
    EXPECT_EQ(preview.PaperBox()->x(), (preview.viewport()->width() - job.PaperWidthPx) / 2);
    EXPECT_TRUE(preview.PageImage()->HasPage());
    EXPECT_EQ(preview.MarginBoxAt(Qt::LeftEdge)->toolTip(), QStringLiteral("LeftMargin:5mm"));
    // The size shown is that inside the margins: a sheet of 210 by 297 mm less 5 mm on each side.
    EXPECT_EQ(preview.PaperBox()->toolTip(), QStringLiteral("Size:200.0mm×287.0mm"));

    // Now the sheet is larger than the viewport. Centring would give a negative position and put
    // its top left corner out of reach, so it starts at the origin.
    preview.resize(300, 300);
    EXPECT_EQ(preview.PaperBox()->pos(), QPoint(0, 0));

    preview.SetPageNumber(2);
    EXPECT_EQ(preview.PageNumber(), 2);
    // The job has three pages; a number beyond the last is ignored and not cut down to 3.
    preview.SetPageNumber(4);
    EXPECT_EQ(preview.PageNumber(), 2);

    int visible = 0;
    // isVisibleTo asks whether the bar would show along with the preview, so the result does not
    // depend on the window really being on screen.
    for (QFrame* bar : preview.BoardBars())
        visible += bar->isVisibleTo(&preview);
    EXPECT_EQ(visible, 9);
    preview.SetBoard(false);
    for (QFrame* bar : preview.BoardBars())
        EXPECT_FALSE(bar->isVisibleTo(&preview));
}

TEST_F(PreviewControl, LandscapeTurnedThenUpright) {
    TPrintOption o;
    // 1 selects landscape, which the Landscape() check below confirms before the turned layout is
    // tested.
    o.Orientation = 1;
    TMvrPrinter job(o);
    record(job, 1);
    ASSERT_TRUE(job.Landscape());
    TmvrPreview preview;
    preview.resize(1400, 1400);
    preview.AttachJob(&job);
    // Turned: the sheet stands upright on screen, margins turned with it.
    EXPECT_EQ(preview.PaperBox()->width(), job.PaperHeightPx);
    // Width and height are exchanged while the sheet is turned, and the margin names turn too: the
    // box on the left edge holds the top margin.
    EXPECT_EQ(preview.PaperBox()->height(), job.PaperWidthPx);
    EXPECT_EQ(preview.MarginBoxAt(Qt::LeftEdge)->toolTip(), QStringLiteral("TopMargin:5mm"));
    // The first bar is 3 pixels wide while turned and 3 pixels high once upright, so its thickness
    // changes direction with the sheet.
    EXPECT_EQ(preview.BoardBars()[0]->width(), 3);
    preview.ToggleUpright();
    EXPECT_EQ(preview.PaperBox()->width(), job.PaperWidthPx);
    EXPECT_EQ(preview.BoardBars()[0]->height(), 3);
}

using PreviewWindow = PrintFixture;

namespace {
// A bare window whose title serves as the section name for stored print options.
struct Owner {
    explicit Owner(const QString& caption) { w.setWindowTitle(caption); }
    QWidget w;
};
} // namespace

TEST_F(PreviewWindow, ScaleChoiceIsStoredAndRestoredPerWindow) {
    Owner owner(QStringLiteral("设备资料维护"));
    {
        TmvrPreviewForm form(&owner.w);
        form.OnDrawPages = [&](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
            DrawTableDocument(p, table(100), l, t, r, b, w, h);
        };
        form.PreparePreview();
        form.ComboBoxPerCent->setCurrentIndex(5); // 85%
        // Setting the index in code only moves the box; this handler is what applies and stores
        // the choice, as when a user closes the list.
        form.ComboBoxPerCentCloseUp();
        const QString sec = QStringLiteral("设备资料维护");
        EXPECT_EQ(PrintOptionValue(false, sec, PrintKey::PercentType), QStringLiteral("0"));
        EXPECT_EQ(PrintOptionValue(false, sec, PrintKey::WidthPercent), QStringLiteral("0.85"));
        EXPECT_EQ(PrintOptionValue(false, sec, PrintKey::HeightPercent), QStringLiteral("0.85"));
        // A smaller scale gives the drawing code a larger page: at 85%, 850 printable pixels hold
        // 1000 drawing units.
        EXPECT_EQ(form.Job()->PageSize().width(), qRound(form.Job()->PrintableWidthPx / 0.85));
    }
    TmvrPreviewForm again(&owner.w);
    again.dispComboBoxPerCentIndex();
    EXPECT_EQ(again.ComboBoxPerCent->currentText(), QStringLiteral("85%"));
    // A different title means a section with nothing stored, so the choice falls back to 100%.
    Owner other(QStringLiteral("单位资料维护"));
    TmvrPreviewForm third(&other.w);
    third.dispComboBoxPerCentIndex();
    EXPECT_EQ(third.ComboBoxPerCent->currentText(), QStringLiteral("100%"));
}

TEST_F(PreviewWindow, FitWidthMarginsAndStatus) {
    Owner owner(QStringLiteral("人员资料维护"));
    // One entry for each drawing call: left, top, right and bottom margin, then page width and
    // height.
    std::vector<std::array<int, 6>> calls;
    // The callback captures this by reference, so changing it later changes the page count of the
    // next drawing run.
    int pages = 1;
    {
        TmvrPreviewForm form(&owner.w);
        form.Options.ContentWidth = 1500;
        form.OnDrawPages = [&](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
            calls.push_back({l, t, r, b, w, h});
            for (int i = 0; i < pages; ++i)
                p.NewPage();
        };
        form.ComboBoxPerCent->setCurrentIndex(12); // 按整宽
        form.ComboBoxPerCentCloseUp();
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(calls.empty());
        // Fitting to the width makes the page exactly as wide as the ContentWidth given above.
        EXPECT_EQ(calls.back()[4], 1500);
        EXPECT_EQ(calls.back()[0], 19);
        // One page: only the paper in the status bar.
        EXPECT_EQ(form.StatusText(1), QStringLiteral("纸张:210.0mm×297.0mm"));
        EXPECT_FALSE(form.NNext->isEnabled());

        pages = 3;
        form.SetPanelSize(Qt::LeftEdge, 40);
        // Setting the panel size does not by itself draw the pages again; this call does, as at
        // the end of dragging a ruler.
        form.RulerMoved();
        // The margin passed on is one less than the panel size, so 40 gives 39.
        EXPECT_EQ(calls.back()[0], 39);
        EXPECT_EQ(form.StatusText(1), QStringLiteral("第1页/共3页  纸张:210.0mm×297.0mm"));
        EXPECT_FALSE(form.NPRIOR->isEnabled());
        EXPECT_TRUE(form.NNext->isEnabled());
        form.NLastClick();
        EXPECT_EQ(form.Preview()->PageNumber(), 3);
        EXPECT_FALSE(form.NLast->isEnabled());
        // The moved margin is not stored while the window is open. Closing it writes the value, as
        // the check after the block shows, and the untouched top margin stays unstored.
        EXPECT_TRUE(PrintOptionValue(false, QStringLiteral("人员资料维护"), PrintKey::PageLeft).isEmpty());
        form.ToolButtonCloseClick();
    }
    EXPECT_EQ(PrintOptionValue(false, QStringLiteral("人员资料维护"), PrintKey::PageLeft), QStringLiteral("40"));
    EXPECT_TRUE(PrintOptionValue(false, QStringLiteral("人员资料维护"), PrintKey::PageTop).isEmpty());
    TmvrPreviewForm again(&owner.w);
    EXPECT_EQ(again.PanelSize(Qt::LeftEdge), 40);
}

TEST_F(PreviewWindow, PrintsARangeDoubleSidedThroughTheDialog) {
    ScriptedPrompter prompter;
    Owner owner(QStringLiteral("租金台账"));
    TmvrPreviewForm form(&owner.w);
    form.OnDrawPages = [&](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
        DrawTableDocument(p, table(200), l, t, r, b, w, h);
    };
    form.PreparePreview();
    // The range 2 to 4 chosen below must lie inside the document with pages left over on both
    // sides, or leaving pages out would prove nothing.
    ASSERT_GE(form.Job()->PageCount, 5);
    form.DoubleSideClick(true);
    EXPECT_EQ(PrintOptionValue(false, QStringLiteral("租金台账"), PrintKey::DoubleSide), QStringLiteral("1"));

    // Cancelled: nothing printed.
    auto old = setModalRunner([](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_FALSE(form.PrintDocument(true));
    setModalRunner([&](QDialog* d) {
        auto* dialog = qobject_cast<PrintDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        dialog->ComboPrinter->setCurrentIndex(0);
        dialog->EditPdfPath->setText(path("ledger.pdf"));
        dialog->SpinCopies->setValue(1);
        dialog->SpinFrom->setValue(2);
        dialog->SpinTo->setValue(4);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(form.PrintDocument(true));
    setModalRunner(old);
    // Double-sided printing runs in two passes: from pages 2 to 4 the odd page 3 goes first, then
    // the even pages 2 and 4.
    EXPECT_EQ(form.Job()->LastPrinted(), (std::vector<std::vector<int>>{{3}, {2, 4}}));
    // One prompt in all: the cancelled attempt asked nothing, and the two passes share a single
    // question.
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_EQ(prompter.texts()[0], TmvrPreviewForm::DoubleSidePrompt());
    EXPECT_EQ(PrintOptionValue(false, QStringLiteral("租金台账"), PrintKey::Copies), QStringLiteral("1"));
    // pdftotext drops the spaces between Chinese characters.
    const QString fronts = pdfText(path("ledger.pdf")).remove(QLatin1Char(' '));
    EXPECT_TRUE(fronts.contains(QStringLiteral("设备资料清单")));
    EXPECT_TRUE(fronts.contains(QStringLiteral("第3页共")));
    EXPECT_FALSE(fronts.contains(QStringLiteral("第2页共")));
    // The second pass goes to a file of its own with -2 added to the name, so it does not
    // overwrite the first.
    const QString backs = pdfText(path("ledger-2.pdf")).remove(QLatin1Char(' '));
    EXPECT_TRUE(backs.contains(QStringLiteral("第2页共")));
    EXPECT_TRUE(backs.contains(QStringLiteral("第4页共")));
}

TEST_F(PreviewWindow, FailingCallbackKeepsTheRecordedPagesAndPrintsNothing) {
    ScriptedPrompter prompter;
    Owner owner(QStringLiteral("设备履历"));
    TmvrPreviewForm form(&owner.w);
    // Throws after two complete pages, so the test can tell pages already recorded from the failed
    // run as a whole.
    form.OnDrawPages = [&](TMvrPrinter& p, int, int, int, int, int, int) {
        p.NewPage();
        p.NewPage();
        throw std::runtime_error("boom");
    };
    EXPECT_FALSE(form.RenderPages());
    // The busy state has to end on the error path as well, not just after a successful run.
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(form.Job()->PageCount, 2);
    EXPECT_NE(form.Job()->GetPage(2), nullptr);
    EXPECT_EQ(prompter.last(), QStringLiteral("生成打印页面出错：boom"));
    // Two pages are available, yet printing is refused because the drawing did not finish, and no
    // pass is recorded in LastPrinted.
    EXPECT_FALSE(form.PrintDocument(false));
    EXPECT_TRUE(form.Job()->LastPrinted().empty());
}

TEST_F(PreviewWindow, PrintSetupStoresPaperAndOrientation) {
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.OnDrawPages = [&](TMvrPrinter& p, int, int, int, int, int, int) { p.NewPage(); };
    form.PreparePreview();
    auto old = setModalRunner([](QDialog* d) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(d);
        dialog->RadioLandscape->setChecked(true);
        // The A5 entry is found by its text, so the test does not depend on the order of the paper
        // list.
        for (int i = 0; i < dialog->ComboPaper->count(); ++i)
            if (dialog->ComboPaper->itemText(i).startsWith(QLatin1String("A5")))
                dialog->ComboPaper->setCurrentIndex(i);
        return int(QDialog::Accepted);
    });
    form.ToolButtonSetupClick();
    setModalRunner(old);
    const QString sec = QStringLiteral("设备资料维护");
    // The stored number is one higher than the option: landscape is written as 2 and read back as
    // Orientation 1.
    EXPECT_EQ(PrintOptionValue(false, sec, PrintKey::Orient), QStringLiteral("2"));
    EXPECT_EQ(PrintOptionValue(false, sec, PrintKey::PaperSize), QStringLiteral("11"));
    EXPECT_TRUE(form.Job()->Landscape());
    // Sizes are in tenths of a millimetre. A5 is 148 by 210 mm, and in landscape the long side
    // becomes the width, so 2100 by 1480.
    EXPECT_EQ(form.Job()->PaperWidth, 2100);
    EXPECT_EQ(form.Job()->PaperHeight, 1480);
    EXPECT_FALSE(form.ToolButtonRotate->isHidden());
    EXPECT_EQ(ReadPrintOptions(sec).Orientation, 1);
}

// Pictures of the window for a person to look at: run with ZEPH_SCREENSHOT_DIR set, on a display.
TEST_F(PreviewWindow, Screenshots) {
    const QString out = qEnvironmentVariable("ZEPH_SCREENSHOT_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "ZEPH_SCREENSHOT_DIR not set";
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN"));
    QFont::insertSubstitution(QStringLiteral("黑体"), QStringLiteral("WenQuanYi Zen Hei"));
    Owner owner(QStringLiteral("设备资料维护"));
    // Builds a new form for each picture. The orientation is set before PreparePreview so that the
    // pages are recorded with it, and landscape gets a table with 8 instead of 5 as its second
    // argument.
    auto shot = [&](const QString& name, bool landscape, std::function<void(TmvrPreviewForm&)> zoom) {
        TmvrPreviewForm form(&owner.w);
        form.Options.Orientation = landscape ? 1 : 0;
        form.OnDrawPages = [&](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
            DrawTableDocument(p, table(300, landscape ? 8 : 5), l, t, r, b, w, h);
        };
        form.PreparePreview();
        // Clears any maximised state first, so that the size set next is the size of the saved
        // picture.
        form.setWindowState(Qt::WindowNoState);
        form.resize(1200, 900);
        form.show();
        QApplication::processEvents();
        zoom(form);
        // Events are handled once after show and again after the zoom, so layout and repainting
        // are done before the window is grabbed.
        QApplication::processEvents();
        form.grab().save(out + QLatin1Char('/') + name);
    };
    shot(QStringLiteral("preview_100.png"), false, [](TmvrPreviewForm& f) { f.bbZoomNormalClick(); });
    shot(QStringLiteral("preview_fitwidth.png"), false, [](TmvrPreviewForm& f) { f.bbZoomWClick(); });
    shot(QStringLiteral("preview_landscape.png"), true, [](TmvrPreviewForm& f) { f.bbZoomHClick(); });
}
