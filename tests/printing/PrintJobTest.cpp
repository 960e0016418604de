/*
 * Checks printing from plain arithmetic up to real PDF output. The first tests call the free
 * functions for page size, paper measures, page range and page order with literal numbers and need
 * no printer. The PrintJob tests take TMvrPrinter through BeginDoc, NewPage, EndDoc and Print,
 * then compare LastPrinted and the text extracted from the PDF. The PrintOptionFile test writes
 * settings to the ini file in the temporary folder and reads them back. Both fixture names are
 * aliases of PrintFixture, so they share its set-up.
 */
#include "PrintFixture.h"

#include "data/IniFile.h"

#include <QFile>
#include <QPrinter>

using namespace zeph;
using zeph::test::PrintFixture;

// Scaling divides: a smaller percentage gives the page more pixels, so 85% makes 700 / 0.85 =
// 823.5, rounded to 824. Types 1 to 3 take the width, the height or both from the content and
// leave the other side at the printable size. Types 4 and 5 derive the other side from the
// 700:1000 ratio: 1200 wide gives 1200 * 1000 / 700 = 1714 high, and 500 high gives 350 wide.
TEST(PageSizeRule, ScalesAndFitModes) {
    struct Case {
        const char* what;
        int type;
        // Fractions rather than whole percents: 0.85 is 85%. Zero cannot be divided by, hence the
        // fallback case.
        double wp, hp;
        int contentW, contentH;
        QSize expected;
    };
    // Printable area 700 × 1000 pixels.
    const std::vector<Case> cases = {
        {"100%", 0, 1.0, 1.0, 800, 800, {700, 1000}},
        {"50% doubles the pixels", 0, 0.5, 0.5, 800, 800, {1400, 2000}},
        {"85%", 0, 0.85, 0.85, 800, 800, {824, 1176}},
        {"fit width", 1, 1, 1, 1500, 800, {1500, 1000}},
        {"fit height", 2, 1, 1, 1500, 2500, {700, 2500}},
        {"fit page", 3, 1, 1, 1500, 2500, {1500, 2500}},
        {"fit width keeping the aspect", 4, 1, 1, 1200, 800, {1200, 1714}},
        {"fit height keeping the aspect", 5, 1, 1, 1200, 500, {350, 500}},
        {"zero percent falls back to the printable size", 0, 0, 0, 800, 800, {700, 1000}},
    };
    for (const auto& c : cases) {
        TPrintOption o;
        o.PercentType = c.type;
        o.WidthPercent = c.wp;
        o.HeightPercent = c.hp;
        o.ContentWidth = c.contentW;
        o.ContentHeight = c.contentH;
        EXPECT_EQ(ComputePageSize(o, 700, 1000), c.expected) << c.what;
    }
}

// The printable size goes in as millimetres, the paper size and offsets as dots, and the results
// are tenths of a millimetre: 4960.6 dots / 600 dpi * 254 = 2100.
TEST(MeasurePageRule, PaperAndPrintableArea) {
    // A4 at 600 dpi with 4.2 mm strips: 210 mm = 4960.6 dots.
    DeviceMetrics a4{201, 288, 600, 600, 210 / 25.4 * 600, 297 / 25.4 * 600, 4.2 / 25.4 * 600, 4.2 / 25.4 * 600};
    PageMeasure m = MeasurePage(a4);
    EXPECT_EQ(m.PaperWidth, 2100);
    EXPECT_EQ(m.PaperHeight, 2970);
    EXPECT_EQ(m.OffsetX, 42);
    EXPECT_EQ(m.PrintableWidth, 2010);

    // Printable width 0.5 mm wider than a custom paper: the paper wins.
    DeviceMetrics wide{211, 280, 600, 600, 210.5 / 25.4 * 600, 297 / 25.4 * 600, 0, 0};
    m = MeasurePage(wide, 2105, 2970);
    EXPECT_EQ(m.PaperWidth, 2105);
    // The device claims 211 mm, which would be 2110 and overrun the sheet, so the value is cut to
    // 2105.
    EXPECT_EQ(m.PrintableWidth, 2105);

    // A roll printer reporting a tall sheet keeps only what is printed.
    DeviceMetrics roll{200, 100, 300, 300, 210 / 25.4 * 300, 600 / 25.4 * 300, 0, 2 / 25.4 * 300};
    m = MeasurePage(roll);
    // The device reports 600 mm of paper, but the height becomes the 2 mm offset plus the 100 mm
    // printed.
    EXPECT_EQ(m.PaperHeight, m.OffsetY + m.PrintableHeight);

    // Without a resolution the paper is the printable area.
    m = MeasurePage(DeviceMetrics{200, 280, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(m.PaperWidth, 2000);
    EXPECT_EQ(m.PaperHeight, 2800);
    // With zero dots per inch a dot count cannot be turned into a length, so the offset is zero as
    // well.
    EXPECT_EQ(m.OffsetX, 0);
}

// An upper bound of zero or less means the last page. Both ends are brought into 1..count, and a
// start beyond the end is lowered to it: 9..4 of 6 pages gives 4..4, while 7..9 gives 6..6.
TEST(PrintRange, Clamping) {
    struct Case {
        int from, to, count, expFrom, expTo;
    };
    for (const Case& c : std::vector<Case>{{1, 0, 6, 1, 6},
                                           {0, -3, 6, 1, 6},
                                           {2, 4, 6, 2, 4},
                                           {2, 99, 6, 2, 6},
                                           {9, 4, 6, 4, 4},
                                           {7, 9, 6, 6, 6},
                                           {-5, 3, 6, 1, 3}}) {
        const PageRange r = ClampPrintRange(c.from, c.to, c.count);
        EXPECT_EQ(r.from, c.expFrom) << c.from << ".." << c.to;
        EXPECT_EQ(r.to, c.expTo) << c.from << ".." << c.to;
    }
}

// Double-sided printing makes one job of the odd pages and a second of the even ones, going by the
// page number and not by the position in the range: 2..4 gives {3} and {2, 4}. A side without
// pages adds no empty job, so a single page stays one job. Copies repeat page by page within a
// job, as in 1, 1, 3, 3.
TEST(PrintOrder, CopiesTogetherAndDoubleSided) {
    using Jobs = std::vector<std::vector<int>>;
    EXPECT_EQ(PrintJobsOrder(1, 5, 1, true), (Jobs{{1, 3, 5}, {2, 4}}));
    EXPECT_EQ(PrintJobsOrder(2, 4, 1, true), (Jobs{{3}, {2, 4}}));
    EXPECT_EQ(PrintJobsOrder(1, 1, 1, true), (Jobs{{1}}));
    EXPECT_EQ(PrintJobsOrder(2, 2, 1, true), (Jobs{{2}}));
    EXPECT_EQ(PrintJobsOrder(1, 2, 3, false), (Jobs{{1, 1, 1, 2, 2, 2}}));
    EXPECT_EQ(PrintJobsOrder(1, 4, 2, true), (Jobs{{1, 1, 3, 3}, {2, 2, 4, 4}}));
}

using PrintJob = PrintFixture;

// Walks the job's states: 0 before BeginDoc and 2 after EndDoc. Pages can be added only in
// between, a second BeginDoc on an open document throws, and GetPage returns null for a page that
// was not recorded.
TEST_F(PrintJob, StateErrors) {
    TMvrPrinter job{TPrintOption{}};
    EXPECT_EQ(job.GetPage(1), nullptr);
    try {
        job.NewPage();
        FAIL();
    } catch (const PrintJobError& e) {
        EXPECT_STREQ(e.what(), "Error:No BeginDoc");
    }
    job.EndDoc(); // nothing without an open document
    EXPECT_EQ(job.State(), 0);
    job.BeginDoc();
    try {
        job.BeginDoc();
        FAIL();
    } catch (const PrintJobError& e) {
        EXPECT_STREQ(e.what(), "Error:It is Busy!");
    }
    job.NewPage();
    job.PageCanvas()->drawText(10, 10, QStringLiteral("x"));
    job.NewPage();
    // ToPage follows the recording, so after two NewPage calls it is 2. Page 1 can already be
    // fetched while page 2 is still open.
    EXPECT_EQ(job.ToPage, 2);
    EXPECT_NE(job.GetPage(1), nullptr);
    job.EndDoc();
    EXPECT_EQ(job.State(), 2);
    EXPECT_NE(job.GetPage(2), nullptr);
    EXPECT_EQ(job.GetPage(3), nullptr);
    EXPECT_THROW(job.NewPage(), PrintJobError);
}

// Lengths are kept both in tenths of a millimetre and in screen pixels, converted by dpi / 254. At
// 96 dpi, for example, 2100 becomes 793.7, rounded to 794. The 5 mm strips on both sides leave
// 2100 - 2 * 50 = 2000 printable.
TEST_F(PrintJob, MeasuresThePdfPrintersA4InBothUnits) {
    TMvrPrinter job{TPrintOption{}};
    EXPECT_EQ(job.PaperWidth, 2100);
    EXPECT_EQ(job.PaperHeight, 2970);
    EXPECT_EQ(job.OffsetX, 50);
    EXPECT_EQ(job.PrintableWidth, 2000);
    const int dpi = ScreenDpi();
    EXPECT_EQ(job.PaperWidthPx, qRound(2100.0 * dpi / 254));
    EXPECT_EQ(job.PrintableHeightPx, qRound(job.PrintableHeight * double(dpi) / 254));
    EXPECT_EQ(job.PageSize(), QSize(job.PrintableWidthPx, job.PrintableHeightPx));
}

// The paper can come from a size number, from custom measures or from a form name, which matches
// here in lower case. Landscape swaps the sides, so A3 becomes 4200 by 2970. An unknown paper
// number and printer index fall back to A4 on the current printer.
TEST_F(PrintJob, AppliesPaperOrientationAndCustomForms) {
    struct Case {
        const char* what;
        TPrintOption o;
        int paperW, paperH;
        bool landscape;
    };
    TPrintOption a5;
    a5.PaperSize = 11;
    TPrintOption a3Landscape;
    a3Landscape.PaperSize = 8;
    a3Landscape.Orientation = 1;
    TPrintOption custom;
    custom.CustomWidth = 2410;
    custom.CustomLength = 2794;
    custom.FormName = QStringLiteral("CreateCustomPage");
    TPrintOption byName;
    byName.FormName = QStringLiteral("letter");
    TPrintOption nonsense;
    nonsense.PaperSize = 31999;
    nonsense.PrinterIndex = 200;
    for (const Case& c : std::vector<Case>{{"A5", a5, 1480, 2100, false},
                                           {"A3 landscape", a3Landscape, 4200, 2970, true},
                                           {"custom form", custom, 2410, 2794, false},
                                           {"form by name", byName, 2160, 2790, false},
                                           {"unknown paper and printer", nonsense, 2100, 2970, false}}) {
        // Each case begins with the first printer selected, because the selection lives in the
        // singleton and not in the job.
        SystemPrinter::instance().SelectPrinter(0);
        TMvrPrinter job(c.o);
        EXPECT_EQ(job.PaperWidth, c.paperW) << c.what;
        EXPECT_EQ(job.PaperHeight, c.paperH) << c.what;
        EXPECT_EQ(job.Landscape(), c.landscape) << c.what;
    }
    TPrintOption readBack;
    ReadPrinterSettings(readBack);
    EXPECT_EQ(readBack.PrinterIndex, 0);
    EXPECT_EQ(readBack.PaperSize, 9);
    // The device counts orientation from 1 for portrait, whereas 1 in TPrintOption::Orientation
    // means landscape.
    EXPECT_EQ(readBack.DevOrientation, 1);
}

// Only pages 2 to 4 of 6 are printed, so the fronts hold page 3 alone and the backs hold 2 and 4.
// The prompt to turn the paper appears once, between the two jobs.
TEST_F(PrintJob, PrintsDoubleSidedToPdfWithThePromptBetween) {
    ScriptedPrompter prompter;
    TMvrPrinter job{TPrintOption{}};
    record(job, 6);
    // The range is set after recording, since NewPage moves ToPage along.
    job.FromPage = 2;
    job.ToPage = 4;
    ASSERT_TRUE(job.Print(true, QStringLiteral("翻页后按确定")));
    EXPECT_EQ(job.LastPrinted(), (std::vector<std::vector<int>>{{3}, {2, 4}}));
    ASSERT_EQ(prompter.texts(), QStringList{QStringLiteral("翻页后按确定")});
    const QString fronts = pdfText(path("out.pdf"));
    // The second job gets a file of its own, numbered after the first, so the backs do not
    // overwrite the fronts.
    const QString backs = pdfText(path("out-2.pdf"));
    EXPECT_TRUE(fronts.contains(QLatin1String("PAGE-3-END"))) << fronts.toStdString();
    EXPECT_FALSE(fronts.contains(QLatin1String("PAGE-2-END")));
    EXPECT_TRUE(backs.contains(QLatin1String("PAGE-2-END")));
    EXPECT_TRUE(backs.contains(QLatin1String("PAGE-4-END")));
    EXPECT_LT(backs.indexOf(QLatin1String("PAGE-2-END")), backs.indexOf(QLatin1String("PAGE-4-END")));
}

// Copies are made by repeating pages inside the job, which puts three of page 1 before the first
// of page 2. The printer's own copy count must still be 1 afterwards.
TEST_F(PrintJob, CopiesOfAPageComeTogetherAndThePrinterKeepsItsCopies) {
    TPrintOption o;
    o.Copies = 3;
    TMvrPrinter job(o);
    record(job, 2);
    SystemPrinter::instance().SetCopies(1);
    job.FromPage = 1;
    job.ToPage = 2;
    ASSERT_TRUE(job.Print(false, {}));
    EXPECT_EQ(job.LastPrinted(), (std::vector<std::vector<int>>{{1, 1, 1, 2, 2, 2}}));
    EXPECT_EQ(pdfText(path("out.pdf")).count(QLatin1String("PAGE-1-END")), 3);
    EXPECT_EQ(SystemPrinter::instance().Copies(), 1);
}

// Recording needs no output file, so the bad path shows up only in Print, which returns false and
// reports it in exactly one message.
TEST_F(PrintJob, UnwritablePdfPathEndsInAMessage) {
    ScriptedPrompter prompter;
    SystemPrinter::instance().SetPdfOutputPath(QStringLiteral("/nonexistent/folder/x.pdf"));
    TMvrPrinter job{TPrintOption{}};
    record(job, 2);
    EXPECT_FALSE(job.Print(false, {}));
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("无法写入文件：")));
}

TEST_F(PrintJob, PdfPathIsAskedForAndCancelPrintsNothing) {
    // An empty path makes Print ask the chooser. It is offered the document title plus ".pdf", and
    // its empty answer means cancel.
    SystemPrinter::instance().SetPdfOutputPath({});
    QString asked;
    auto old = SystemPrinter::instance().SetPdfPathChooser([&](const QString& s) {
        asked = s;
        return QString();
    });
    TPrintOption o;
    o.DocTitle = QStringLiteral("设备资料维护");
    TMvrPrinter job(o);
    record(job, 1);
    EXPECT_FALSE(job.Print(false, {}));
    EXPECT_EQ(asked, QStringLiteral("设备资料维护.pdf"));
    // The chooser captures a local variable by reference, so the previous one must be back before
    // the test returns.
    SystemPrinter::instance().SetPdfPathChooser(old);
}

using PrintOptionFile = PrintFixture;

// PrintOptionValue writes when its first argument is true and reads when it is false; a key not
// yet written reads as empty. Values that cannot be used must come back as the defaults: -1 for
// copies and printer, 0 for paper and percent type, 1.0 for the scales.
TEST_F(PrintOptionFile, RoundTripAndNonsense) {
    const QString sec = QStringLiteral("设备资料维护");
    EXPECT_TRUE(PrintOptionValue(false, sec, PrintKey::Copies).isEmpty());
    EXPECT_EQ(PrintOptionValue(true, sec, PrintKey::Copies, QStringLiteral("3")), QStringLiteral("3"));
    PrintOptionValue(true, sec, PrintKey::PrinterIndex, QStringLiteral("0"));
    PrintOptionValue(true, sec, PrintKey::PaperSize, QStringLiteral("11"));
    PrintOptionValue(true, sec, PrintKey::Orient, QStringLiteral("2"));
    PrintOptionValue(true, sec, PrintKey::PercentType, QStringLiteral("4"));
    PrintOptionValue(true, sec, PrintKey::WidthPercent, PercentText(0.85));
    PrintOptionValue(true, sec, PrintKey::HeightPercent, PercentText(1.25));
    TPrintOption o = ReadPrintOptions(sec);
    EXPECT_EQ(o.Copies, 3);
    EXPECT_EQ(o.PrinterIndex, 0);
    EXPECT_EQ(o.PaperSize, 11);
    // The file stores 2 for landscape, while the option holds 1.
    EXPECT_EQ(o.Orientation, 1);
    EXPECT_EQ(o.PercentType, 4);
    EXPECT_DOUBLE_EQ(o.WidthPercent, 0.85);
    EXPECT_DOUBLE_EQ(o.HeightPercent, 1.25);
    EXPECT_EQ(o.DocTitle, sec);
    EXPECT_EQ(IniFile::read(printOptionPath(), sec, PrintKey::WidthPercent), QStringLiteral("0.85"));

    // Another window's section is untouched.
    EXPECT_EQ(ReadPrintOptions(QStringLiteral("单位资料维护")).Copies, -1);

    struct Bad {
        QString key, value;
    };
    for (const Bad& b : std::vector<Bad>{{PrintKey::Copies, QStringLiteral("abc")},
                                         {PrintKey::Copies, QStringLiteral("99999999999999")},
                                         {PrintKey::PrinterIndex, QStringLiteral("-7")},
                                         {PrintKey::PaperSize, QStringLiteral("1e9")},
                                         {PrintKey::PercentType, QStringLiteral("9")},
                                         {PrintKey::WidthPercent, QStringLiteral("-0.5")},
                                         {PrintKey::HeightPercent, QStringLiteral("nan")},
                                         {PrintKey::PageLeft, QStringLiteral("-40")},
                                         {PrintKey::PageTop, QStringLiteral("1e12")}})
        PrintOptionValue(true, QStringLiteral("坏"), b.key, b.value);
    PrintOptionValue(true, QStringLiteral("坏"), PrintKey::Orient, QStringLiteral("x"));
    o = ReadPrintOptions(QStringLiteral("坏"));
    EXPECT_EQ(o.Copies, -1);
    EXPECT_EQ(o.PrinterIndex, -1);
    EXPECT_EQ(o.PaperSize, 0);
    EXPECT_EQ(o.PercentType, 0);
    EXPECT_DOUBLE_EQ(o.WidthPercent, 1.0);
    EXPECT_DOUBLE_EQ(o.HeightPercent, 1.0);
    EXPECT_EQ(o.Orientation, 0); // anything but "2" reads as portrait
    // Panel sizes have no fixed default; the caller passes one, here 20, and gets it back for a
    // negative or a huge value.
    EXPECT_EQ(ReadPanelSize(QStringLiteral("坏"), PrintKey::PageLeft, 20), 20);
    EXPECT_EQ(ReadPanelSize(QStringLiteral("坏"), PrintKey::PageTop, 20), 20);
}
