#pragma once
// Printing into a PDF file in place of a printer, and reading back what was printed: the
// printouts' tests check their pages through this.
#include "printing/SystemPrinter.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zeph::test {

// Offers the PDF printer alone (no system printer can be reached) and sends its output to `file`.
inline void PrintToPdf(const QString& file) {
    SystemPrinter& sp = SystemPrinter::instance();
    sp.SetSystemPrintersVisible(false);
    sp.SelectPrinter(0);
    sp.SetPdfOutputPath(file);
}

// The PDF printer writes to its own place again.
inline void EndPrintToPdf() {
    SystemPrinter::instance().SetPdfOutputPath({});
}

// The file's text as pdftotext lays it out. pdftotext puts spaces between the Chinese characters
// of one text run.
inline QString PdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace zeph::test
