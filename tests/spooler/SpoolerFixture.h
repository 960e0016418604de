/*
 * Lets tests print to a live CUPS server and examine what arrives. The server's state file is read
 * once per process; if it gives a reason why there is no server, SetUp skips the test, otherwise
 * it puts queues and printer settings into a known state. A test takes a snapshot of the job
 * files, prints, waits for the jobs and passes the old and new snapshots to since, which yields
 * its own files. Poppler's tools then read the PDFs, while received and jobAttribute show a job
 * from the server's side. Queues, output folders and the SystemPrinter singleton outlive a test,
 * so each one starts by resetting or waiting for them.
 */
#pragma once
// Tests through the private print spooler that scripts/spooler.sh starts for this label: the
// server's socket and output folders come from its state file. Queues: Zeph_PDF (the default,
// cups-pdf: every job becomes a PDF file in PdfOut) and Zeph_Box (raw: every job's data lands as
// job-N.prn in RawOut).
#include "data/AppDir.h"
#include "gridtools/Messages.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "printing/SystemPrinter.h"
#include "printing/TableDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace zeph::test {

struct Spooler {
    QString unavailable; // why there is no spooler; empty when there is one
    // The CUPS commands started below are not handed this socket and go by the environment they
    // inherit; only jobAttribute puts it into an address.
    QString socket, pdfOut, rawOut;
    QString requests; // the spool folder: the documents of every job, as received, kept

    // The static local is filled on the first call and kept, so a later change of the state file
    // goes unnoticed in this process.
    static const Spooler& get() {
        static const Spooler s = load();
        return s;
    }

private:
    static Spooler load() {
        Spooler s;
        // ZEPH_SPOOLER_STATE is a string literal from the build, joined with "/env" at compile
        // time. A missing file is a reason to skip, not an error.
        QFile f(QStringLiteral(ZEPH_SPOOLER_STATE "/env"));
        if (!f.open(QIODevice::ReadOnly)) {
            s.unavailable = QStringLiteral("no spooler was started (run these tests through ctest -L spooler)");
            return s;
        }
        // One KEY=value per line. The value is everything after the first '=', so A=b=c gives the
        // key A and the value b=c. Blank lines and unknown keys fall through without effect.
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const QString value = line.section(QLatin1Char('='), 1);
            if (key == QLatin1String("ZEPH_SPOOLER_UNAVAILABLE"))
                s.unavailable = value;
            else if (key == QLatin1String("CUPS_SERVER"))
                s.socket = value;
            else if (key == QLatin1String("ZEPH_SPOOLER_PDF_OUT"))
                s.pdfOut = value;
            else if (key == QLatin1String("ZEPH_SPOOLER_RAW_OUT"))
                s.rawOut = value;
            else if (key == QLatin1String("ZEPH_SPOOLER_REQUESTS"))
                s.requests = value;
        }
        // A file without a server is as good as no spooler, but a reason given by the file itself
        // is kept.
        if (s.unavailable.isEmpty() && s.socket.isEmpty())
            s.unavailable = QStringLiteral("the spooler's state file names no server");
        return s;
    }
};

// Output of a command; the exit code through `code`.
inline QString runTool(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    // Error output is merged in, so it shows up in the returned text; callers pick out what they
    // need by pattern.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    // A tool that crashed has no usable exit code and is reported as -1, so a test for non-zero
    // covers it too.
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

class SpoolerFixture : public ::testing::Test {
protected:
    static constexpr const char* PdfQueue = "Zeph_PDF";
    static constexpr const char* RawQueue = "Zeph_Box";

    void SetUp() override {
        const Spooler& s = Spooler::get();
        if (!s.unavailable.isEmpty())
            GTEST_SKIP() << "SPOOLER NOT AVAILABLE: " << s.unavailable.toStdString();
        ASSERT_TRUE(dir.isValid());
        oldAppDir = appDir();
        setAppDir(dir.path() + QLatin1Char('/'));
        // Both queues back, enabled and accepting, whatever an earlier test did to them.
        restoreQueues();
        // Files of earlier jobs must be complete before the test takes its first snapshot, or
        // since would count a late one as the test's own.
        waitForJobs();
        // The singleton keeps output path, printer and copies from the test before, so all of them
        // are set anew.
        SystemPrinter& sp = SystemPrinter::instance();
        sp.SetSystemPrintersVisible(true);
        sp.SetPdfOutputPath(path(QStringLiteral("pdf-printer.pdf")));
        sp.SelectPrinter(-1);
        sp.SetCopies(1);
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped. oldAppDir is still empty then, and restoring it
        // would overwrite the real folder.
        if (!Spooler::get().unavailable.isEmpty())
            return;
        SystemPrinter::instance().SetPdfOutputPath({});
        setAppDir(oldAppDir);
    }

    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // The queue's position in SystemPrinter's list, or -1 when it is not there.
    static int indexOf(const char* queue) {
        return int(SystemPrinter::instance().PrinterNames().indexOf(QString::fromLatin1(queue)));
    }

    static QString lp(const QString& tool, const QStringList& args, int* code = nullptr) {
        return runTool(tool, args, code);
    }

    // The raw queue is created again if a test removed it; the PDF queue is only switched back on.
    // Enabling and accepting are separate states in CUPS: a disabled queue still takes jobs but
    // does not print them, a rejecting one takes none, so both commands are needed.
    static void restoreQueues() {
        const Spooler& s = Spooler::get();
        const QString names = lp(QStringLiteral("lpstat"), {QStringLiteral("-e")});
        if (!names.split(QLatin1Char('\n')).contains(QString::fromLatin1(RawQueue)))
            lp(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QString::fromLatin1(RawQueue), QStringLiteral("-E"),
                                           QStringLiteral("-v"), QStringLiteral("zephfolder:") + s.rawOut});
        for (const char* q : {PdfQueue, RawQueue}) {
            lp(QStringLiteral("cupsenable"), {QString::fromLatin1(q)});
            lp(QStringLiteral("cupsaccept"), {QString::fromLatin1(q)});
        }
    }

    // Waits until the spooler has finished every job (its files are then complete).
    static bool waitForJobs(int timeoutMs = 30000) {
        // lpstat -o lists the jobs not yet finished, so empty output means that all are done. The
        // limit is checked only between calls, so a slow lpstat can run past it. False means no
        // server or time run out, and the caller has to check for it.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            int code = 0;
            const QString pending = lp(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &code);
            if (code != 0)
                return false; // no server to wait for
            if (pending.trimmed().isEmpty())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // The files the queue's back end wrote, by job number.
    static std::map<int, QString> pdfJobs() {
        // Keyed by number, so job 9 comes before job 10, which sorting by file name would not
        // give. PDF files whose names do not end in a job number are left out.
        std::map<int, QString> jobs;
        static const QRegularExpression re(QStringLiteral("job_(\\d+)\\.pdf$"));
        const QDir d(Spooler::get().pdfOut);
        for (const QString& f : d.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
            const auto m = re.match(f);
            if (m.hasMatch())
                jobs[m.captured(1).toInt()] = d.filePath(f);
        }
        return jobs;
    }
    static std::map<int, QString> rawJobs() {
        std::map<int, QString> jobs;
        const QDir d(Spooler::get().rawOut);
        // job-12.prn loses "job-" in front and ".prn" behind, which leaves 12.
        for (const QString& f : d.entryList({QStringLiteral("job-*.prn")}, QDir::Files))
            jobs[f.mid(4).chopped(4).toInt()] = d.filePath(f);
        return jobs;
    }
    // The jobs that appeared since `before`, in the order the spooler received them.
    static std::vector<QString> since(const std::map<int, QString>& before, const std::map<int, QString>& now) {
        // Jobs are compared by number, not by file name. CUPS hands out rising numbers, so the
        // map's order is the order of arrival.
        std::vector<QString> added;
        for (const auto& [id, file] : now)
            if (!before.count(id))
                added.push_back(file);
        return added;
    }
    // Takes both kinds of name: job_12.pdf and job-12.prn give 12. A name without a job number
    // gives 0.
    static int jobIdOf(const QString& file) {
        static const QRegularExpression re(QStringLiteral("job[_-](\\d+)\\.(pdf|prn)$"));
        return re.match(file).captured(1).toInt();
    }

    // The document of a job as the spooler received it (before its filters).
    static QString received(int jobId) {
        // The number is padded to five digits and 001 is the job's first document: job 12 is
        // d00012-001.
        return Spooler::get().requests + QStringLiteral("/d%1-001").arg(jobId, 5, 10, QLatin1Char('0'));
    }

    // One attribute of a job as the spooler holds it (through ipptool).
    QString jobAttribute(const char* queue, int jobId, const QString& name) {
        // ipptool takes its request from a file, so one is written into the test's own folder. It
        // asks for all attributes and displays just the wanted one.
        const QString test = path(QStringLiteral("get-job.test"));
        QFile f(test);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write("{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n"
                    " ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR integer job-id $job_id\n"
                    " ATTR keyword requested-attributes all\n STATUS successful-ok\n DISPLAY ");
            f.write(name.toUtf8() + "\n}\n");
            f.close();
        }
        // The socket's path stands where a host name would, so its slashes are encoded: /run/s
        // becomes %2Frun%2Fs. Host and queue must go into the address in a single arg call; with
        // chained calls the "%2" of "%2F" would be taken for a placeholder.
        const QString host = QString::fromLatin1(QUrl::toPercentEncoding(Spooler::get().socket));
        const QString out = lp(QStringLiteral("ipptool"), {QStringLiteral("-t"),
                                                          QStringLiteral("ipp://%1/printers/%2").arg(host, QString::fromLatin1(queue)),
                                                          QStringLiteral("-d"), QStringLiteral("job_id=%1").arg(jobId), test});
        // The line looks like "copies (integer) = 2", which gives "2". The name is escaped to
        // match literally, and an attribute that is not in the output gives an empty string.
        const QRegularExpression re(QRegularExpression::escape(name) + QStringLiteral(" \\([^)]*\\) = (.*)"));
        return re.match(out).captured(1).trimmed();
    }

    // PDF facts through poppler's tools.
    static int pdfPages(const QString& file) {
        // Gives 0 when pdfinfo cannot read the file, as there is no "Pages:" line then.
        const QString info = runTool(QStringLiteral("pdfinfo"), {file});
        return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    }
    // Page size in millimetres as the page is seen (its rotation applied).
    static QSizeF pdfPageSizeMm(const QString& file, int page) {
        const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                                                 QStringLiteral("-l"), QString::number(page), file});
        const auto m = QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+)").arg(page)).match(info);
        const int rot = QRegularExpression(QStringLiteral("Page\\s+%1 rot:\\s+(\\d+)").arg(page)).match(info).captured(1).toInt();
        // pdfinfo reports points, 72 to the inch: 595 x 842 becomes about 209.9 x 297.0 mm, an A4
        // page.
        QSizeF s(m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72);
        // The reported size ignores the rotation. 90 and 270 both leave 90 here and swap the
        // sides; 0 and 180 do not.
        return rot % 180 == 90 ? s.transposed() : s;
    }
    // -layout pads columns with blanks, whose number depends on the layout. All of them are
    // removed, so a text to look for must be written without blanks; line breaks stay.
    static QString pdfPageText(const QString& file, int page) {
        return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                                                     QStringLiteral("-l"), QString::number(page), file,
                                                     QStringLiteral("-")})
            .remove(QLatin1Char(' '));
    }
    // With -singlefile the tool adds no page number, so the picture is exactly outBase plus .png.
    // The image is null if that file cannot be read.
    static QImage pdfPageImage(const QString& file, int page, int dpi, const QString& outBase) {
        runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                             QString::number(page), QStringLiteral("-l"), QString::number(page),
                                             QStringLiteral("-png"), QStringLiteral("-singlefile"), file, outBase});
        return QImage(outBase + QStringLiteral(".png"));
    }

    // A table of 2 × the rows a page holds plus one: three pages whatever the paper.
    static DrawPagesCallback threePageTable() {
        return [](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
            TableDocument doc;
            doc.Title = QStringLiteral("设备资料清单");
            doc.FontName = QStringLiteral("WenQuanYi Zen Hei");
            for (int c = 0; c < 4; ++c) {
                doc.Headers << QStringLiteral("列%1").arg(c + 1);
                doc.ColumnWidths.push_back(150);
            }
            // The rows are counted while drawing, from the height and margins passed in. With 40
            // rows to a page this gives 81: two full pages and one row on the third.
            const int rows = 2 * doc.RowsPerPage(h, t, b) + 1;
            // Padding to three digits keeps the names distinct in a text search: ROW001 is not
            // part of ROW010, whereas ROW1 would be found in ROW10.
            for (int i = 1; i <= rows; ++i)
                doc.Rows.push_back({QStringLiteral("ROW%1").arg(i, 3, 10, QLatin1Char('0')),
                                    QStringLiteral("设备%1").arg(i), QStringLiteral("台"), QStringLiteral("%1.00").arg(i)});
            DrawTableDocument(p, doc, l, t, r, b, w, h);
        };
    }

    // Deleted with its content when the fixture object goes, which is after TearDown has turned
    // the application folder away from it.
    QTemporaryDir dir;
    QString oldAppDir;
};

} // namespace zeph::test
