#pragma once
// A table drawn as a paged document: a title, a header row repeated on every page, ruled rows and
// a page footer. The page-drawing callback of simple lists; its natural size sets the report size.
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace zeph {

class TMvrPrinter;

struct TableDocument {
    QString Title;
    QStringList Headers;
    std::vector<int> ColumnWidths; // pixels
    std::vector<QStringList> Rows;
    int RowHeight = 24;
    QString FontName = QStringLiteral("宋体");

    // Natural size of one page of the report: all columns wide, `rowsPerPage` rows high.
    QSize NaturalSize(int rowsPerPage) const;
    // The rows one page of `height` pixels holds between the top and bottom margins.
    int RowsPerPage(int height, int top, int bottom) const;
};

// Draws the whole table, calling NewPage before the first page and at every page break.
void DrawTableDocument(TMvrPrinter& printer, const TableDocument& doc, int left, int top, int right, int bottom,
                       int width, int height);

} // namespace zeph
