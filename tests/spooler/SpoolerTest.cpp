#include "SpoolerFixture.h"

#include "gridtools/Modal.h"
#include "printing/MvrPreview.h"
#include "printing/PrintDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

using namespace zeph;
using zeph::test::Spooler;
using zeph::test::SpoolerFixture;

namespace {

// The client library reads CUPS_SERVER once, at its first use: set it before any test runs.
struct SpoolerEnvironment : ::testing::Environment {
    void SetUp() override {
        const Spooler& s = Spooler::get();
        if (!s.socket.isEmpty())
            qputenv("CUPS_SERVER", s.socket.toUtf8());
        // A user's own default destination would hide the server's.
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
    }
};
[[maybe_unused]] ::testing::Environment* const spoolerEnvironment =
    ::testing::AddGlobalTestEnvironment(new SpoolerEnvironment);

struct Owner {
    explicit Owner(const QString& caption) { w.setWindowTitle(caption); }
    QWidget w;
};

// Checks a printed page of the three-page table: its title, its rows in order, its footer, and no
// row of another page.
void expectTablePage(const QString& text, int page, int pages, const QString& what) {
    EXPECT_TRUE(text.contains(QStringLiteral("设备资料清单"))) << what.toStdString() << " page " << page;
    EXPECT_TRUE(text.contains(QStringLiteral("第%1页共%2页").arg(page).arg(pages)))
        << what.toStdString() << " page " << page << ":\n"
        << text.toStdString();
    static const QRegularExpression row(QStringLiteral("ROW(\\d{3})"));
    std::vector<int> rows;
    for (auto it = row.globalMatch(text); it.hasNext();)
        rows.push_back(it.next().captured(1).toInt());
    ASSERT_FALSE(rows.empty()) << what.toStdString() << " page " << page;
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], rows[i - 1] + 1) << what.toStdString() << " page " << page << ": rows out of order";
    if (page == 1) {
        EXPECT_EQ(rows.front(), 1) << what.toStdString();
    }
    if (page == pages) {
        EXPECT_EQ(rows.size(), 1u) << what.toStdString() << ": the last page holds the one row left";
    }
}

} // namespace

using PrintSpooler = SpoolerFixture;

TEST_F(PrintSpooler, SetupWindowListsBothQueuesBesideThePdfPrinterWithTheDefaultFirst) {
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.OnDrawPages = threePageTable();
    form.PreparePreview();
    QStringList listed;
    QString current;
    QStringList papers;
    auto old = setModalRunner([&](QDialog* d) {
        auto* dialog = qobject_cast<PrintSetupDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        for (int i = 0; i < dialog->ComboPrinter->count(); ++i)
            listed << dialog->ComboPrinter->itemText(i);
        current = dialog->ComboPrinter->currentText();
        for (int i = 0; i < dialog->ComboPaper->count(); ++i)
            papers << dialog->ComboPaper->itemText(i);
        return int(QDialog::Rejected);
    });
    form.ToolButtonSetupClick();
    setModalRunner(old);
    // The queues sort the other way round by name: the default leads because it is the default.
    EXPECT_EQ(listed, (QStringList{SystemPrinter::pdfPrinterName(), QString::fromLatin1(PdfQueue),
                                   QString::fromLatin1(RawQueue)}));
    EXPECT_EQ(current, QString::fromLatin1(PdfQueue));
    // The paper list is the queue's own (its driver's forms), with A4 selected.
    EXPECT_TRUE(papers.filter(QStringLiteral("A4")).size() >= 1) << papers.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(papers.size(), 10);
    EXPECT_EQ(form.Job()->PaperWidth, 2100);
    EXPECT_EQ(form.Job()->OffsetX, 42); // the queue's 12-point unprintable strip
}

TEST_F(PrintSpooler, ThreePageTableArrivesAsThreePagesOnTheChosenPaper) {
    // The page as drawn, and the sheet that comes out: a landscape page lies turned on its sheet.
    struct Case {
        const char* what;
        int orientation, paperSize, customW, customL;
        QSizeF page, sheet;
    };
    const std::vector<Case> cases = {
        {"A4 portrait", 0, 9, 0, 0, {210, 297}, {210, 297}},
        {"A4 landscape", 1, 9, 0, 0, {297, 210}, {210, 297}},
        {"custom 241 x 280 mm", 0, 0, 2410, 2800, {241, 280}, {241, 280}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner(QStringLiteral("设备资料维护"));
        TmvrPreviewForm form(&owner.w);
        form.Options.PrinterIndex = indexOf(PdfQueue);
        form.Options.Orientation = c.orientation;
        form.Options.PaperSize = c.paperSize;
        form.Options.CustomWidth = c.customW;
        form.Options.CustomLength = c.customL;
        if (c.customW > 0)
            form.Options.FormName = QStringLiteral("createcustompage");
        form.OnDrawPages = threePageTable();
        const auto before = pdfJobs();
        ASSERT_TRUE(form.PrintDocument(false));
        ASSERT_EQ(form.Job()->PageCount, 3);
        EXPECT_EQ(SystemPrinter::instance().PrinterName(), QString::fromLatin1(PdfQueue));
        ASSERT_TRUE(waitForJobs());
        const auto jobs = since(before, pdfJobs());
        ASSERT_EQ(jobs.size(), 1u);
        // The paper: three sheets of the chosen size.
        ASSERT_EQ(pdfPages(jobs[0]), 3);
        for (int page = 1; page <= 3; ++page) {
            const QSizeF mm = pdfPageSizeMm(jobs[0], page);
            EXPECT_NEAR(mm.width(), c.sheet.width(), 1.0) << "sheet " << page;
            EXPECT_NEAR(mm.height(), c.sheet.height(), 1.0) << "sheet " << page;
        }
        // The document the spooler received: each page's lines in order, the page as chosen. (Text
        // is read here: the queue's PDF to PostScript to PDF round trip drops the fonts' text.)
        const QString doc = received(jobIdOf(jobs[0]));
        ASSERT_EQ(pdfPages(doc), 3);
        for (int page = 1; page <= 3; ++page) {
            const QSizeF mm = pdfPageSizeMm(doc, page);
            EXPECT_NEAR(mm.width(), c.page.width(), 1.0) << "page " << page;
            EXPECT_NEAR(mm.height(), c.page.height(), 1.0) << "page " << page;
            expectTablePage(pdfPageText(doc, page), page, 3, QString::fromLatin1(c.what));
        }
    }
}

TEST_F(PrintSpooler, TwoCopiesComeTogetherInOneJobThatTheSpoolerDoesNotMultiply) {
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.Options.PrinterIndex = indexOf(PdfQueue);
    form.Options.Copies = 2;
    form.OnDrawPages = threePageTable();
    const auto before = pdfJobs();
    ASSERT_TRUE(form.PrintDocument(false));
    ASSERT_TRUE(waitForJobs());
    const auto jobs = since(before, pdfJobs());
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(pdfPages(jobs[0]), 6);
    const QString doc = received(jobIdOf(jobs[0]));
    ASSERT_EQ(pdfPages(doc), 6);
    const int order[] = {1, 1, 2, 2, 3, 3};
    for (int sheet = 1; sheet <= 6; ++sheet)
        EXPECT_TRUE(pdfPageText(doc, sheet).contains(QStringLiteral("第%1页共3页").arg(order[sheet - 1])))
            << "sheet " << sheet;
    // The copies are in the document; the spooler must not make more of them (no copies
    // attribute means one).
    const QString copies = jobAttribute(PdfQueue, jobIdOf(jobs[0]), QStringLiteral("copies"));
    EXPECT_TRUE(copies.isEmpty() || copies == QLatin1String("1")) << copies.toStdString();
    EXPECT_EQ(jobAttribute(PdfQueue, jobIdOf(jobs[0]), QStringLiteral("job-state")), QStringLiteral("completed"));
}

TEST_F(PrintSpooler, ManualDoubleSidedSendsTheFrontsThenAfterThePromptTheBacks) {
    // Answers the prompt only once the spooler has the first side, and notes what it had then.
    struct FlipPrompter : ScriptedPrompter {
        std::map<int, QString> before;
        std::vector<QString> atPrompt;
        bool prompt(MessageKind kind, const QString& caption, const QString& text) override {
            waitForJobs();
            atPrompt = since(before, pdfJobs());
            return ScriptedPrompter::prompt(kind, caption, text);
        }
    } prompter;
    Owner owner(QStringLiteral("租金台账"));
    TmvrPreviewForm form(&owner.w);
    form.Options.PrinterIndex = indexOf(PdfQueue);
    form.OnDrawPages = threePageTable();
    form.DoubleSideClick(true);
    prompter.before = pdfJobs();
    ASSERT_TRUE(form.PrintDocument(false));
    ASSERT_EQ(prompter.texts(), QStringList{TmvrPreviewForm::DoubleSidePrompt()});
    ASSERT_EQ(prompter.atPrompt.size(), 1u) << "the first side is one job, sent before the prompt";
    ASSERT_TRUE(waitForJobs());
    const auto jobs = since(prompter.before, pdfJobs());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], prompter.atPrompt[0]);
    ASSERT_EQ(pdfPages(jobs[0]), 2);
    ASSERT_EQ(pdfPages(jobs[1]), 1);
    const QString fronts = received(jobIdOf(jobs[0])), backs = received(jobIdOf(jobs[1]));
    expectTablePage(pdfPageText(fronts, 1), 1, 3, QStringLiteral("fronts"));
    expectTablePage(pdfPageText(fronts, 2), 3, 3, QStringLiteral("fronts"));
    expectTablePage(pdfPageText(backs, 1), 2, 3, QStringLiteral("backs"));
}

TEST_F(PrintSpooler, RawQueueReceivesOneNonEmptyJobPerPrint) {
    ScriptedPrompter prompter;
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.OnDrawPages = threePageTable();
    form.PreparePreview();
    // Chosen in the print dialog: the raw queue, pages 2 to 2, double-sided: one pass, one job.
    form.DoubleSideClick(true);
    auto old = setModalRunner([&](QDialog* d) {
        auto* dialog = qobject_cast<PrintDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        dialog->ComboPrinter->setCurrentIndex(dialog->ComboPrinter->findText(QString::fromLatin1(RawQueue)));
        dialog->SpinFrom->setValue(2);
        dialog->SpinTo->setValue(2);
        return int(QDialog::Accepted);
    });
    auto before = rawJobs();
    ASSERT_TRUE(form.PrintDocument(true));
    setModalRunner(old);
    EXPECT_TRUE(prompter.texts().isEmpty());
    ASSERT_TRUE(waitForJobs());
    auto jobs = since(before, rawJobs());
    ASSERT_EQ(jobs.size(), 1u);
    QFile f(jobs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_GT(f.size(), 1000);
    f.close();
    EXPECT_EQ(pdfPages(jobs[0]), 1);
    EXPECT_TRUE(pdfPageText(jobs[0], 1).contains(QStringLiteral("第2页共3页")));

    // Whole document, single-sided, to the same queue (kept from the dialog): again exactly one job.
    form.DoubleSideClick(false);
    before = rawJobs();
    ASSERT_TRUE(form.PrintDocument(false));
    ASSERT_TRUE(waitForJobs());
    jobs = since(before, rawJobs());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(pdfPages(jobs[0]), 3);
    EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(PrintSpooler, QueueStoppedOrDeletedAfterTheSetupWindowOpenedEndsInAMessage) {
    ScriptedPrompter prompter;
    const QString raw = QString::fromLatin1(RawQueue), pdf = QString::fromLatin1(PdfQueue);
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.OnDrawPages = threePageTable();
    form.PreparePreview();
    // The setup window picks the raw queue; `meanwhile` happens while it is open.
    auto chooseRaw = [&](std::function<void()> meanwhile) {
        auto old = setModalRunner([&](QDialog* d) {
            auto* dialog = qobject_cast<PrintSetupDialog*>(d);
            EXPECT_NE(dialog, nullptr);
            meanwhile();
            dialog->ComboPrinter->setCurrentIndex(dialog->ComboPrinter->findText(raw));
            return int(QDialog::Accepted);
        });
        form.ToolButtonSetupClick();
        setModalRunner(old);
    };

    // Stopped: printing asks first; Cancel sends nothing, OK leaves the job waiting in the queue.
    chooseRaw([] { lp(QStringLiteral("cupsdisable"), {QString::fromLatin1(RawQueue)}); });
    ASSERT_EQ(SystemPrinter::instance().PrinterName(), raw);
    auto before = rawJobs();
    prompter.answer(false);
    EXPECT_FALSE(form.PrintDocument(false));
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_EQ(prompter.messages()[0].kind, MessageKind::Question);
    EXPECT_EQ(prompter.last(), QStringLiteral("打印机“Zeph_Box”已暂停，打印任务将留在打印队列中，待打印机恢复后才会输出。\n"
                                              "是否仍然打印？"));
    EXPECT_TRUE(lp(QStringLiteral("lpstat"), {QStringLiteral("-o"), raw}).trimmed().isEmpty());
    prompter.answer(true);
    EXPECT_TRUE(form.PrintDocument(false));
    EXPECT_FALSE(lp(QStringLiteral("lpstat"), {QStringLiteral("-o"), raw}).trimmed().isEmpty());
    lp(QStringLiteral("cupsenable"), {raw});
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(since(before, rawJobs()).size(), 1u);

    // Not accepting jobs: a message, nothing sent.
    prompter.clear();
    lp(QStringLiteral("cupsreject"), {raw});
    before = rawJobs();
    EXPECT_FALSE(form.PrintDocument(false));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("打印机“Zeph_Box”拒绝接收打印任务，请检查打印机的设置。")});
    lp(QStringLiteral("cupsaccept"), {raw});

    // Deleted while the setup window is open: the choice is refused and the printer stays.
    form.Options.PrinterIndex = indexOf(PdfQueue);
    form.PreparePreview();
    prompter.clear();
    chooseRaw([] { lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromLatin1(RawQueue)}); });
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("打印机“Zeph_Box”已不存在，请重新选择打印机。")});
    EXPECT_EQ(SystemPrinter::instance().PrinterName(), pdf);

    // Deleted after the setup window took it: printing offers the default printer instead.
    restoreQueues();
    chooseRaw([] {});
    ASSERT_EQ(SystemPrinter::instance().PrinterName(), raw);
    lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), raw});
    prompter.clear();
    prompter.answer(false);
    auto beforePdf = pdfJobs();
    EXPECT_FALSE(form.PrintDocument(false));
    EXPECT_EQ(prompter.texts(),
              QStringList{QStringLiteral("打印机“Zeph_Box”已不存在或无法连接，是否改用默认打印机“Zeph_PDF”打印？")});
    prompter.answer(true);
    EXPECT_TRUE(form.PrintDocument(false));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(since(beforePdf, pdfJobs()).size(), 1u);
}

TEST_F(PrintSpooler, QueueDeletedWhileThePaperIsTurnedFailsTheSecondSideWithAMessage) {
    struct DeletingPrompter : ScriptedPrompter {
        bool prompt(MessageKind kind, const QString& caption, const QString& text) override {
            // The fronts come out (deleting a queue cancels its waiting jobs), then the queue goes.
            if (text == TmvrPreviewForm::DoubleSidePrompt()) {
                waitForJobs();
                lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QString::fromLatin1(RawQueue)});
            }
            return ScriptedPrompter::prompt(kind, caption, text);
        }
    } prompter;
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.Options.PrinterIndex = indexOf(RawQueue);
    form.OnDrawPages = threePageTable();
    form.DoubleSideClick(true);
    const auto before = rawJobs();
    EXPECT_FALSE(form.PrintDocument(false));
    ASSERT_EQ(prompter.messages().size(), 2u);
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("打印任务未能送到打印机“Zeph_Box”："))) << prompter.last().toStdString();
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(since(before, rawJobs()).size(), 1u) << "the first side only";
}

namespace {

QImage gray(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

// The box around everything darker than mid-grey.
QRect inkBox(const QImage& g) {
    int l = g.width(), t = g.height(), r = -1, b = -1;
    for (int y = 0; y < g.height(); ++y) {
        const uchar* line = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x)
            if (line[x] < 128) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// Share of pixels of either grey image with no pixel of like shade within one pixel in the other:
// two rasterisers may place an edge half a pixel apart.
double mismatch(const QImage& a, const QImage& b) {
    auto matched = [](const QImage& x, const QImage& y, int px, int py) {
        const int v = x.constScanLine(py)[px];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx >= 0 && qy >= 0 && qx < y.width() && qy < y.height() &&
                    std::abs(int(y.constScanLine(qy)[qx]) - v) <= 64)
                    return true;
            }
        return false;
    };
    qint64 off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            off += !matched(a, b, x, y) || !matched(b, a, x, y);
    return double(off) / (qint64(a.width()) * a.height());
}

} // namespace

TEST_F(PrintSpooler, PreviewPagesEqualThePrintedSheets) {
    const QString shots = qEnvironmentVariable("ZEPH_SCREENSHOT_DIR");
    struct Case {
        const char* what;
        int orientation;
        int customW, customL;
    };
    for (const Case& c : {Case{"portrait", 0, 0, 0}, Case{"landscape", 1, 0, 0}, Case{"custom", 0, 2410, 2800}}) {
        SCOPED_TRACE(c.what);
        Owner owner(QStringLiteral("设备资料维护"));
        TmvrPreviewForm form(&owner.w);
        form.Options.PrinterIndex = indexOf(PdfQueue);
        form.Options.Orientation = c.orientation;
        form.Options.PaperSize = 9;
        form.Options.CustomWidth = c.customW;
        form.Options.CustomLength = c.customL;
        if (c.customW > 0)
            form.Options.FormName = QStringLiteral("createcustompage");
        form.OnDrawPages = threePageTable();
        form.setWindowState(Qt::WindowNoState);
        form.resize(1500, 1400);
        form.show();
        const auto before = pdfJobs();
        ASSERT_TRUE(form.PrintDocument(false));
        QApplication::processEvents();
        form.bbZoomNormalClick();
        ASSERT_EQ(form.Preview()->ZoomPercent(), 100);
        ASSERT_TRUE(waitForJobs());
        const auto jobs = since(before, pdfJobs());
        ASSERT_EQ(jobs.size(), 1u);
        for (int page : {1, 3}) {
            SCOPED_TRACE(page);
            form.Preview()->SetPageNumber(page);
            QApplication::processEvents();
            // The sheet as the preview shows it at real size, without its guide lines.
            QWidget* paper = form.Preview()->PaperBox();
            QWidget* image = form.Preview()->PageImage();
            QImage preview(paper->size(), QImage::Format_RGB32);
            preview.fill(Qt::white);
            {
                QPainter p(&preview);
                p.drawImage(image->pos(), image->grab().toImage());
            }
            const QString base = path(QStringLiteral("%1-%2").arg(QLatin1String(c.what)).arg(page));
            const QImage sheet = pdfPageImage(jobs[0], page, ScreenDpi(), base);
            ASSERT_FALSE(sheet.isNull());
            if (!shots.isEmpty()) {
                preview.save(shots + QStringLiteral("/spooler_%1_p%2_preview.png").arg(QLatin1String(c.what)).arg(page));
                sheet.save(shots + QStringLiteral("/spooler_%1_p%2_paper.png").arg(QLatin1String(c.what)).arg(page));
            }
            ASSERT_LE(std::abs(sheet.width() - preview.width()), 1);
            ASSERT_LE(std::abs(sheet.height() - preview.height()), 1);
            const QImage a = gray(preview), b = gray(sheet.copy(QRect(QPoint(0, 0), preview.size())));
            const QRect inkA = inkBox(a), inkB = inkBox(b);
            ASSERT_FALSE(inkA.isNull());
            // Margins, scale and the unprintable strip: the drawing sits in the same place.
            EXPECT_LE(std::abs(inkA.left() - inkB.left()), 1) << "preview " << inkA.left() << " paper " << inkB.left();
            EXPECT_LE(std::abs(inkA.top() - inkB.top()), 1) << "preview " << inkA.top() << " paper " << inkB.top();
            EXPECT_LE(std::abs(inkA.right() - inkB.right()), 1) << "preview " << inkA.right() << " paper " << inkB.right();
            EXPECT_LE(std::abs(inkA.bottom() - inkB.bottom()), 1)
                << "preview " << inkA.bottom() << " paper " << inkB.bottom();
            // A shift of two pixels leaves well over 1% unmatched on a full page.
            EXPECT_LT(mismatch(a, b), 0.005);
        }
    }
}

TEST_F(PrintSpooler, AQueueAddedAfterTheChoiceDoesNotRedirectThePrint) {
    // A queue that sorts before the chosen one moves it down the list: the print still goes to
    // the printer the user chose, not to whatever now stands at its old place.
    const QString raw = QString::fromLatin1(RawQueue);
    const QString other = QStringLiteral("Zeph_Aaa");
    const QString otherOut = QFileInfo(Spooler::get().rawOut).path() + QStringLiteral("/aaa");
    ASSERT_TRUE(QDir().mkpath(otherOut));
    Owner owner(QStringLiteral("设备资料维护"));
    TmvrPreviewForm form(&owner.w);
    form.Options.PrinterIndex = indexOf(RawQueue);
    form.OnDrawPages = threePageTable();
    form.PreparePreview();
    ASSERT_EQ(SystemPrinter::instance().PrinterName(), raw);
    lp(QStringLiteral("lpadmin"), {QStringLiteral("-p"), other, QStringLiteral("-E"), QStringLiteral("-v"),
                                   QStringLiteral("zephfolder:") + otherOut});
    ASSERT_EQ(SystemPrinter::instance().PrinterNames().value(form.Options.PrinterIndex), other);
    const auto before = rawJobs();
    EXPECT_TRUE(form.PrintDocument(false));
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(SystemPrinter::instance().PrinterName(), raw);
    EXPECT_EQ(since(before, rawJobs()).size(), 1u);
    EXPECT_TRUE(QDir(otherOut).entryList({QStringLiteral("job-*.prn")}).isEmpty());
    lp(QStringLiteral("lpadmin"), {QStringLiteral("-x"), other});
}
