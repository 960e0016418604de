/*
 * Holds the program's one current printer, either the PDF writer or a system print queue.
 * PrinterNames puts the PDF entry at index 0 and the system's printers after it. Selecting an
 * entry stores its index and name and builds a new QPrinter, so copies, orientation and paper must
 * be set after the selection. The paper and metric methods work on that object, while queue state
 * and submit errors come from CUPS.
 */
#include "printing/SystemPrinter.h"

#include <QApplication>
#include <QFileDialog>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <cups/cups.h>

namespace zeph {

SystemPrinter& SystemPrinter::instance() {
    // Built on first use, which must come after the application object exists, since QPrinter
    // needs one.
    static SystemPrinter p;
    return p;
}

// Selects at once because the other methods dereference m_printer without a test.
SystemPrinter::SystemPrinter() { SelectPrinter(-1); }

QString SystemPrinter::pdfPrinterName() { return QStringLiteral("PDF 文件"); }

QStringList SystemPrinter::PrinterNames() const {
    QStringList names{pdfPrinterName()};
    if (!m_systemVisible)
        return names;
    QStringList system = QPrinterInfo::availablePrinterNames();
    // The default printer leads, as the one most often wanted.
    const QString def = QPrinterInfo::defaultPrinterName();
    // The default is moved, not copied, so no name appears twice.
    if (!def.isEmpty() && system.removeOne(def))
        system.prepend(def);
    return names + system;
}

int SystemPrinter::DefaultIndex() const {
    if (!m_systemVisible)
        return 0;
    const QString def = QPrinterInfo::defaultPrinterName();
    const int i = PrinterNames().indexOf(def);
    // indexOf gives -1 for a default that is not listed, and 0 is the PDF entry, so only positions
    // from 1 up are system printers.
    return def.isEmpty() || i < 1 ? 0 : i;
}

bool SystemPrinter::SelectPrinter(int index) {
    // The list is read anew on each call, so an index taken earlier may point to another printer
    // by now. A failed call keeps the current printer.
    const QStringList names = PrinterNames();
    if (index == -1)
        index = DefaultIndex();
    if (index < 0 || index >= names.size())
        return false;
    m_index = index;
    // Stored before makePrinter, which reads the name.
    m_name = names.at(index);
    m_unreachable.clear();
    makePrinter();
    return true;
}

bool SystemPrinter::SelectPrinterNamed(const QString& name) {
    // A name still finds its printer after others were added or removed, where a remembered index
    // might not.
    const int index = int(PrinterNames().indexOf(name));
    return index >= 0 && SelectPrinter(index);
}

SystemPrinter::QueueState SystemPrinter::StateOf(const QString& name) const {
    if (name == pdfPrinterName())
        return QueueState::Ready;
    if (!m_systemVisible || name.isEmpty())
        return QueueState::Missing;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toLocal8Bit().constData(), nullptr);
    if (!dest)
        return QueueState::Missing;
    // Both strings belong to dest, so they must be read before cupsFreeDests releases it.
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    QueueState result = QueueState::Ready;
    // Rejecting is tested first, so a queue that is also stopped reports Rejecting. An option the
    // queue does not give counts as no obstacle.
    if (accepting && qstrcmp(accepting, "false") == 0)
        result = QueueState::Rejecting;
    else if (state && QByteArray(state).toInt() == IPP_PSTATE_STOPPED)
        result = QueueState::Stopped;
    cupsFreeDests(1, dest);
    return result;
}

// Ask right after printing and on the same thread: another CUPS request, such as the one in
// StateOf, can replace the stored status. Success statuses give an empty string.
QString SystemPrinter::LastSubmitError() const {
    // The print engine hands its document to the spooler and drops the answer; the client library
    // keeps it for this thread.
    if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        return {};
    const QString why = QString::fromUtf8(cupsLastErrorString());
    // Without a message of its own, the error is named by the standard text for its status code.
    return why.isEmpty() ? QString::fromUtf8(ippErrorString(cupsLastError())) : why;
}

void SystemPrinter::makePrinter() {
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (IsPdf()) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setPageSize(QPageSize(QPageSize::A4));
        // An unprintable strip like a desk printer's, so a page looks the same on either.
        m_printer->setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
    } else {
        m_printer->setPrinterName(m_name);
    }
    // A new selection starts in portrait, whatever the previous printer was set to.
    m_printer->setPageOrientation(QPageLayout::Portrait);
}

bool SystemPrinter::CapabilitiesOk() const {
    if (IsPdf())
        return true;
    // Looks the queue up again, so a printer removed since its selection gives false.
    return m_systemVisible && !QPrinterInfo::printerInfo(m_name).isNull();
}

// The reference is good only until the next successful selection, which replaces the object.
QPrinter& SystemPrinter::Printer() { return *m_printer; }

int SystemPrinter::Copies() const { return m_printer->copyCount(); }
void SystemPrinter::SetCopies(int copies) { m_printer->setCopyCount(std::max(1, copies)); }
bool SystemPrinter::Landscape() const { return m_printer->pageLayout().orientation() == QPageLayout::Landscape; }
void SystemPrinter::SetLandscape(bool landscape) {
    m_printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

// Forms added by DefineForm come after the printer's own sizes.
QList<QPageSize> SystemPrinter::Forms() const { return FormsOf(m_name) + m_forms; }

QList<QPageSize> SystemPrinter::FormsOf(const QString& name) const {
    QList<QPageSize> forms;
    if (name != pdfPrinterName() && m_systemVisible)
        forms = QPrinterInfo::printerInfo(name).supportedPageSizes();
    // The PDF printer, and a queue that reports no sizes, get this common list, so the result is
    // not empty.
    if (forms.isEmpty()) {
        for (auto id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5, QPageSize::JisB5, QPageSize::Letter,
                        QPageSize::Legal, QPageSize::Executive, QPageSize::Envelope10, QPageSize::EnvelopeDL})
            forms.append(QPageSize(id));
    }
    return forms;
}

bool SystemPrinter::SelectPageSize(const QPageSize& size) {
    if (!size.isValid())
        return false;
    return m_printer->setPageSize(size);
}

bool SystemPrinter::SelectPaperCode(int code) {
    // 256 is what PaperCode returns for a custom size; it carries no dimensions, so it cannot be
    // turned back into a paper.
    if (code <= 0 || code == 256)
        return false;
    // Codes are Windows paper numbers, such as 9 for A4; an unknown one comes back as Custom and
    // is refused.
    const QPageSize::PageSizeId id = QPageSize::id(code);
    if (id == QPageSize::Custom)
        return false;
    return SelectPageSize(QPageSize(id));
}

int SystemPrinter::PaperCode() const {
    const QPageSize size = PageSize();
    return size.id() == QPageSize::Custom ? 256 : size.windowsId();
}

QPageSize SystemPrinter::PageSize() const { return m_printer->pageLayout().pageSize(); }

bool SystemPrinter::DefineForm(const QString& name, int w, int h) {
    if (w <= 0 || h <= 0)
        return false;
    // w and h are tenths of a millimetre: 2100 by 2970 is 210 by 297 mm. ExactMatch keeps a nearly
    // standard size from being snapped to the standard one.
    const QPageSize form(QSizeF(w / 10.0, h / 10.0), QPageSize::Millimeter, name, QPageSize::ExactMatch);
    if (!form.isValid())
        return false;
    // A form of the same name is replaced, and only once the new one is known to be valid, so a
    // refused definition leaves the old form in place.
    m_forms.erase(std::remove_if(m_forms.begin(), m_forms.end(), [&](const QPageSize& f) { return f.name() == name; }),
                  m_forms.end());
    m_forms.append(form);
    return true;
}

DeviceMetrics SystemPrinter::Metrics() const {
    DeviceMetrics m;
    const QPageLayout layout = m_printer->pageLayout();
    const int dpiX = m_printer->logicalDpiX();
    const int dpiY = m_printer->logicalDpiY();
    // Both rectangles follow the orientation, so landscape swaps width and height here.
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
    // The cast cuts off fractions: 209.9 mm is reported as 209.
    m.horzSizeMm = int(paint.width());
    m.vertSizeMm = int(paint.height());
    m.dpiX = dpiX;
    m.dpiY = dpiY;
    // Millimetres to dots, unrounded: 210 mm at 600 dpi is about 4960.6.
    m.physWidth = full.width() / 25.4 * dpiX;
    m.physHeight = full.height() / 25.4 * dpiY;
    m.physOffsetX = paint.left() / 25.4 * dpiX;
    m.physOffsetY = paint.top() / 25.4 * dpiY;
    return m;
}

SystemPrinter::PathChooser SystemPrinter::SetPdfPathChooser(PathChooser chooser) {
    // The previous chooser is handed back so that a caller can restore it later.
    PathChooser old = std::move(m_chooser);
    m_chooser = std::move(chooser);
    return old;
}

QString SystemPrinter::ChoosePdfPath(const QString& suggestion) const {
    if (m_chooser)
        return m_chooser(suggestion);
    // A cancelled dialog returns an empty string.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("保存为PDF文件"), suggestion,
                                        QStringLiteral("PDF 文件 (*.pdf)"));
}

void SystemPrinter::SetSystemPrintersVisible(bool visible) {
    // Set before the selection, so SelectPrinter sees the list with the PDF entry alone. Showing
    // the system's printers again leaves the current choice as it is.
    m_systemVisible = visible;
    if (!visible && m_index != 0)
        SelectPrinter(0);
}

} // namespace zeph
