#pragma once
// The list report: a grid's rows printed as a paged table that looks like the grid (its visible
// columns with their titles, widths, fonts and alignments, and its footer row), under the firm's
// name and a report title, closed by the time of printing and the user's name. It is the
// page-drawing callback a window hands to the preview window.
#include "printing/ReportTable.h"

#include <QDateTime>
#include <QFont>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace zeph {

class DataGrid;
class Dataset;
class TMvrPrinter;

struct ListReport {
    const DataGrid* grid = nullptr;
    Dataset* data = nullptr; // the grid's data set, with its current filter
    QString firmName;
    QString currentUser;
    QString title;       // "设备清单表（<category>）"
    QDateTime printTime; // the closing line's time; now when invalid
};

// Draws the whole report on the job: NewPage at the start and at every page break. The data set
// is walked in place and left on its last row.
void DrawListReport(const ListReport& report, TMvrPrinter& printer, int left, int top, int right, int bottom,
                    int width, int height);

// The natural size the calling window gives the preview: the visible columns' widths + 30, and
// (row height + 8) x (rows + 2) + 25; 0 where not positive.
QSize ListReportContentSize(const DataGrid& grid, int rows);

// The "预览" of a list window: checks for a printer, opens the preview window owned by `owner`
// with the report as its page-drawing callback and the given document title, and shows it modally.
// Errors while building and showing the preview are shown.
void PreviewListReport(QWidget* owner, const ListReport& report, const QString& docTitle);

// "开始打印" of a list window: checks for a printer, asks "确认开始打印吗？", then prints the report
// through the preview window's print options without showing it or the print dialog.
void PrintListReport(QWidget* owner, const ListReport& report, const QString& docTitle);

} // namespace zeph
