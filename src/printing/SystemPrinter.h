#pragma once
// The program's one printer object: the printer chosen for the next print job with its paper,
// orientation and copies. The printers are a PDF printer, always present at index 0, which writes
// to a file the user chooses, followed by the system's printers, the system's default first.
#include "printing/PrintOption.h"

#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;

namespace zeph {

class SystemPrinter {
public:
    static SystemPrinter& instance();

    static QString pdfPrinterName(); // "PDF 文件"

    QStringList PrinterNames() const;
    int PrinterCount() const { return int(PrinterNames().size()); }
    // Index of the system's default printer, or the PDF printer when there is none.
    int DefaultIndex() const;
    int PrinterIndex() const { return m_index; }
    QString PrinterName() const { return m_name; }
    // Selects a printer (-1: the default) with its own default settings; false for an index
    // that names no installed printer (the selection then stays).
    bool SelectPrinter(int index);
    // Selects a printer by name; false when no such printer is installed (any more).
    bool SelectPrinterNamed(const QString& name);
    bool IsPdf() const { return m_index == 0; }
    // Whether the selected printer still answers (a printer can disappear while we run).
    bool CapabilitiesOk() const;

    // What the spooler says of a printer right before a job goes to it.
    enum class QueueState { Ready, Stopped, Rejecting, Missing };
    QueueState StateOf(const QString& name) const;
    // The printer that could not be reached when options were applied and was replaced by the
    // default one; empty when there was none. The print job asks before it uses the replacement.
    QString UnreachablePrinter() const { return m_unreachable; }
    void SetUnreachablePrinter(const QString& name) { m_unreachable = name; }
    // The spooler's answer to the last job handed to it: empty when it took the job.
    QString LastSubmitError() const;

    QPrinter& Printer();

    int Copies() const;
    void SetCopies(int copies);
    bool Landscape() const;
    void SetLandscape(bool landscape);

    // The paper forms the selected printer offers, including forms defined by this program.
    QList<QPageSize> Forms() const;
    // The standard forms of any listed printer (the setup dialog lists them before selecting).
    QList<QPageSize> FormsOf(const QString& name) const;
    bool SelectPageSize(const QPageSize& size);
    // Paper codes are the system's classic paper numbers (9 = A4); 256 = a user-defined size.
    bool SelectPaperCode(int code);
    int PaperCode() const;
    QPageSize PageSize() const;
    // Defines (or replaces) a named paper form of the given size in 0.1 mm.
    bool DefineForm(const QString& name, int widthTenthMm, int lengthTenthMm);

    DeviceMetrics Metrics() const;

    // Output of the PDF printer. An empty path asks the chooser (a save dialog unless replaced).
    QString PdfOutputPath() const { return m_pdfPath; }
    void SetPdfOutputPath(const QString& path) { m_pdfPath = path; }
    using PathChooser = std::function<QString(const QString& suggestion)>;
    PathChooser SetPdfPathChooser(PathChooser chooser);
    QString ChoosePdfPath(const QString& suggestion) const;

    // Tests hide the machine's printers so that nothing ever reaches a real printer.
    void SetSystemPrintersVisible(bool visible);

private:
    SystemPrinter();
    void makePrinter();

    int m_index = 0;
    QString m_name;
    bool m_systemVisible = true;
    std::unique_ptr<QPrinter> m_printer;
    QList<QPageSize> m_forms;
    QString m_pdfPath;
    QString m_unreachable;
    PathChooser m_chooser;
};

} // namespace zeph
