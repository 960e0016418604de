/*
 * Turns stored ini text into print options, and works out the page geometry and sheet order of a
 * print job. Single values pass through PrintOptionValue, while ReadPrintOptions loads the file
 * once and takes its fields from that copy. Text that does not parse or lies out of range becomes
 * a default, so callers get numbers within known limits. MeasurePage yields tenths of a
 * millimetre, TenthMmToPx turns such lengths into pixels, and ComputePageSize scales a size
 * already in pixels.
 */
#include "printing/PrintOption.h"

#include "data/AppDir.h"
#include "data/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace zeph {

QString printOptionPath() { return appDir() + QStringLiteral("PrintOption.ini"); }

QString PrintOptionValue(bool write, const QString& section, const QString& key, const QString& value) {
    if (section.isEmpty() || key.isEmpty())
        return {};
    // Storing an empty value returns the same empty string as a failed write, so the result tells
    // success from failure only for non-empty values.
    if (write)
        return IniFile::write(printOptionPath(), section, key, value) ? value : QString();
    return IniFile::read(printOptionPath(), section, key);
}

namespace {

// An integer in [lo, hi], or the fallback for letters, empty text and numbers out of range.
int intIn(const QString& text, int lo, int hi, int fallback) {
    bool ok = false;
    // Parsed as 64 bits and checked before the cast, so "99999999999" gives the fallback instead
    // of wrapping into some other int.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    return ok && v >= lo && v <= hi ? int(v) : fallback;
}

int readInt(const IniFile& ini, const QString& section, const QString& key, int lo, int hi, int fallback) {
    return intIn(ini.value(section, key), lo, hi, fallback);
}

// 1.0 stands in for missing, unreadable or out-of-range text: "0.85" is kept, while "0" and "250"
// become 1.
double readFactor(const IniFile& ini, const QString& section, const QString& key) {
    bool ok = false;
    const double v = ini.value(section, key).trimmed().toDouble(&ok);
    // A scale outside 1% to 10000% is not one the window can have written.
    return ok && std::isfinite(v) && v >= 0.01 && v <= 100.0 ? v : 1.0;
}

} // namespace

TPrintOption ReadPrintOptions(const QString& section) {
    IniFile ini(printOptionPath());
    ini.load();
    TPrintOption o;
    o.PrinterIndex = readInt(ini, section, PrintKey::PrinterIndex, -1, 255, -1);
    // The fallback -1 lies outside the accepted 1 to 999, so a caller can tell an unset count from
    // a stored one.
    o.Copies = readInt(ini, section, PrintKey::Copies, 1, 999, -1);
    o.PaperSize = readInt(ini, section, PrintKey::PaperSize, 0, 32767, 0);
    const QString orient = ini.value(section, PrintKey::Orient).trimmed();
    // Empty text leaves -1 for unset, "2" gives 1, and other text gives 0.
    o.Orientation = orient.isEmpty() ? -1 : orient == QLatin1String("2") ? 1 : 0;
    o.PercentType = readInt(ini, section, PrintKey::PercentType, 0, 5, 0);
    o.WidthPercent = readFactor(ini, section, PrintKey::WidthPercent);
    o.HeightPercent = readFactor(ini, section, PrintKey::HeightPercent);
    o.DocTitle = section;
    return o;
}

bool ReadPrintSwitch(const QString& section, const QString& key) {
    return PrintOptionValue(false, section, key).trimmed() == QLatin1String("1");
}

void WritePrintSwitch(const QString& section, const QString& key, bool on) {
    PrintOptionValue(true, section, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

int ReadPanelSize(const QString& section, const QString& key, int fallback) {
    return intIn(PrintOptionValue(false, section, key), 1, 2000, fallback);
}

// Twelve significant digits hide binary noise: 0.1 + 0.2 is written as "0.3".
QString PercentText(double v) { return QString::number(v, 'g', 12); }

int ScreenDpi() {
    if (auto* screen = QGuiApplication::primaryScreen()) {
        const int dpi = qRound(screen->logicalDotsPerInchX());
        if (dpi > 0)
            return dpi;
    }
    return 96;
}

// An inch is 254 tenths of a millimetre: 2100 at 96 dpi is 793.7, so 794 pixels.
int TenthMmToPx(int v, int dpi) { return int(std::lround(double(v) * dpi / 254.0)); }

PageMeasure MeasurePage(const DeviceMetrics& m, int a, int b) {
    const bool custom = a > 0 && b > 0;
    auto paper = [&](double dots, double dpi) {
        // Custom paper keeps tenths of a millimetre, other paper is rounded to whole millimetres
        // first: 5100 dots at 600 dpi give 2159 when custom, else 2160.
        return custom ? int(std::lround(dots / dpi * 254.0)) : int(std::lround(dots / dpi * 25.4)) * 10;
    };
    PageMeasure r;
    r.PrintableWidth = m.horzSizeMm * 10;
    if (m.dpiX > 0) {
        r.PaperWidth = paper(m.physWidth, m.dpiX);
        r.OffsetX = int(std::lround(m.physOffsetX / m.dpiX * 254.0));
        // The printable width comes from whole millimetres and can exceed the paper by rounding;
        // an excess of up to 1 mm is cut off, a larger one stays as reported.
        const int over = r.PrintableWidth - r.PaperWidth;
        if (over > 0 && over <= 10)
            r.PrintableWidth = r.PaperWidth;
    } else {
        r.PaperWidth = r.PrintableWidth;
        r.OffsetX = 0;
    }
    r.PrintableHeight = m.vertSizeMm * 10;
    // A custom length shortens the printable height only on a strip more than twice as high as
    // wide: 800 by 2970 with b = 1500 becomes 1500 high.
    if (b > 0 && b < r.PrintableHeight && r.PrintableWidth * 2 < r.PrintableHeight)
        r.PrintableHeight = b;
    // Without a vertical resolution dots cannot be converted, so the paper equals the printable
    // height and the divisions below are not reached.
    if (m.dpiY <= 0) {
        r.PaperHeight = r.PrintableHeight;
        r.OffsetY = 0;
        return r;
    }
    r.PaperHeight = paper(m.physHeight, m.dpiY);
    r.OffsetY = int(std::lround(m.physOffsetY / m.dpiY * 254.0));
    const int over = r.PrintableHeight - r.PaperHeight;
    if (over > 0 && over <= 10)
        r.PrintableHeight = r.PaperHeight;
    // A roll printer reports a tall sheet: keep only what is printed.
    if (r.PaperHeight - r.OffsetY - r.PrintableHeight > r.PrintableHeight / 4.0)
        r.PaperHeight = r.OffsetY + r.PrintableHeight;
    return r;
}

QSize ComputePageSize(const TPrintOption& o, int pw, int ph) {
    double sx = 1, sy = 1;
    const int p = o.PercentType;
    // Types 1 to 5 ignore the stored factors: 1 fits the width, 2 the height, 3 each axis by its
    // own ratio, 4 and 5 both axes by the width or height ratio. Other types divide by the factor,
    // so 0.5 turns 800 pixels into 1600.
    const bool fit = p >= 1 && p <= 5;
    if (!fit && o.WidthPercent > 0.00001)
        sx = 1.0 / o.WidthPercent;
    else if ((p == 1 || p == 3 || p == 4) && pw >= 1) {
        sx = double(o.ContentWidth + o.ExtraWidth) / pw;
        if (p == 4)
            sy = sx;
    }
    if (!fit && o.HeightPercent > 0.00001)
        sy = 1.0 / o.HeightPercent;
    else if ((p == 2 || p == 3 || p == 5) && ph > 0) {
        sy = double(o.ContentHeight + o.ExtraHeight) / ph;
        if (p == 5)
            sx = sy;
    }
    // A page beyond a million pixels is nonsense from the caller; keep it drawable.
    auto scaled = [](int base, double s) {
        const double v = s > 0 ? std::round(base * s) : base;
        // Clamped before the cast, so a huge product cannot overflow the int.
        return int(std::clamp(v, 1.0, 1000000.0));
    };
    return {scaled(pw, sx), scaled(ph, sy)};
}

PageRange ClampPrintRange(int from, int to, int pageCount) {
    // The upper end is settled first because the lower one is checked against it. Over 10 pages, 0
    // to 0 becomes 1 to 10 and 12 to 5 becomes 5 to 5; with no pages both ends are 0.
    if (to <= 0 || to > pageCount)
        to = pageCount;
    if (from <= 0)
        from = 1;
    if (from > to)
        from = to;
    return {from, to};
}

std::vector<std::vector<int>> PrintJobsOrder(int from, int to, int copies, bool doubleSided) {
    copies = std::max(copies, 1);
    std::vector<std::vector<int>> jobs;
    auto job = [&](int first, int step) {
        std::vector<int> sheets;
        for (int p = first; p <= to; p += step)
            for (int c = 0; c < copies; ++c)
                sheets.push_back(p);
        return sheets;
    };
    if (!doubleSided) {
        jobs.push_back(job(from, 1));
        return jobs;
    }
    // Pages 2 to 5 in two copies give the jobs 3 3 5 5 and then 2 2 4 4.
    const int firstOdd = from % 2 == 1 ? from : from + 1;
    const int firstEven = from % 2 == 0 ? from : from + 1;
    // A pass with nothing to print is left out, and with it the prompt between the passes.
    if (firstOdd <= to)
        jobs.push_back(job(firstOdd, 2));
    if (to > 1 && firstEven <= to)
        jobs.push_back(job(firstEven, 2));
    return jobs;
}

} // namespace zeph
