/*
 * Paginates a table and paints it page by page on a TMvrPrinter. Row capacity is the page height
 * less margins, title, header row and footer; NaturalSize adds up the same parts the other way
 * round, without margins. DrawTableDocument asks for a page, takes that page's canvas and draws
 * title, header, rows and footer on it, all in pixels.
 */
#include "printing/TableDocument.h"

#include "printing/MvrPrinter.h"

#include <QFont>
#include <QPainter>
#include <numeric>

namespace zeph {

namespace {
constexpr int kTitleHeight = 48;
constexpr int kFooterHeight = 28;
} // namespace

QSize TableDocument::NaturalSize(int rowsPerPage) const {
    const int w = std::accumulate(ColumnWidths.begin(), ColumnWidths.end(), 0);
    return {w, kTitleHeight + RowHeight * (rowsPerPage + 1) + kFooterHeight};
}

int TableDocument::RowsPerPage(int height, int top, int bottom) const {
    // The last RowHeight leaves room for the header row. With height 1000, margins of 50 and rows
    // of 24, usable is 800 and 33 rows fit. A page too small still gets one row, which keeps the
    // page count below from dividing by zero.
    const int usable = height - top - bottom - kTitleHeight - kFooterHeight - RowHeight;
    return std::max(1, usable / std::max(1, RowHeight));
}

void DrawTableDocument(TMvrPrinter& printer, const TableDocument& doc, int left, int top, int right, int bottom,
                       int width, int height) {
    const int rowsPerPage = doc.RowsPerPage(height, top, bottom);
    // Rounds up: 67 rows at 33 a page give 99 / 33 = 3 pages. An empty table still gets one page
    // with title, header and footer.
    const int pages = std::max<int>(1, int((doc.Rows.size() + size_t(rowsPerPage) - 1) / size_t(rowsPerPage)));
    QFont titleFont(doc.FontName, 16, QFont::Bold);
    QFont cellFont(doc.FontName, 10);
    QFont headFont(doc.FontName, 10, QFont::Bold);
    titleFont.setPixelSize(22);
    cellFont.setPixelSize(14);
    headFont.setPixelSize(14);
    const int tableWidth = std::min(width - left - right,
                                    std::accumulate(doc.ColumnWidths.begin(), doc.ColumnWidths.end(), 0));

    auto drawRow = [&](QPainter& p, int y, const QStringList& cells) {
        int x = left;
        for (size_t c = 0; c < doc.ColumnWidths.size(); ++c) {
            const int w = doc.ColumnWidths[c];
            const QRect cell(x, y, w, doc.RowHeight);
            p.drawRect(cell);
            p.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, cells.value(int(c)));
            x += w;
        }
    };

    for (int page = 0; page < pages; ++page) {
        printer.NewPage();
        // The canvas is fetched again after each NewPage, and pen, brush and fonts are set on it
        // anew.
        QPainter& p = *printer.PageCanvas();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        p.setFont(titleFont);
        p.drawText(QRect(left, top, std::max(tableWidth, 1), kTitleHeight), Qt::AlignCenter, doc.Title);
        int y = top + kTitleHeight;
        p.setFont(headFont);
        p.fillRect(QRect(left, y, tableWidth, doc.RowHeight), QColor(230, 230, 230));
        drawRow(p, y, doc.Headers);
        y += doc.RowHeight;
        p.setFont(cellFont);
        const size_t first = size_t(page) * size_t(rowsPerPage);
        const size_t last = std::min(doc.Rows.size(), first + size_t(rowsPerPage));
        for (size_t r = first; r < last; ++r, y += doc.RowHeight)
            drawRow(p, y, doc.Rows[r]);
        p.drawText(QRect(left, height - bottom - kFooterHeight, std::max(tableWidth, 1), kFooterHeight),
                   Qt::AlignCenter, QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(pages));
    }
}

} // namespace zeph
