#pragma once
// The print job: records a document page by page into the page store, announces finished pages to
// the attached preview, and sends a range of pages to the selected printer, each page stretched
// over the printable area. Measurements are held in 0.1 mm and, beside them, in screen pixels, so a
// page is drawn in screen-pixel units whatever the printer's resolution.
#include "printing/MvrStream.h"
#include "printing/PrintOption.h"

#include <QEvent>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <memory>
#include <stdexcept>

class QObject;

namespace zeph {

class TmvrPreview;

// Errors of the job's state machine ("Error:It is Busy!", "Error:No BeginDoc").
class PrintJobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Posted to the attached preview when a page is finished and when the document ends.
class PageDoneEvent : public QEvent {
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 1);
    explicit PageDoneEvent(int page) : QEvent(EventType), page(page) {}
    int page;
};

// Draws a recorded page stretched over `target` (in the painter's units). Playing a picture scales it
// by the target device's resolution over the recording one; that is taken out here.
void PlayPage(QPainter& painter, const QPicture& page, QSize pageSize, QSizeF target);

// Whether a printer of any kind is there to print on.
bool PrinterInstalled();

// Applies the options to the printer object; true when a paper choice was applied.
bool ApplyPrintOption(const TPrintOption& options);
// Reads the printer object's settings back into the options.
void ReadPrinterSettings(TPrintOption& options);

class TMvrPrinter {
public:
    static constexpr qint64 SpillThreshold = 250000;

    explicit TMvrPrinter(const TPrintOption& options);
    virtual ~TMvrPrinter();
    TMvrPrinter(const TMvrPrinter&) = delete;
    TMvrPrinter& operator=(const TMvrPrinter&) = delete;

    void BeginDoc();
    void NewPage();
    // The canvas of the page in progress; nullptr before the first NewPage.
    QPainter* PageCanvas() { return m_canvas.isActive() ? &m_canvas : nullptr; }
    void EndDoc();
    std::unique_ptr<QPicture> GetPage(int n);
    // Sends FromPage..ToPage to the printer; false when nothing could be printed.
    bool Print(bool doubleSided, const QString& prompt);

    // The preview told of finished pages (not owned).
    void SetPreview(QObject* preview) { m_preview = preview; }
    QObject* Preview() const { return m_preview; }

    // The size in pixels of every page of this job.
    QSize PageSize() const { return m_pageSize; }
    const TPrintOption& Options() const { return m_options; }
    bool Landscape() const { return m_options.Orientation == 1 || m_landscape; }
    int State() const { return m_state; }
    TmvrPageList& Pages() { return m_pages; }
    TmvrStream* Stream() const { return m_stream.get(); }

    // The sheets sent by the last Print, job by job; the double-sided prompt sits between jobs.
    const std::vector<std::vector<int>>& LastPrinted() const { return m_lastPrinted; }

    int FromPage = 1;
    int ToPage = 1;
    int PageCount = 0;

    int OffsetX = 0, OffsetY = 0, PrintableWidth = 0, PrintableHeight = 0, PaperWidth = 0, PaperHeight = 0;
    int OffsetXPx = 0, OffsetYPx = 0, PrintableWidthPx = 0, PrintableHeightPx = 0, PaperWidthPx = 0,
        PaperHeightPx = 0;

private:
    void setup();
    void measure(int customWidth, int customLength);
    void setMeasure(int& tenth, int& px, int value);
    void finishPage();
    void post(int page);
    // Whether the chosen system printer can take the job now; asks or warns when not.
    bool spoolerReady();
    bool printPass(const std::vector<int>& sheets, const QString& outputPath);

    std::unique_ptr<TmvrStream> m_stream;
    QPicture m_page;
    QPainter m_canvas;
    QPointer<QObject> m_preview;
    int m_docPages = 0;
    int m_state = 0;
    TmvrPageList m_pages;
    TPrintOption m_options;
    bool m_landscape = false;
    double m_dpiX = 0, m_dpiY = 0;
    QSize m_pageSize;
    std::vector<std::vector<int>> m_lastPrinted;
};

} // namespace zeph
