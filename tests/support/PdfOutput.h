#pragma once
// Printing into a PDF file in place of a printer, and reading back what was printed: the
// printouts' tests check their pages through this.
#include "gridtools/Modal.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "printing/SystemPrinter.h"

#include <QDialog>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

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

// Runs `open`, which shows a preview window modally; the preview prints what it built to the PDF
// printer and is closed. Returns the preview's options; `pages` gets its page count, and `look`
// sees the preview before it prints.
inline TPrintOption PrintFromPreview(const std::function<void()>& open, int* pages = nullptr,
                                     const std::function<void(TmvrPreviewForm&)>& look = {}) {
    TPrintOption seen;
    setModalRunner([&](QDialog* d) {
        auto* preview = qobject_cast<TmvrPreviewForm*>(d);
        EXPECT_NE(preview, nullptr);
        if (!preview) return int(QDialog::Rejected);
        seen = preview->Options;
        if (pages) *pages = preview->Job() ? preview->Job()->PageCount : 0;
        if (look) look(*preview);
        EXPECT_TRUE(preview->PrintDocument(false));
        return int(QDialog::Rejected);
    });
    open();
    setModalRunner({});
    return seen;
}

} // namespace zeph::test
