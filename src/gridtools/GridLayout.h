#pragma once
// The stored display format of a grid, as plain values: the "-"-terminated number lists, the
// "-|-"-terminated title lists, the layout string, the font string, default widths and the
// platform colour numbers. DataGrid-free, so every rule is testable on its own.
#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

namespace zeph {

// n-th number (1-based) of a "-"-terminated list: the digits between the (n-1)-th and the n-th
// "-", other characters skipped; -1 ("none") when that stretch has no digits or is missing.
int NthNumber(const QString& list, int n);
// n-th item (1-based) of a "-|-"-terminated list; empty when there are fewer items.
QString NthItem(const QString& list, int n);
// Joins items, each followed by the terminator.
QString JoinTerminated(const QStringList& items, const QString& terminator);

// Length in bytes of the Chinese code page: every character outside ASCII counts two.
int Cp936Length(const QString& text);

// Width of a column without a stored layout (font size s in points, n columns, grid width W).
int DefaultColumnWidth(int fontPoints, int columnCount, int gridWidth, bool indicator, const QString& title);

// A title loses a trailing sort mark: when it holds "↑" or "↓", its last character goes.
QString StripSortMark(const QString& title);

// --- layout string -------------------------------------------------------------------------
struct LayoutColumn {
    int identity = 0; // renumbered: the grid's smallest identity is 1
    int width = 0;    // 0 for a hidden column
};
// "3-1-2-+80-0-120-"; empty when two columns share an identity (such a layout is unusable).
QString BuildLayout(const std::vector<LayoutColumn>& displayOrder);

// A grid column as the layout reader sees it.
struct LayoutSource {
    QString fieldName;
    int identity = 0; // renumbered
    QString title;
};
// One position of the layout to apply.
struct LayoutStep {
    QString fieldName;
    int width = 0; // 0 hides
    QString title;
};
struct LayoutPlan {
    bool empty = false;            // no layout stored: size by default widths
    bool erase = false;            // the layout does not fit the grid: erase it
    std::vector<LayoutStep> steps; // when erase, the steps before the fault are still applied
};
// Reads the stored layout and titles against the grid's columns (in any order).
LayoutPlan PlanLayout(const std::vector<LayoutSource>& columns, const QString& layout, const QString& titles);

// --- font string -----------------------------------------------------------------------------
struct FontPart {
    int size = -1;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int alignCode = 1; // 0 mixed, 1 left, 2 centre, 3 right
};
QString MakeFontString(const FontPart& title, const FontPart& content);
// Alignment code of a set of column alignments; no columns gives 1.
int AlignmentCode(const std::vector<Qt::Alignment>& alignments);

// --- colours -----------------------------------------------------------------------------
// Platform colour numbers: BBGGRR for plain colours, 0xFF000000 | index for system colours
// (stored as signed decimal, so system colours read as -16777216 upward).
constexpr int SystemColorNumber(int index) {
    return int(0xFF000000u | unsigned(index));
}
constexpr int kColorBlack = 0x000000;
constexpr int kColorWhite = 0xFFFFFF;
constexpr int kColorWindow = SystemColorNumber(5);
constexpr int kColorWindowText = SystemColorNumber(8);
constexpr int kColorInfoBk = SystemColorNumber(24);
QColor ColorFromNumber(int number);
int NumberFromRgb(const QColor& c); // plain colour number of an RGB colour

struct ColorEntry {
    QString name;
    int number;
};
// The 41 colours of the colour boxes: 16 plain ones, then the 25 system colours.
const std::vector<ColorEntry>& ColorEntries();

struct SizeEntry {
    QString name;
    int points;
};
// The 32 size entries: numbers, then the Chinese size names.
const std::vector<SizeEntry>& SizeEntries();
// A typed size: by number or name, a later matching entry winning; else the text as a whole
// number; -1 when it is neither.
int LookupSize(const QString& text);

} // namespace zeph
