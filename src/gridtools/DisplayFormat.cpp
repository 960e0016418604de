/*
 * Turns stored values into the text that grid cells and footers show. FormatValue chooses the path
 * by the kind of the value and by whether IsDateFormat finds date letters, falling back to the
 * value's own text when the two do not fit. Amounts and numbers share one route: pick the section
 * for the sign, parse it into a NumberPattern, then lay out the digits of the absolute value.
 * Dates are written by a separate walk over the format's letters. Nothing is kept between calls.
 */
#include "gridtools/DisplayFormat.h"

#include <QStringList>
#include <cmath>

namespace zeph {

namespace {

// One parsed section. minInt pads the whole part with zeros; decimals beyond minDec appear only up
// to the last one that is not zero, and maxDec is where rounding happens.
struct NumberPattern {
    QString prefix;
    QString suffix;
    bool group = false;
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
};

QString unquote(const QString& s) {
    QString r;
    for (QChar c : s)
        if (c != u'"' && c != u'\'') r += c;
    return r;
}

// Everything from the first to the last placeholder is the number's body; the text on either side
// becomes prefix and suffix. "###,##0.00" gives group = true, minInt = 1, minDec = 2, maxDec = 2.
NumberPattern parsePattern(const QString& section) {
    NumberPattern p;
    int first = -1, last = -1;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'#' || c == u'0' || c == u',' || c == u'.') {
            if (first < 0) first = i;
            last = i;
        }
    }
    // With no placeholder the counts stay 0, so a zero section of "-" shows just "-": applyPattern
    // drops the lone "0".
    if (first < 0) {
        p.prefix = unquote(section);
        return p;
    }
    p.prefix = unquote(section.left(first));
    p.suffix = unquote(section.mid(last + 1));
    const QString body = section.mid(first, last - first + 1);
    const int dot = body.indexOf(u'.');
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString decPart = dot < 0 ? QString() : body.mid(dot + 1);
    p.group = intPart.contains(u',');
    p.minInt = int(intPart.count(u'0'));
    p.maxDec = int(decPart.count(u'0') + decPart.count(u'#'));
    // The last '0' decides, not the number of zeros: "#0" forces two decimals, "0#" one, "##"
    // none.
    p.minDec = std::max(0, int(decPart.lastIndexOf(u'0')) + 1);
    // Other characters among the decimals shift the position: "0.#,0" gives 3 for two places, so
    // it is cut to 2.
    if (p.minDec > p.maxDec) p.minDec = p.maxDec;
    return p;
}

// Picks the section for the sign: "positive;negative;zero". A negative section shows the
// absolute value (it carries its own sign text, if any).
QString pickSection(const QString& format, bool negative, bool zero, bool& dropSign) {
    const QStringList sections = format.split(u';');
    dropSign = false;
    if (zero && sections.size() >= 3 && !sections[2].isEmpty()) return sections[2];
    if (negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        dropSign = true;
        return sections[1];
    }
    // A negative amount without a section of its own comes here with dropSign false, and
    // applyPattern adds the minus. split() returns at least one element, so index 0 exists even
    // for an empty format.
    return sections[0];
}

// digits: fixed text of the absolute value with maxDec decimals ("1234.50").
QString applyPattern(const NumberPattern& p, QString digits, bool negative) {
    QString intDigits = digits, frac;
    const int dot = digits.indexOf(u'.');
    if (dot >= 0) {
        intDigits = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    // Under "0.0#" the text "1234.50" loses its last zero and shows "1234.5".
    while (frac.size() > p.minDec && frac.endsWith(u'0'))
        frac.chop(1);
    // A lone zero is removed first and minInt puts zeros back, so "#" shows nothing for zero while
    // "0" shows "0".
    if (intDigits == QLatin1String("0")) intDigits.clear();
    while (intDigits.size() < p.minInt)
        intDigits.prepend(u'0');
    if (p.group && intDigits.size() > 3) {
        QString g;
        const int n = int(intDigits.size());
        for (int i = 0; i < n; ++i) {
            // Groups are counted from the right: with seven digits, commas go before indexes 1 and
            // 4, giving "1,234,567".
            if (i > 0 && (n - i) % 3 == 0) g += u',';
            g += intDigits[i];
        }
        intDigits = g;
    }
    // Checked on the rounded digits, so -0.004 under "0.00" shows "0.00" without a minus.
    const bool allZero = [&] {
        for (QChar c : intDigits + frac)
            if (c.isDigit() && c != u'0') return false;
        return true;
    }();
    QString r = p.prefix + intDigits;
    if (!frac.isEmpty()) r += u'.' + frac;
    r += p.suffix;
    // The minus goes before the prefix as well: -5 under "$0.00" reads "-$5.00".
    if (negative && !allZero) r.prepend(u'-');
    return r;
}

} // namespace

QString FormatMoney(Money m, const QString& format) {
    if (format.isEmpty()) return m.toString();
    bool dropSign = false;
    const QString section = pickSection(format, m.units() < 0, m.isZero(), dropSign);
    const NumberPattern p = parsePattern(section);
    // The digits without their sign: a negation of the amount could overflow at the lowest one.
    QString digits = m.format(std::min(p.maxDec, 4), false);
    if (digits.startsWith(u'-')) digits.remove(0, 1);
    // With "0.00;(0.00)" an amount of -5 takes the second section; dropSign holds back the minus
    // and the result is "(5.00)".
    return applyPattern(p, digits, m.units() < 0 && !dropSign);
}

QString FormatNumber(double v, const QString& format) {
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 shows as 0.3.
    if (format.isEmpty()) return QString::number(v, 'g', 15);
    bool dropSign = false;
    const QString section = pickSection(format, v < 0, v == 0, dropSign);
    const NumberPattern p = parsePattern(section);
    // Round half away from zero on the decimal text, not on the binary value.
    const double a = std::fabs(v);
    // std::round sends halves away from zero on the scaled double: 0.125 with two decimals becomes
    // 12.5, then 13, then 0.13.
    const double scale = std::pow(10.0, p.maxDec);
    const double rounded = std::round(a * scale) / scale;
    return applyPattern(p, QString::number(rounded, 'f', p.maxDec), v < 0 && !dropSign);
}

// One such letter anywhere is enough, in upper or lower case; 'z' alone does not count.
bool IsDateFormat(const QString& format) {
    for (QChar c : format) {
        const QChar l = c.toLower();
        if (l == u'y' || l == u'd' || l == u'm' || l == u'n' || l == u'h' || l == u's') return true;
    }
    return false;
}

QString FormatDate(const QDateTime& dt, const QString& format) {
    if (!dt.isValid()) return {};
    if (format.isEmpty()) return Value::formatDate(dt);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString r;
    // Tells the two meanings of 'm' apart: the first run after an hour is minutes, later ones are
    // months again. In "yyyy-mm-dd hh:mm" the first "mm" is the month, the second the minute.
    bool afterHour = false;
    int i = 0;
    const QString f = format;
    auto run = [&](QChar c) {
        int n = 0;
        while (i + n < f.size() && f[i + n].toLower() == c)
            ++n;
        return n;
    };
    auto pad = [](int v, int w) { return QString::number(v).rightJustified(w, u'0'); };
    while (i < f.size()) {
        const QChar c = f[i].toLower();
        if (c == u'"' || c == u'\'') {
            // Quoted text is copied as it is, letters included; a quote that is never closed takes
            // the rest of the format.
            const int end = int(f.indexOf(f[i], i + 1));
            r += f.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? int(f.size()) : end + 1;
            continue;
        }
        int n = run(c);
        // Two or more letters give two digits; one letter gives the number as it is.
        const auto part = [n, &pad](int x) { return n >= 2 ? pad(x, 2) : QString::number(x); };
        switch (c.unicode()) {
        case 'y':
            // One or two letters give the year within its century, so 2026 becomes "26"; three or
            // more give four digits.
            r += n <= 2 ? pad(d.year() % 100, 2) : pad(d.year(), 4);
            break;
        case 'm':
            if (afterHour) {
                r += part(t.minute());
                afterHour = false;
            } else {
                r += part(d.month());
            }
            break;
        case 'd':
            r += part(d.day());
            break;
        case 'h':
            r += part(t.hour());
            afterHour = true;
            break;
        case 'n':
            r += part(t.minute());
            break;
        case 's':
            r += part(t.second());
            break;
        case 'z':
            r += pad(t.msec(), 3);
            break;
        default:
            // Other characters are copied one at a time. Stepping over the whole run would turn
            // "--" into "-".
            n = 1;
            r += f[i];
            break;
        }
        i += n;
    }
    return r;
}

QString FormatValue(const Value& v, const QString& format) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Text:
        return v.toString();
    case Value::Kind::Date:
        return format.isEmpty() || !IsDateFormat(format) ? Value::formatDate(v.toDateTime())
                                                         : FormatDate(v.toDateTime(), format);
    case Value::Kind::Money:
        return format.isEmpty() || IsDateFormat(format) ? v.toString() : FormatMoney(v.toMoney(), format);
    case Value::Kind::Int:
        if (format.isEmpty() || IsDateFormat(format)) return v.toString();
        // Whole numbers take the fixed-point route while Money can hold them; the others are
        // formatted as a double.
        if (const auto m = Money::checkedFromInt(v.toInt())) return FormatMoney(*m, format);
        return FormatNumber(double(v.toInt()), format);
    case Value::Kind::Float:
        return format.isEmpty() || IsDateFormat(format) ? v.toString() : FormatNumber(v.toDouble(), format);
    }
    return v.toString();
}

} // namespace zeph
