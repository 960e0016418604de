/*
 * Gives print tests a base that points the process-wide printing state at a temporary folder and
 * puts it back afterwards. SetUp moves the application folder, selects the PDF printer and names
 * out.pdf as its target; a test then builds a job, fills it with record, prints, and reads the
 * result with pdfText. The SystemPrinter singleton and the application folder outlive a single
 * test, so TearDown clears the PDF path and restores the old folder.
 */
#pragma once
// A fresh AppDir for PrintOption.ini, only the PDF printer visible (nothing reaches a real
// printer), and output files in the same temporary folder.
#include "data/AppDir.h"
#include "gridtools/Messages.h"
#include "printing/MvrPrinter.h"
#include "printing/SystemPrinter.h"
#include "printing/TableDocument.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zeph::test {

class PrintFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldAppDir = appDir();
        setAppDir(dir.path() + QLatin1Char('/'));
        SystemPrinter& sp = SystemPrinter::instance();
        sp.SetSystemPrintersVisible(false);
        sp.SelectPrinter(0);
        sp.SetPdfOutputPath(path("out.pdf"));
    }
    void TearDown() override {
        SystemPrinter::instance().SetPdfOutputPath({});
        setAppDir(oldAppDir);
    }
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    static TableDocument table(int rows, int columns = 5) {
        TableDocument doc;
        doc.Title = QStringLiteral("设备资料清单");
        for (int c = 0; c < columns; ++c) {
            doc.Headers << QStringLiteral("列%1").arg(c + 1);
            doc.ColumnWidths.push_back(120);
        }
        for (int r = 0; r < rows; ++r) {
            QStringList cells;
            for (int c = 0; c < columns; ++c)
                cells << QStringLiteral("R%1C%2设备").arg(r + 1).arg(c + 1);
            doc.Rows.push_back(cells);
        }
        return doc;
    }

    // Records `pages` pages of a page-numbered document on a fresh job.
    static void record(TMvrPrinter& job, int pages) {
        // The order matters: NewPage throws without an open document, and EndDoc closes the job to
        // further pages.
        job.BeginDoc();
        const QSize s = job.PageSize();
        for (int p = 1; p <= pages; ++p) {
            job.NewPage();
            // Fetched again after each NewPage, so that the drawing lands on the page just begun.
            QPainter* c = job.PageCanvas();
            c->setFont(QFont(QStringLiteral("宋体"), 12));
            c->drawText(QRect(0, 0, s.width(), 60), Qt::AlignCenter, QStringLiteral("PAGE-%1-END").arg(p));
            c->drawRect(10, 10, s.width() - 20, s.height() - 20);
        }
        job.EndDoc();
    }

    static QString pdfText(const QString& file) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
        // Waits up to 30 seconds; if the tool cannot start, the returned text is empty.
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir dir;
    QString oldAppDir;
};

} // namespace zeph::test
