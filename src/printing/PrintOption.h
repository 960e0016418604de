#pragma once
// The print options of a calling window, their file PrintOption.ini (one section per window,
// named by its caption), and the plain rules of the print engine: page size, measuring a printer's
// page, print range clamping and the order in which pages leave the printer.
#include <QSize>
#include <QString>
#include <vector>

namespace zeph {

struct TPrintOption {
    qint32 PrinterIndex = -1;
    qint32 Copies = -1;
    qint32 Orientation = -1;
    qint32 DevOrientation = 1;
    qint32 PaperSize = 0;
    qint32 CustomWidth = 0;
    qint32 CustomLength = 0;
    qint32 ExtraWidth = 0;
    qint32 ExtraHeight = 0;
    qint32 ContentHeight = 800;
    qint32 ContentWidth = 800;
    QString FormName;
    QString DocTitle;
    qint32 PercentType = 0;
    double WidthPercent = 1.0;
    double HeightPercent = 1.0;
};

// Option file keys.
namespace PrintKey {
inline const QString PrinterIndex = QStringLiteral("PRINTERINDEX");
inline const QString Copies = QStringLiteral("PAPECOPIES");
inline const QString PaperSize = QStringLiteral("PAPERSIZE");
inline const QString Orient = QStringLiteral("PAPERORIENT");
inline const QString DoubleSide = QStringLiteral("DOUBLESIDEPRINT");
inline const QString CloseAfterPrint = QStringLiteral("TPRINTOKCLOSE");
inline const QString HideBoard = QStringLiteral("HIDEPAPERBORD");
inline const QString PercentType = QStringLiteral("PERCENTTYPE");
inline const QString WidthPercent = QStringLiteral("WIDTHPERCENT");
inline const QString HeightPercent = QStringLiteral("HEIGHTPERCENT");
inline const QString PageLeft = QStringLiteral("PAGE_LEFT");
inline const QString PageTop = QStringLiteral("PAGE_TOP");
inline const QString PageRight = QStringLiteral("PAGE_RIGHT");
inline const QString PageBottom = QStringLiteral("PAGE_BOTTOM");
inline const QString RotateUpright = QStringLiteral("ROTATOKDISPLAY");
} // namespace PrintKey

// AppDir + "PrintOption.ini".
QString printOptionPath();
// Reads (write = false) or writes one string of the section; a missing key or a failed read or
// write yields an empty string. A write returns the value written.
QString PrintOptionValue(bool write, const QString& section, const QString& key, const QString& value = {});

// The options of a window as the preview window starts them: stored values where they can be read,
// the defaults otherwise. DocTitle is the section name.
TPrintOption ReadPrintOptions(const QString& section);
// Stored switches ("1" on); anything else is off.
bool ReadPrintSwitch(const QString& section, const QString& key);
// Stores a switch as "1" or "0".
void WritePrintSwitch(const QString& section, const QString& key, bool on);
// A stored margin panel size, or `fallback` when missing or not a sensible size.
int ReadPanelSize(const QString& section, const QString& key, int fallback);
// Scale factors as stored: the shortest decimal text ("0.85", "1", "1.25").
QString PercentText(double v);

// Tenths of a millimetre to screen pixels, rounded; the screen's pixels per inch.
int ScreenDpi();
int TenthMmToPx(int v, int dpi);

// What a printer reports about its page, in its own dots, the way the measuring rules need them.
struct DeviceMetrics {
    int horzSizeMm = 0; // printable width, whole millimetres
    int vertSizeMm = 0;
    double dpiX = 0;
    double dpiY = 0;
    double physWidth = 0; // paper, dots
    double physHeight = 0;
    double physOffsetX = 0; // unprintable left strip, dots
    double physOffsetY = 0;
};

struct PageMeasure {
    int OffsetX = 0, OffsetY = 0;
    int PrintableWidth = 0, PrintableHeight = 0;
    int PaperWidth = 0, PaperHeight = 0;
};

// Paper and printable area in 0.1 mm from the printer's report; a, b: custom width and length in
// 0.1 mm, 0 when none.
PageMeasure MeasurePage(const DeviceMetrics& m, int customWidth = 0, int customLength = 0);

// The size in pixels of every recorded page: the printable area scaled by the percentages or made
// to fit the report's natural size.
QSize ComputePageSize(const TPrintOption& o, int printableWidthPx, int printableHeightPx);

// The print range after clamping to a document of `pageCount` pages.
struct PageRange {
    int from;
    int to;
};
PageRange ClampPrintRange(int from, int to, int pageCount);

// The sheets of each system print job, in order. Copies of a page come together; double-sided
// printing makes a job of the odd pages and, when the range holds an even page, one of the even pages.
std::vector<std::vector<int>> PrintJobsOrder(int from, int to, int copies, bool doubleSided);

} // namespace zeph
