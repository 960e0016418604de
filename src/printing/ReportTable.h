#pragma once
// The ruled table of the grid printouts (list reports, vouchers): columns taken from a grid with
// their titles, widths, fonts and alignments, cells that share their borders, a header row at the
// top of every page, and the firm and title lines above the table.
#include <QFont>
#include <QString>
#include <functional>
#include <vector>

class QPainter;

namespace zeph {

class DataGrid;
class TMvrPrinter;

// Horizontal place of a text in a box of the given width, measured with the painter's font:
// mode 0 at the left, 1 centred, 2 at the right; never negative.
int TextOffset(QPainter& canvas, int mode, int width, const QString& text);

// Plain text output anchored at its top-left corner: no clipping, no wrapping.
void TextOut(QPainter& canvas, int x, int y, const QString& text);

// A column as the printouts draw it, in grid order.
struct ReportColumn {
    int index = -1; // the grid's column
    bool visible = true;
    int width = 0;
    QString title;
    QFont titleFont;
    Qt::Alignment titleAlignment = Qt::AlignLeft;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
};
std::vector<ReportColumn> ReportColumnsOf(const DataGrid& grid);

// Row height of the printouts: the grid's row height + 8 when positive, else 22.
int ReportRowHeight(const DataGrid& grid);

// Draws one cell: a black-bordered white box R high (neighbours share their borders), the text
// placed by alignment (3 from the left edge, centred + 2, or 3 from the right edge) and centred
// vertically, unclipped.
void DrawReportCell(QPainter& canvas, int x, int y, int width, int rowHeight, const QFont& font,
                    Qt::Alignment alignment, const QString& text);

// The firm's name in 楷体 (plain) and the title in 黑体 three points larger, both centred over the
// table's width, from `y` down; returns the y below the title.
int DrawReportHeading(QPainter& canvas, const QFont& titleFont, int x0, int y, int tableWidth,
                      const QString& firmName, const QString& title);

// Draws `rows` rows of cells from `y` down, the header row (column titles) opening every page;
// a new page starts at `top` once the next row would end below `limit`. Before each row `onRow`
// (when given) is called with its number, then `cellText` gives each cell's text. `canvas`
// follows the printer's current page; returns the y below the last row.
int DrawReportRows(TMvrPrinter& printer, QPainter*& canvas, const std::vector<ReportColumn>& columns, int x0,
                   int y, int top, int limit, int rowHeight, int rows,
                   const std::function<QString(int row, const ReportColumn&)>& cellText,
                   const std::function<void(int row)>& onRow = {});

// One row of cells at `y` with the texts `cellText` gives; returns the y below it.
int DrawReportCells(QPainter& canvas, const std::vector<ReportColumn>& columns, int x0, int y, int rowHeight,
                    const std::function<QString(const ReportColumn&)>& cellText);

// A line of two texts in the painter's font and pen, centred in a row of `rowHeight` at `y`: one
// 10 from the left, the other ending 20 before the table's right edge.
void DrawReportTextRow(QPainter& canvas, int x0, int y, int rowHeight, int tableWidth, const QString& left,
                       const QString& right);

} // namespace zeph
