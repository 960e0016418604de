/*
 * Carries a grid's look between the live DataGrid and the option file, under keys that begin with
 * the text GridKey builds. LoadGridFormat first records the present titles and widths as defaults,
 * then applies the stored fonts and colours, and last the column layout that PlanLayout worked
 * out. SaveGridFormat writes the font, colour, layout and title keys that the next load reads.
 * ResetGridToDefaults depends on the defaults recorded by a load, and SaveGridFormat stores a
 * layout only for a grid marked as prepared, so loading has to come first.
 */
#include "gridtools/GridFormat.h"

#include "gridtools/DataGrid.h"
#include "gridtools/FontSetupForm.h"
#include "gridtools/Options.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <vector>

namespace zeph {

namespace {

// These suffixes follow the grid's key; the layout itself is stored under the bare key. Changing
// one of them cuts the program off from formats already stored.
const QString kTitles = QStringLiteral("标题名");
const QString kFontString = QStringLiteral("字体串");
const QString kTitleFace = QStringLiteral("标题字体");
const QString kContentFace = QStringLiteral("内容字体");
const QString kTitleColor = QStringLiteral("标题颜色");
const QString kContentColor = QStringLiteral("内容颜色");
const QString kBackColor = QStringLiteral("背景颜色");
const QString kDefaultTitles = QStringLiteral("缺省标题名");
const QString kDefaultWidths = QStringLiteral("缺省标题宽");
// Must stay equal to the separator NthItem searches for, since ResetGridToDefaults and PlanLayout
// split the titles with it.
const QString kTitleSep = QStringLiteral("-|-");

// Sets the title (titles true) or content alignment of every column to alignOf(column).
template <class AlignOf> void alignEveryColumn(DataGrid& grid, bool titles, AlignOf alignOf) {
    // Hidden columns are aligned too, so they match the others once they are shown.
    for (int i = 0; i < grid.columnCount(); ++i) {
        const Qt::Alignment a = alignOf(i);
        if (titles)
            grid.setColumnTitleAlignment(i, a);
        else
            grid.setColumnAlignment(i, a);
    }
}

// Codes outside 1 to 3 give an empty alignment; applyFontPart filters them out before it gets
// here.
Qt::Alignment alignmentOfCode(int code) {
    switch (code) {
    case 1:
        return Qt::AlignLeft;
    case 2:
        return Qt::AlignHCenter;
    case 3:
        return Qt::AlignRight;
    default:
        return {};
    }
}

// Applies F(first) .. F(first + 4) to a font and the titles or contents.
void applyFontPart(DataGrid& grid, const QString& f, int first, bool titles) {
    // Starts from the grid's present font because the string holds no face name; the family
    // therefore survives.
    QFont font = titles ? grid.titleFont() : grid.contentFont();
    // A missing number reads as -1, so the present size stays.
    const int size = NthNumber(f, first);
    if (size > 0) font.setPointSize(size);
    // Unlike the size, a missing style number switches the style off, because only 1 counts as on.
    font.setBold(NthNumber(f, first + 1) == 1);
    font.setItalic(NthNumber(f, first + 2) == 1);
    font.setUnderline(NthNumber(f, first + 3) == 1);
    if (titles)
        grid.setTitleFont(font);
    else
        grid.setContentFont(font);
    // Code 0 is what AlignmentCode gives for columns that differ, so a mixed alignment comes back
    // as alignment by field type, not column by column. A missing code (-1) leaves the alignments
    // alone.
    const int code = NthNumber(f, first + 4);
    if (code == 0) {
        AlignByFieldType(grid, titles);
    } else if (code >= 1 && code <= 3) {
        AlignByCode(grid, titles, code);
    }
}

// Takes a colour written as a signed or an unsigned 32-bit number: -16777211 and 4278190085 both
// give the bits 0xFF000005. On failure out keeps its old value.
bool parseColor(const QString& text, int& out) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > UINT_MAX) return false;
    out = int(static_cast<unsigned>(v & 0xFFFFFFFF));
    return true;
}

// The key is kept as the action's data, so the search for an existing entry compares both the text
// and the key.
void addFontEntry(DataGrid& grid, const QString& key) {
    QMenu* menu = grid.popupMenu();
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("字体属性") && a->data().toString() == key)
            return; // a window shown again keeps one entry
    menu->addSeparator();
    QAction* a = menu->addAction(QStringLiteral("字体属性"));
    a->setData(key);
    // The grid is also the connection's context object, so Qt drops the connection when the grid
    // is destroyed and the captured pointer is not used afterwards.
    DataGrid* g = &grid;
    QObject::connect(a, &QAction::triggered, g, [g, key] { FontPopupOnclick(*g, key); });
}

} // namespace

// Prefers the name of the dataset's parent and falls back to the grid's window, unless the grid is
// itself the window. Prefix "A", owner "Main" and grid "Grid1" give "AMainGrid1". The key is
// rebuilt when saving, so the object names must be the same then as at loading.
QString GridKey(const QString& prefix, const DataGrid& grid) {
    QString owner;
    if (grid.dataset() && grid.dataset()->parent()) owner = grid.dataset()->parent()->objectName();
    if (owner.isEmpty() && grid.window() != &grid) owner = grid.window()->objectName();
    return prefix + owner + grid.objectName();
}

void AlignByFieldType(DataGrid& grid, bool titles) {
    alignEveryColumn(grid, titles, [&grid](int i) { return DataGrid::alignmentForType(grid.fieldType(i)); });
}

void AlignByCode(DataGrid& grid, bool titles, int code) {
    const Qt::Alignment a = alignmentOfCode(code);
    alignEveryColumn(grid, titles, [a](int) { return a; });
}

void ApplyGridFonts(DataGrid& grid, const QString& f, const QString& titleFace, const QString& contentFace,
                    const QString& titleColor, const QString& contentColor, const QString& backgroundColor) {
    // Numbers 1 to 5 belong to the titles and 6 to 10 to the contents. "9-1-0-0-2-10-0-0-0-0-"
    // makes the titles 9-point, bold and centred, and the contents 10-point, plain and aligned by
    // field type.
    if (!f.isEmpty()) {
        applyFontPart(grid, f, 1, true);
        applyFontPart(grid, f, 6, false);
    }
    if (!titleFace.isEmpty()) {
        QFont font = grid.titleFont();
        font.setFamily(titleFace);
        grid.setTitleFont(font);
    }
    if (!contentFace.isEmpty()) {
        QFont font = grid.contentFont();
        font.setFamily(contentFace);
        grid.setContentFont(font);
    }
    // An unreadable colour stops here; the settings before it stay.
    int n = 0;
    if (!titleColor.isEmpty()) {
        if (!parseColor(titleColor, n)) return;
        grid.setTitleColor(n);
    }
    if (!contentColor.isEmpty()) {
        if (!parseColor(contentColor, n)) return;
        grid.setContentColor(n);
    }
    if (!backgroundColor.isEmpty()) {
        if (!parseColor(backgroundColor, n)) return;
        grid.setBackgroundColor(n);
    }
}

QString GridFontString(const DataGrid& grid) {
    std::vector<Qt::Alignment> titleAligns, contentAligns;
    // Hidden columns count as well: a single hidden column aligned differently turns the code into
    // 0.
    for (int i = 0; i < grid.columnCount(); ++i) {
        titleAligns.push_back(grid.column(i).titleAlignment);
        contentAligns.push_back(grid.column(i).alignment);
    }
    auto part = [](const QFont& f, int code) {
        FontPart p;
        p.size = f.pointSize();
        p.bold = f.bold();
        p.italic = f.italic();
        p.underline = f.underline();
        p.alignCode = code;
        return p;
    };
    return MakeFontString(part(grid.titleFont(), AlignmentCode(titleAligns)),
                          part(grid.contentFont(), AlignmentCode(contentAligns)));
}

void ApplyDefaultWidths(DataGrid& grid) {
    const int n = grid.columnCount();
    // The rule's W is the room the columns really have (inside the frame, beside the indicator and
    // the vertical scroll bar), so the default layout never needs a horizontal scroll bar.
    const int area = grid.columnArea();
    // width is the size being worked out, least the size below which a column is not cut, and
    // widened marks those that grew for their footer and give nothing away.
    std::vector<int> width(static_cast<size_t>(n)), least(static_cast<size_t>(n));
    std::vector<bool> widened(static_cast<size_t>(n), false);
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const GridColumn& c = grid.column(i);
        // A column's own font comes before the grid's content font.
        const int s = c.font.value_or(grid.contentFont()).pointSize();
        width[size_t(i)] = DefaultColumnWidth(s, n, area, false, c.title);
        // A column keeps at least its title and its footer value.
        const int footer = grid.footerWidthNeeded(i);
        least[size_t(i)] = std::max(Cp936Length(c.title) * s + 2, footer);
        if (footer > width[size_t(i)]) {
            width[size_t(i)] = footer;
            widened[size_t(i)] = true;
        }
        // Hidden columns take no room, so they stay out of the total, although n above still
        // counts them when the area is shared out.
        if (c.visible) total += width[size_t(i)];
    }
    // Columns widened for their footer take the room from the others' spare width, never below
    // what those need themselves.
    int over = total - area;
    // Each pass cuts in proportion to the spare width, rounded up. With 10 too many and spares of
    // 30 and 10, the first column loses 8 (7.5 rounded up) and the second the remaining 2.
    while (over > 0) {
        int spare = 0;
        for (int i = 0; i < n; ++i)
            if (grid.column(i).visible && !widened[size_t(i)])
                spare += std::max(0, width[size_t(i)] - least[size_t(i)]);
        // Nothing is left to give, so the columns stay wider than the area rather than lose part
        // of a title or footer.
        if (spare == 0) break;
        const int take = std::min(over, spare);
        int taken = 0;
        for (int i = 0; i < n && taken < take; ++i) {
            if (!grid.column(i).visible || widened[size_t(i)]) continue;
            const int own = std::max(0, width[size_t(i)] - least[size_t(i)]);
            const int cut = std::min({own, take - taken, (own * take + spare - 1) / spare});
            width[size_t(i)] -= cut;
            taken += cut;
        }
        if (taken == 0) break;
        over -= taken;
    }
    // Hidden columns receive their width too, ready for when they are shown.
    for (int i = 0; i < n; ++i)
        grid.setColumnWidthValue(i, width[size_t(i)]);
}

void LoadGridFormat(const QString& prefix, DataGrid& grid) {
    // Without this mark SaveGridFormat stores fonts and colours at most, never a layout.
    grid.setPrepared(true);
    const QString key = GridKey(prefix, grid);
    grid.setFormatKey(key);
    OptionFile options;

    // The design as it stands now, for the format window's reset.
    if (grid.columnCount() > 0) {
        // Has to run before the stored titles and widths are applied below, or those would be
        // recorded as the design. A hidden column is noted as width 0: widths 80, hidden, 60
        // become "80-0-60-".
        QStringList titles, widths;
        for (int i = 0; i < grid.columnCount(); ++i) {
            titles << grid.column(i).title;
            widths << QString::number(grid.column(i).visible ? grid.column(i).width : 0);
        }
        options.write(key + kDefaultTitles, JoinTerminated(titles, kTitleSep));
        options.write(key + kDefaultWidths, JoinTerminated(widths, QStringLiteral("-")));
    }

    // Fonts and colours are tied to the popup menu here and in SaveGridFormat alike; a grid
    // without one keeps those it has.
    if (grid.popupMenu()) {
        addFontEntry(grid, key);
        ApplyGridFonts(grid, options.read(key + kFontString), options.read(key + kTitleFace),
                       options.read(key + kContentFace), options.read(key + kTitleColor),
                       options.read(key + kContentColor), options.read(key + kBackColor));
    }

    const QString layout = options.read(key);
    const QString storedTitles = options.read(key + kTitles);
    std::vector<LayoutSource> sources;
    for (int i = 0; i < grid.columnCount(); ++i)
        sources.push_back({grid.column(i).fieldName, grid.renumberedIdentity(i), grid.column(i).title});
    const LayoutPlan plan = PlanLayout(sources, layout, storedTitles);
    // No layout is stored, so the columns keep their order and titles and only get default widths.
    if (plan.empty) {
        ApplyDefaultWidths(grid);
        options.save();
        return;
    }
    // Steps before a fault stay applied; the layout is erased all the same.
    for (size_t p = 0; p < plan.steps.size(); ++p) {
        const LayoutStep& s = plan.steps[p];
        // The step names its column by field. The calls after the move still use i, which relies
        // on moveColumnTo changing the place on screen and not the index.
        const int i = grid.columnByField(s.fieldName);
        if (i < 0) {
            // Only the layout key is blanked; the fonts and titles stay stored. The next load then
            // finds no layout and falls back to default widths.
            options.write(key, QString());
            options.save();
            return;
        }
        grid.moveColumnTo(i, int(p));
        // Width 0 means hidden, and the column's present width is left as it is.
        if (s.width == 0) {
            grid.setColumnVisible(i, false);
        } else {
            grid.setColumnWidthValue(i, s.width);
            grid.setColumnVisible(i, true);
        }
        grid.setColumnTitle(i, s.title);
    }
    if (plan.erase) options.write(key, QString());
    options.save();
}

void SaveGridFormat(const QString& prefix, DataGrid& grid) {
    const QString key = GridKey(prefix, grid);
    OptionFile options;
    if (grid.popupMenu()) {
        options.write(key + kFontString, GridFontString(grid));
        options.write(key + kTitleFace, grid.titleFont().family());
        options.write(key + kContentFace, grid.contentFont().family());
        options.write(key + kTitleColor, QString::number(grid.titleColor()));
        options.write(key + kContentColor, QString::number(grid.contentColor()));
        options.write(key + kBackColor, QString::number(grid.backgroundColor()));
    }
    // A grid that never went through LoadGridFormat stops here, so its stored layout is not
    // overwritten.
    if (!grid.prepared()) {
        options.save();
        return;
    }
    std::vector<LayoutColumn> cols;
    // Identities, widths and titles are all built from this one order, because PlanLayout pairs
    // them up by position.
    const std::vector<int> order = grid.displayOrder();
    for (int i : order)
        cols.push_back({grid.renumberedIdentity(i), grid.columnWidthValue(i)});
    const QString layout = BuildLayout(cols);
    if (layout.isEmpty()) { // two columns share an identity: such a layout could never be read back
        // The earlier layout and titles remain stored, while the fonts and colours written above
        // are still saved.
        options.save();
        return;
    }
    options.write(key, layout);
    QStringList titles;
    for (int i : order) {
        const QString t = StripSortMark(grid.column(i).title);
        // The live title loses its sort arrow too, so the grid shows the same text as was stored.
        if (t != grid.column(i).title) grid.setColumnTitle(i, t);
        titles << t;
    }
    options.write(key + kTitles, JoinTerminated(titles, kTitleSep));
    options.save();
}

// Changes the live grid only; the option file is read and not written. The key must be the one
// LoadGridFormat recorded the defaults under.
void ResetGridToDefaults(DataGrid& grid, const QString& key) {
    QFont f(QStringLiteral("宋体"), 9);
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    grid.setTitleFont(f);
    grid.setContentFont(f);
    grid.setTitleColor(kColorBlack);
    grid.setContentColor(kColorBlack);
    grid.setBackgroundColor(kColorWhite);
    const OptionFile options;
    const QString titles = options.read(key + kDefaultTitles);
    const QString widths = options.read(key + kDefaultWidths);
    for (int i = 0; i < grid.columnCount(); ++i) {
        // Defaults are looked up by identity and not by present position, so a column that was
        // moved still finds its own. The column order itself is not reset.
        const int n = grid.renumberedIdentity(i);
        const QString t = NthItem(titles, n);
        if (!t.isEmpty()) grid.setColumnTitle(i, t);
        const int w = NthNumber(widths, n);
        // With "80-0-60-", identity 2 is hidden and identity 3 gets width 60; identity 4 reads -1,
        // and that column keeps its width and visibility.
        if (w == 0) {
            grid.setColumnVisible(i, false);
        } else if (w > 0) {
            grid.setColumnWidthValue(i, w);
            grid.setColumnVisible(i, true);
        }
    }
    AlignByFieldType(grid, true);
    AlignByFieldType(grid, false);
}

} // namespace zeph
