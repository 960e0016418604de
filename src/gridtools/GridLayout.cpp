/*
 * Holds the text and number rules behind stored grid formats, without touching a grid. Lists are
 * written with a terminator after each item, and NthNumber and NthItem count on it, treating an
 * unterminated last item as missing. BuildLayout turns columns into a layout string, and
 * PlanLayout checks such a string against the present columns and returns steps for the caller to
 * carry out. The rest computes default widths, packs fonts and alignments into numbers, and
 * supplies the colour and size tables with their conversions.
 */
#include "gridtools/GridLayout.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSet>
#include <cmath>

namespace zeph {

// Counts from 1 and gives -1 for a missing or digitless item. In "80-0-60-" item 3 is 60; in
// "80-0-60" it is -1, because no dash closes it.
int NthNumber(const QString& list, int n) {
    if (n < 1) return -1;
    int start = 0;
    for (int k = 1; k < n; ++k) {
        const int dash = int(list.indexOf(u'-', start));
        if (dash < 0) return -1;
        start = dash + 1;
    }
    const int end = int(list.indexOf(u'-', start));
    if (end < 0) return -1;
    // Characters other than digits are dropped, so " 12x-" reads as 12. As the dash is the
    // separator, no negative number can be read, which keeps -1 free to mean missing.
    QString digits;
    for (int i = start; i < end; ++i)
        if (list[i] >= u'0' && list[i] <= u'9') digits += list[i];
    if (digits.isEmpty()) return -1;
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : 1000000; // too many digits: an impossible width that erases the layout
}

// Counts from 1. In "A-|-B-|-" item 2 is "B" and item 3 is empty; a missing item and one stored
// empty look the same to the caller.
QString NthItem(const QString& list, int n) {
    static const QString sep = QStringLiteral("-|-");
    if (n < 1) return {};
    int start = 0;
    for (int k = 1; k < n; ++k) {
        const int at = int(list.indexOf(sep, start));
        if (at < 0) return {};
        start = at + int(sep.size());
    }
    const int end = int(list.indexOf(sep, start));
    return end < 0 ? QString() : list.mid(start, end - start);
}

// The last item gets its terminator as well, since NthNumber and NthItem would otherwise not find
// it. An empty list gives an empty string.
QString JoinTerminated(const QStringList& items, const QString& terminator) {
    QString r;
    for (const QString& s : items)
        r += s + terminator;
    return r;
}

// Counts ASCII as 1 and other characters as 2. A surrogate pair counts 2 in total, all of it on
// the high half. "金额A" gives 5.
int Cp936Length(const QString& text) {
    int n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : (c.isLowSurrogate() ? 0 : 2);
    return n;
}

// Takes the larger of a base width and the title's need, where s is the point size, n the column
// count and w the room. At size 9 with 10 columns in 1000, the base of 72 grows to the even share
// of 100, and a title of four Chinese characters (8 * 9 + 2 = 74) fits. With 20 columns the share
// is only 50, so the base stays 72 and the title makes it 74.
int DefaultColumnWidth(int s, int n, int w, bool indicator, const QString& title) {
    int a = 8 * s;
    // Testing n first avoids a division by zero. The indicator takes 15 off the room before it is
    // shared out.
    if (n > 0 && a < double(w) / n) a = indicator ? (w - 15) / n : w / n;
    const int need = Cp936Length(title) * s + 2;
    return need < a ? a : need;
}

// Relies on the arrow being the last character of a marked title.
QString StripSortMark(const QString& title) {
    if (title.contains(u'↑') || title.contains(u'↓')) return title.left(title.size() - 1);
    return title;
}

// Identities 2, 1, 3 with widths 80, 0, 60 give "2-1-3-+80-0-60-". A repeated identity gives an
// empty string, which callers must take as a refusal to store. No columns at all still give "+".
QString BuildLayout(const std::vector<LayoutColumn>& cols) {
    QSet<int> seen;
    QString ids, widths;
    for (const auto& c : cols) {
        if (seen.contains(c.identity)) return {};
        seen.insert(c.identity);
        ids += QString::number(c.identity) + u'-';
        widths += QString::number(c.width) + u'-';
    }
    return ids + u'+' + widths;
}

// Ends in one of three ways: empty when nothing is stored, erase when the layout does not fit the
// columns, or one step per column from left to right.
LayoutPlan PlanLayout(const std::vector<LayoutSource>& columns, const QString& layout,
                      const QString& titles) {
    LayoutPlan plan;
    if (layout.isEmpty()) {
        plan.empty = true;
        return plan;
    }
    const int plus = int(layout.indexOf(u'+'));
    // Without a plus sign the width list is empty, so for any number of columns the count check
    // below rejects the layout.
    const QString idList = plus < 0 ? layout : layout.left(plus);
    const QString widthList = plus < 0 ? QString() : layout.mid(plus + 1);
    const int n = int(columns.size());

    QStringList fields, noted, stored;
    std::vector<int> widths;
    for (int k = 1; k <= n; ++k) {
        // An identity that matches no column adds nothing to fields, which leaves the list short
        // for the count check to catch.
        const int id = NthNumber(idList, k);
        for (const auto& c : columns) {
            if (c.identity == id) {
                fields << c.fieldName;
                noted << c.title;
                break;
            }
        }
        const int w = NthNumber(widthList, k);
        // A missing width is skipped and shortens the list; an overlong number arrives as 1000000
        // and is caught by the range check later.
        if (w != -1) widths.push_back(w);
        const QString t = NthItem(titles, k);
        // Skipping an empty title would shift those after it, which is why stored titles are used
        // below only when all n are there.
        if (!t.isEmpty()) stored << t;
    }
    // The test for empty widths matters when there are no columns: the counts then agree at 0, and
    // the layout is still rejected.
    if (fields.size() != n || int(widths.size()) != n || widths.empty()) {
        plan.erase = true;
        return plan;
    }
    QSet<QString> placed;
    for (int p = 0; p < n; ++p) {
        // Widths from 0 to 1000 are accepted, and each field may be placed once. The steps
        // gathered before the fault stay in the plan, and LoadGridFormat applies them before it
        // erases the layout.
        if (widths[size_t(p)] < 0 || widths[size_t(p)] > 1000 || placed.contains(fields[p])) {
            plan.erase = true;
            return plan;
        }
        placed.insert(fields[p]);
        LayoutStep s;
        s.fieldName = fields[p];
        s.width = widths[size_t(p)];
        // Falls back to the column's present title when the stored set is incomplete.
        s.title = stored.size() == n && !stored[p].isEmpty() && stored[p] != noted[p] ? stored[p] : noted[p];
        plan.steps.push_back(s);
    }
    return plan;
}

// Writes ten numbers, titles first. The order of size, bold, italic, underline and alignment is
// fixed by position, as ApplyGridFonts reads the titles from number 1 and the contents from number
// 6.
QString MakeFontString(const FontPart& t, const FontPart& c) {
    QString r;
    for (const FontPart* f : {&t, &c}) {
        r += QString::number(f->size) + u'-';
        r += QString::number(f->bold ? 1 : 0) + u'-';
        r += QString::number(f->italic ? 1 : 0) + u'-';
        r += QString::number(f->underline ? 1 : 0) + u'-';
        r += QString::number(f->alignCode) + u'-';
    }
    return r;
}

// Vertical flags are masked out before comparing. Columns that differ, or that have none of the
// three plain alignments, give 0; an empty list counts as left.
int AlignmentCode(const std::vector<Qt::Alignment>& as) {
    if (as.empty()) return 1;
    auto all = [&](Qt::Alignment a) {
        for (auto x : as)
            if ((x & Qt::AlignHorizontal_Mask) != a) return false;
        return true;
    };
    if (all(Qt::AlignLeft)) return 1;
    if (all(Qt::AlignHCenter)) return 2;
    if (all(Qt::AlignRight)) return 3;
    return 0;
}

// A top byte of 0xFF marks a system colour whose index is the low byte. Otherwise red is the
// lowest byte, so 0x000080 is dark red (128, 0, 0). The palette is read on each call, so a later
// palette change shows in the next result.
QColor ColorFromNumber(int number) {
    const unsigned u = unsigned(number);
    if ((u & 0xFF000000u) == 0xFF000000u) {
        // System colours, mapped to today's palette roles.
        const QPalette pal = QGuiApplication::palette();
        switch (u & 0xFFu) {
        case 0:
            return pal.color(QPalette::Button); // ScrollBar
        case 1:
            return pal.color(QPalette::Dark); // Background (desktop)
        case 2:
            return pal.color(QPalette::Highlight); // ActiveCaption
        case 3:
            return pal.color(QPalette::Mid); // InactiveCaption
        case 4:
            return pal.color(QPalette::Window); // Menu
        case 5:
            return pal.color(QPalette::Base); // Window
        case 6:
            return pal.color(QPalette::Shadow); // WindowFrame
        case 7:
            return pal.color(QPalette::WindowText); // MenuText
        case 8:
            return pal.color(QPalette::Text); // WindowText
        case 9:
            return pal.color(QPalette::HighlightedText); // CaptionText
        case 10:
            return pal.color(QPalette::Window); // ActiveBorder
        case 11:
            return pal.color(QPalette::Window); // InactiveBorder
        case 12:
            return pal.color(QPalette::Dark); // AppWorkSpace
        case 13:
            return pal.color(QPalette::Highlight); // Highlight
        case 14:
            return pal.color(QPalette::HighlightedText); // HighlightText
        case 15:
            return pal.color(QPalette::Button); // BtnFace
        case 16:
            return pal.color(QPalette::Mid); // BtnShadow
        case 17:
            return pal.color(QPalette::Disabled, QPalette::Text); // GrayText
        case 18:
            return pal.color(QPalette::ButtonText); // BtnText
        case 19:
            return pal.color(QPalette::Inactive, QPalette::WindowText); // InactiveCaptionText
        case 20:
            return pal.color(QPalette::Light); // BtnHighlight
        case 21:
            return pal.color(QPalette::Shadow); // 3DDkShadow
        case 22:
            return pal.color(QPalette::Midlight); // 3DLight
        case 23:
            return pal.color(QPalette::ToolTipText); // InfoText
        case 24:
            return pal.color(QPalette::ToolTipBase); // InfoBk
        default:
            return pal.color(QPalette::Text);
        }
    }
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// Reverses ColorFromNumber for plain colours. Alpha is dropped and the top byte stays 0, so a
// system colour passed through QColor comes back as a fixed colour.
int NumberFromRgb(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// Built on the first call and then shared, so the reference stays valid. The 16 fixed colours come
// first, which puts system colour i at position 16 + i.
const std::vector<ColorEntry>& ColorEntries() {
    static const std::vector<ColorEntry> list = [] {
        std::vector<ColorEntry> v = {
            {QStringLiteral("黑色"), 0x000000},   {QStringLiteral("深红色"), 0x000080},
            {QStringLiteral("绿色"), 0x008000},   {QStringLiteral("橄榄绿"), 0x008080},
            {QStringLiteral("藏青色"), 0x800000}, {QStringLiteral("紫色"), 0x800080},
            {QStringLiteral("青色"), 0x808000},   {QStringLiteral("灰色"), 0x808080},
            {QStringLiteral("银色"), 0xC0C0C0},   {QStringLiteral("红色"), 0x0000FF},
            {QStringLiteral("浅绿色"), 0x00FF00}, {QStringLiteral("黄色"), 0x00FFFF},
            {QStringLiteral("蓝色"), 0xFF0000},   {QStringLiteral("紫红色"), 0xFF00FF},
            {QStringLiteral("浅蓝色"), 0xFFFF00}, {QStringLiteral("白色"), 0xFFFFFF},
        };
        // The system colours in index order 0 to 24 (ScrollBar, Background, ActiveCaption, ...,
        // InfoText, InfoBk), under the names Chinese Windows gives them.
        const char* sys[] = {"滚动条",   "桌面",       "活动标题栏",     "非活动标题栏", "菜单",
                             "窗口",     "窗口边框",   "菜单文字",       "窗口文字",     "标题栏文字",
                             "活动边框", "非活动边框", "应用程序工作区", "选定项目",     "选定项目文字",
                             "按钮表面", "按钮阴影",   "灰色文字",       "按钮文字",     "非活动标题栏文字",
                             "按钮高光", "三维深阴影", "三维亮色",       "提示文字",     "提示背景"};
        // The count must equal the number of names in sys, and their order must follow the cases
        // in ColorFromNumber.
        for (int i = 0; i < 25; ++i)
            v.push_back({QString::fromUtf8(sys[i]), SystemColorNumber(i)});
        return v;
    }();
    return list;
}

// Several entries may share one point size: "36" and "小初" both stand for 36.
const std::vector<SizeEntry>& SizeEntries() {
    static const std::vector<SizeEntry> list = [] {
        std::vector<SizeEntry> v;
        for (int p : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
            v.push_back({QString::number(p), p});
        const std::pair<const char*, int> named[] = {{"初号", 42}, {"小初", 36}, {"一号", 26}, {"小一", 24},
                                                     {"二号", 22}, {"小二", 18}, {"三号", 16}, {"小三", 15},
                                                     {"四号", 14}, {"小四", 12}, {"五号", 11}, {"小五", 9},
                                                     {"六号", 8},  {"小六", 7},  {"七号", 6},  {"八号", 5}};
        for (const auto& [name, p] : named)
            v.push_back({QString::fromUtf8(name), p});
        return v;
    }();
    return list;
}

// Accepts a listed name or a number, ignoring blanks around it. "小五" gives 9, and "13", which is
// not listed, gives 13; "0" and unknown words give -1.
int LookupSize(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const int asNumber = t.toInt(&ok);
    int found = -1;
    // The loop runs on after a match, which does no harm: a number such as 9 matches both "9" and
    // "小五", and both carry the same points.
    for (const auto& e : SizeEntries())
        if (e.name == t || (ok && asNumber == e.points)) found = e.points;
    if (found >= 0) return found;
    return ok && asNumber > 0 ? asNumber : -1;
}

} // namespace zeph
