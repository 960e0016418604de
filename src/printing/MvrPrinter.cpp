/*
 * Records a document page by page and sends ranges of it to the printer held by SystemPrinter.
 * Constructing a job applies its options to that shared object and measures the paper; the pixel
 * page size that results is the same for every page of the job. BeginDoc opens the store, each
 * NewPage files the page before it and EndDoc files the last, so the state runs 0, 1, 2 and is not
 * set back. Print checks the printer, splits the range into passes and replays the stored
 * pictures.
 */
#include "printing/MvrPrinter.h"

#include "gridtools/Messages.h"
#include "printing/SystemPrinter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPrinter>
#include <cmath>

namespace zeph {

// With a page recorded at 96 dpi and a 600 dpi printer, dx is 0.16. A page 800 pixels wide going
// onto 4800 units gets the scale 6 * 0.16 = 0.96, and playback multiplies by 600 / 96 = 6.25,
// which gives the wanted 6. An empty page size returns early because it is the divisor.
void PlayPage(QPainter& painter, const QPicture& page, QSize pageSize, QSizeF target) {
    if (pageSize.isEmpty() || !painter.device())
        return;
    const double dx = double(page.logicalDpiX()) / painter.device()->logicalDpiX();
    const double dy = double(page.logicalDpiY()) / painter.device()->logicalDpiY();
    painter.save();
    painter.scale(target.width() / pageSize.width() * dx, target.height() / pageSize.height() * dy);
    painter.drawPicture(0, 0, page);
    painter.restore();
}

bool PrinterInstalled() { return SystemPrinter::instance().PrinterCount() > 0; }

// Settles the printer first, because the later settings go to whichever one is selected. Index -1
// stands for the default printer; an index out of range or above 255 keeps the current one. An
// orientation other than 0 or 1 and a copy count of 0 or less are left unapplied.
bool ApplyPrintOption(const TPrintOption& o) {
    SystemPrinter& sp = SystemPrinter::instance();
    const QStringList names = sp.PrinterNames();
    const int count = int(names.size());
    if (o.PrinterIndex == -1 || (o.PrinterIndex >= 0 && o.PrinterIndex < count && o.PrinterIndex <= 255)) {
        const int wanted = o.PrinterIndex == -1 ? sp.DefaultIndex() : o.PrinterIndex;
        const QString current = sp.PrinterName();
        if (o.PrinterIndex >= 0 && wanted == sp.PrinterIndex() && names.value(wanted) != current) {
            // Printers came or went since this one was chosen: its index now names another
            // printer. Keep the chosen one where it still is; a vanished one fails below.
            if (names.contains(current))
                sp.SelectPrinterNamed(current);
        } else if (wanted != sp.PrinterIndex() || names.value(wanted) != current) {
            sp.SelectPrinter(wanted);
        }
    }
    // A printer that fails the capability check is replaced by the default one, then by index 0.
    // Its name is taken before the switch, and spoolerReady later asks the user about the
    // replacement.
    if (!sp.CapabilitiesOk()) {
        const QString lost = sp.PrinterName();
        sp.SelectPrinter(-1);
        if (!sp.CapabilitiesOk())
            sp.SelectPrinter(0);
        sp.SetUnreachablePrinter(lost);
    }
    if (o.Orientation == 0 || o.Orientation == 1)
        sp.SetLandscape(o.Orientation == 1);
    if (o.Copies > 0)
        sp.SetCopies(o.Copies);

    const bool custom = o.CustomWidth > 0 && o.CustomLength > 0;
    auto findForm = [&](const QString& name) -> QPageSize {
        for (const QPageSize& f : sp.Forms())
            if (f.name().compare(name, Qt::CaseInsensitive) == 0 || f.key().compare(name, Qt::CaseInsensitive) == 0)
                return f;
        return {};
    };
    bool applied = false;
    bool selected = false;
    if (custom && o.FormName.compare(QLatin1String("createcustompage"), Qt::CaseInsensitive) == 0) {
        const QString formName = QStringLiteral("QenixCustomPage");
        if (sp.DefineForm(formName, o.CustomWidth, o.CustomLength)) {
            applied = sp.SelectPageSize(findForm(formName));
            selected = applied;
        }
    }
    // A custom size outranks the form name, which outranks the paper code. This branch also
    // catches a custom form that could not be defined or selected. Sizes are in 0.1 mm, so 2100 by
    // 2970 becomes 210.0 by 297.0 mm.
    if (custom && !selected) {
        applied = sp.SelectPageSize(QPageSize(QSizeF(o.CustomWidth / 10.0, o.CustomLength / 10.0),
                                              QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    } else if (!custom && !o.FormName.isEmpty()) {
        applied = sp.SelectPageSize(findForm(o.FormName));
    } else if (!custom && o.PaperSize > 0) {
        applied = sp.SelectPaperCode(o.PaperSize);
    }
    return applied;
}

void ReadPrinterSettings(TPrintOption& o) {
    SystemPrinter& sp = SystemPrinter::instance();
    o.PrinterIndex = sp.PrinterIndex();
    o.Orientation = sp.Landscape() ? 1 : 0;
    o.Copies = sp.Copies();
    o.PaperSize = sp.PaperCode();
    o.DevOrientation = sp.Landscape() ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------

TMvrPrinter::TMvrPrinter(const TPrintOption& options) {
    if (PrinterInstalled()) {
        m_options = options;
        setup();
    }
}

TMvrPrinter::~TMvrPrinter() {
    if (m_canvas.isActive())
        m_canvas.end();
    m_pages.SetStream(nullptr);
    m_stream.reset();
}

void TMvrPrinter::setMeasure(int& tenth, int& px, int value) {
    if (value < 0)
        return;
    tenth = value;
    px = TenthMmToPx(value, ScreenDpi());
}

void TMvrPrinter::measure(int a, int b) {
    const DeviceMetrics m = SystemPrinter::instance().Metrics();
    const PageMeasure pm = MeasurePage(m, a, b);
    setMeasure(OffsetX, OffsetXPx, pm.OffsetX);
    setMeasure(OffsetY, OffsetYPx, pm.OffsetY);
    setMeasure(PrintableWidth, PrintableWidthPx, pm.PrintableWidth);
    setMeasure(PrintableHeight, PrintableHeightPx, pm.PrintableHeight);
    setMeasure(PaperWidth, PaperWidthPx, pm.PaperWidth);
    setMeasure(PaperHeight, PaperHeightPx, pm.PaperHeight);
    m_dpiX = m.dpiX;
    m_dpiY = m.dpiY;
}

void TMvrPrinter::setup() {
    ApplyPrintOption(m_options);
    if (m_options.CustomWidth > 0 && m_options.CustomLength > 0)
        measure(m_options.CustomWidth, m_options.CustomLength);
    else
        measure(0, 0);
    // A zero in any of the four sizes makes a product zero; the 64-bit cast keeps large sizes from
    // overflowing. Paper code 9 then gets a second measurement, without the custom size.
    if (qint64(PaperWidth) * PrintableWidth == 0 || qint64(PaperHeight) * PrintableHeight == 0) {
        if (SystemPrinter::instance().SelectPaperCode(9))
            measure(0, 0);
    }
    m_landscape = SystemPrinter::instance().Landscape();
    m_options.Orientation = m_landscape ? 1 : 0;
    m_options.DevOrientation = m_landscape ? 2 : 1;
    m_pageSize = ComputePageSize(m_options, PrintableWidthPx, PrintableHeightPx);
}

// State 2, after EndDoc, counts as busy too, so one job object records one document.
void TMvrPrinter::BeginDoc() {
    if (m_state != 0)
        throw PrintJobError("Error:It is Busy!");
    PageCount = 0;
    m_docPages = 0;
    m_state = 1;
    // Detach, replace, attach: assigning the new stream frees any old one, and the list must not
    // point to it by then. Attaching also resets the list's count.
    m_pages.SetStream(nullptr);
    m_stream = std::make_unique<TmvrStream>(SpillThreshold);
    m_pages.SetStream(m_stream.get());
}

void TMvrPrinter::finishPage() {
    m_canvas.end();
    m_page.setBoundingRect(QRect(QPoint(0, 0), m_pageSize));
    m_pages.AddPage(m_page);
    m_page = QPicture();
}

// The event queue takes ownership of the event. m_preview is a QPointer, so a destroyed preview
// reads as null and nothing is posted.
void TMvrPrinter::post(int page) {
    if (m_preview)
        QCoreApplication::postEvent(m_preview, new PageDoneEvent(page));
}

// Files and announces the previous page before counting the new one: the third call stores page 2,
// posts 2, then sets PageCount to 3. Until page 3 is finished GetPage(3) returns nullptr, as the
// store holds two pages. ToPage follows the count, so a narrower range has to be set after the
// last NewPage.
void TMvrPrinter::NewPage() {
    if (m_state != 1)
        throw PrintJobError("Error:No BeginDoc");
    if (m_canvas.isActive()) {
        finishPage();
        post(PageCount);
    }
    ++PageCount;
    ToPage = PageCount;
    ++m_docPages;
    m_page = QPicture();
    m_canvas.begin(&m_page);
    m_canvas.setRenderHint(QPainter::TextAntialiasing);
}

void TMvrPrinter::EndDoc() {
    if (m_state != 1)
        return;
    m_state = 2;
    if (PageCount > 0 && m_canvas.isActive())
        finishPage();
    // With a preview attached, its pending page events are delivered before the header is
    // rewritten; reading pages does not depend on the header. A document without pages posts 0.
    post(PageCount);
    if (m_preview)
        QCoreApplication::sendPostedEvents(m_preview, PageDoneEvent::EventType);
    m_pages.WriteHeader();
}

std::unique_ptr<QPicture> TMvrPrinter::GetPage(int n) {
    if ((m_state != 1 && m_state != 2) || n < 1 || n > PageCount)
        return nullptr;
    return m_pages.GetPage(n);
}

bool TMvrPrinter::Print(bool doubleSided, const QString& prompt) {
    SystemPrinter& sp = SystemPrinter::instance();
    m_lastPrinted.clear();
    if (m_state == 0 || PageCount == 0)
        return false;
    if (!spoolerReady())
        return false;
    const int savedCopies = sp.Copies();
    // The largest request wins: 2 on the printer and 3 in the options give 3. PrintJobsOrder
    // receives that number, so the printer's own count is held at 1 during the passes and put back
    // after them, also when one fails.
    const int copies = std::max({savedCopies, m_options.Copies, 1});
    const auto jobs = PrintJobsOrder(FromPage, ToPage, copies, doubleSided);
    QString path;
    if (sp.IsPdf()) {
        path = sp.PdfOutputPath();
        if (path.isEmpty())
            path = sp.ChoosePdfPath(m_options.DocTitle + QStringLiteral(".pdf"));
        if (path.isEmpty())
            return false;
    }
    sp.SetCopies(1);
    bool ok = true;
    for (size_t i = 0; i < jobs.size() && ok; ++i) {
        QString target = path;
        if (i > 0) {
            ShowInfo(prompt);
            // The backs go to a file of their own so the fronts are not overwritten.
            if (!path.isEmpty()) {
                const QFileInfo fi(path);
                // report.pdf becomes report-2.pdf in the same folder.
                target = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral("-2.") + fi.suffix();
            }
        }
        ok = printPass(jobs[i], target);
        if (ok)
            m_lastPrinted.push_back(jobs[i]);
    }
    sp.SetCopies(savedCopies);
    return ok;
}

bool TMvrPrinter::spoolerReady() {
    SystemPrinter& sp = SystemPrinter::instance();
    const QString name = sp.PrinterName();
    const QString lost = sp.UnreachablePrinter();
    if (!lost.isEmpty()) {
        // Cleared before asking, so the question comes once per replacement, whatever the answer.
        sp.SetUnreachablePrinter({});
        if (!AskOkCancel(QStringLiteral("打印机“%1”已不存在或无法连接，是否改用默认打印机“%2”打印？").arg(lost, name)))
            return false;
    }
    if (sp.IsPdf())
        return true;
    switch (sp.StateOf(name)) {
    case SystemPrinter::QueueState::Ready: return true;
    case SystemPrinter::QueueState::Missing:
        ShowWarning(QStringLiteral("打印机“%1”已不存在，请重新选择打印机。").arg(name));
        return false;
    case SystemPrinter::QueueState::Rejecting:
        ShowWarning(QStringLiteral("打印机“%1”拒绝接收打印任务，请检查打印机的设置。").arg(name));
        return false;
    case SystemPrinter::QueueState::Stopped:
        return AskOkCancel(QStringLiteral("打印机“%1”已暂停，打印任务将留在打印队列中，待打印机恢复后才会输出。\n"
                                          "是否仍然打印？")
                               .arg(name));
    }
    return false;
}

bool TMvrPrinter::printPass(const std::vector<int>& sheets, const QString& outputPath) {
    SystemPrinter& sp = SystemPrinter::instance();
    QPrinter& printer = sp.Printer();
    printer.setDocName(m_options.DocTitle);
    if (sp.IsPdf())
        printer.setOutputFileName(outputPath);
    const double dpiX = printer.logicalDpiX();
    const double dpiY = printer.logicalDpiY();
    // PrintableWidth is in 0.1 mm and an inch is 254 of those: 2000 at 600 dpi gives 4724 device
    // units.
    const QSizeF target(std::round(dpiX * PrintableWidth / 254.0), std::round(dpiY * PrintableHeight / 254.0));
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowWarning(sp.IsPdf() ? QStringLiteral("无法写入文件：") + outputPath
                               : QStringLiteral("无法连接打印机：") + sp.PrinterName());
        return false;
    }
    bool first = true;
    for (int p : sheets) {
        // A new sheet is started before every page but the first, so no blank one trails the job.
        // A number without a stored page still uses up its sheet, which keeps the later pages in
        // their places.
        if (!first && !printer.newPage()) {
            painter.end();
            ShowWarning(QStringLiteral("打印中断：") + sp.PrinterName());
            return false;
        }
        first = false;
        const auto page = GetPage(p);
        if (!page || m_pageSize.isEmpty())
            continue;
        PlayPage(painter, *page, m_pageSize, target);
    }
    painter.end();
    if (!sp.IsPdf()) {
        const QString why = sp.LastSubmitError();
        if (!why.isEmpty()) {
            ShowWarning(QStringLiteral("打印任务未能送到打印机“%1”：%2").arg(sp.PrinterName(), why));
            return false;
        }
    }
    return true;
}

} // namespace zeph
