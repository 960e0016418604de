/*
 * Draws bordered tables with a painter, working down the page by the y each step returns.
 * ReportColumnsOf copies what is needed from a grid, and the row functions pass those columns to
 * DrawReportCell. Neighbouring boxes overlap by one unit, so positions advance by the width or
 * height less one. Text is measured with the painter's current font, so the font must be set
 * before a text is placed.
 */
#include "printing/ReportTable.h"

#include "gridtools/DataGrid.h"
#include "printing/MvrPrinter.h"

#include <QPainter>

namespace zeph {

namespace {

// Horizontal centring wins over right; flags without either count as left.
int AlignMode(Qt::Alignment a) {
    if (a & Qt::AlignHCenter) return 1;
    if (a & Qt::AlignRight) return 2;
    return 0;
}

} // namespace

int TextOffset(QPainter& canvas, int mode, int width, const QString& text) {
    if (mode == 0) return 0;
    const int w = canvas.fontMetrics().horizontalAdvance(text);
    const int r = mode == 1 ? (width - w) / 2 : width - w;
    // A text wider than its box starts at offset 0: 80 in a box of 50, right-aligned, would
    // otherwise give -30.
    return std::max(r, 0);
}

void TextOut(QPainter& canvas, int x, int y, const QString& text) {
    // drawText places the baseline, so the ascent is added to make y the top of the text.
    canvas.drawText(QPoint(x, y + canvas.fontMetrics().ascent()), text);
}

std::vector<ReportColumn> ReportColumnsOf(const DataGrid& grid) {
    std::vector<ReportColumn> out;
    for (int i : grid.displayOrder()) {
        const GridColumn& g = grid.column(i);
        ReportColumn c;
        c.index = i;
        // The flag is only copied: the drawing functions here do not test it, so leaving out
        // hidden columns is up to the caller.
        c.visible = g.visible;
        c.width = grid.columnWidthValue(i);
        c.title = g.title;
        c.titleFont = g.titleFont.value_or(grid.titleFont());
        c.titleAlignment = g.titleAlignment;
        c.font = g.font.value_or(grid.contentFont());
        c.alignment = g.alignment;
        out.push_back(c);
    }
    return out;
}

int ReportRowHeight(const DataGrid& grid) {
    const int h = grid.defaultRowHeight();
    return h > 0 ? h + 8 : 22;
}

void DrawReportCell(QPainter& canvas, int x, int y, int width, int rowHeight, const QFont& font,
                    Qt::Alignment alignment, const QString& text) {
    canvas.setPen(QPen(Qt::black, 1));
    canvas.setBrush(Qt::white);
    // The box covers x .. x + width - 1, so the next cell's left border is this one's right.
    canvas.drawRect(x, y, width - 1, rowHeight - 1);
    if (canvas.font() != font) canvas.setFont(font); // rows repeat their fonts: record a change only
    const int mode = AlignMode(alignment);
    // Measured with the font set just above. For width 100 and a text 40 wide the offsets are 3,
    // 32 and 57.
    const int dx = mode == 0   ? 3
                   : mode == 1 ? TextOffset(canvas, 1, width, text) + 2
                               : TextOffset(canvas, 2, width, text) - 3;
    // Negative when the font is taller than the row; the text then sticks out about equally above
    // and below.
    const int dy = (rowHeight - canvas.fontMetrics().height()) / 2;
    TextOut(canvas, x + dx, y + dy, text);
}

int DrawReportHeading(QPainter& canvas, const QFont& titleFont, int x0, int y, int tableWidth,
                      const QString& firmName, const QString& title) {
    QFont font = titleFont;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFamily(QStringLiteral("楷体"));
    canvas.setFont(font);
    TextOut(canvas, x0 + TextOffset(canvas, 1, tableWidth, firmName) - 3, y, firmName);

    font = titleFont;
    font.setFamily(QStringLiteral("黑体"));
    canvas.setFont(font);
    // The step is taken before the title font grows, so it follows the base size and not the three
    // added points.
    y += canvas.fontMetrics().height() + 4;
    // The title font must be sized in points: pointSizeF returns -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() + 3);
    canvas.setFont(font);
    canvas.setPen(Qt::black);
    canvas.setBrush(Qt::white);
    TextOut(canvas, x0 + TextOffset(canvas, 1, tableWidth, title), y, title);
    return y + canvas.fontMetrics().height() + 4;
}

int DrawReportCells(QPainter& canvas, const std::vector<ReportColumn>& columns, int x0, int y, int rowHeight,
                    const std::function<QString(const ReportColumn&)>& cellText) {
    int x = x0;
    for (const ReportColumn& c : columns) {
        DrawReportCell(canvas, x, y, c.width, rowHeight, c.font, c.alignment, cellText(c));
        x += c.width - 1;
    }
    // One less than the height, so the next row's top border falls on this row's bottom border.
    return y + rowHeight - 1;
}

int DrawReportRows(TMvrPrinter& printer, QPainter*& canvas, const std::vector<ReportColumn>& columns, int x0,
                   int y, int top, int limit, int rowHeight, int rows,
                   const std::function<QString(int row, const ReportColumn&)>& cellText,
                   const std::function<void(int row)>& onRow) {
    // The header waits for a row to follow it: with no rows nothing is drawn and y comes back
    // unchanged. Header and first row are drawn without a check against the limit, so the page
    // must have room for both.
    bool headerDue = true;
    for (int r = 0; r < rows; ++r) {
        if (onRow) onRow(r);
        if (headerDue) {
            int x = x0;
            for (const ReportColumn& c : columns) {
                DrawReportCell(*canvas, x, y, c.width, rowHeight, c.titleFont, c.titleAlignment, c.title);
                x += c.width - 1;
            }
            y += rowHeight - 1;
            headerDue = false;
        }
        y = DrawReportCells(*canvas, columns, x0, y, rowHeight,
                            [&](const ReportColumn& c) { return cellText(r, c); });
        // With rows 28 high and a limit of 1000, y = 972 still takes a row and 973 breaks the
        // page. The test also runs after the last row, so the result can be `top` on a fresh page
        // without a header.
        if (y + rowHeight > limit) {
            printer.NewPage();
            // The canvas is a reference to the caller's pointer, so whatever the caller draws
            // after the table lands on the new page too.
            canvas = printer.PageCanvas();
            y = top;
            headerDue = true;
        }
    }
    return y;
}

void DrawReportTextRow(QPainter& canvas, int x0, int y, int rowHeight, int tableWidth, const QString& left,
                       const QString& right) {
    const int v = (rowHeight - canvas.fontMetrics().height()) / 2;
    TextOut(canvas, x0 + 10, y + v, left);
    TextOut(canvas, x0 + TextOffset(canvas, 2, tableWidth, right) - 20, y + v, right);
}

} // namespace zeph
