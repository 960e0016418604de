#pragma once
// Spreadsheet export: what a grid shows, written straight into a spreadsheet file. A legacy
// ".xls" workbook (BIFF8 records in an OLE2 compound file) unless the name ends in ".xlsx".
// One header row of column titles, then one row per data row; numbers, amounts and dates go in as
// numeric cells carrying the column's display format, so the spreadsheet can sum them.
#include "data/Value.h"

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace zeph {

class Connection;
class Dataset;
class DataGrid;

// Spreadsheet letters of a column counted from 0: "A".."Z", "AA".."AZ", "BA", ...
QString SpreadsheetColumnName(int index);

// One exported column in grid order. A hidden column keeps its place and leaves its spreadsheet
// column empty. `source` is handed to the cell source; -1 gives empty cells.
struct SpreadsheetColumn {
    QString title;
    bool visible = true;
    QString displayFormat; // the grid's: "###,##0.00", "#", "YYYY-MM-DD" ...
    int source = -1;
};

// The value of a data row (0-based) for a column's source.
using SpreadsheetCellSource = std::function<Value(int row, int source)>;

struct ExportResult {
    enum class Status { Written, Empty, TooLarge, WriteFailed };
    Status status = Status::Written;
    QString fileName; // the name written (with ".xls" appended when it had none)
    QString message;  // the text the user is shown
    QString detail;   // why the file could not be written, for logs and the command line
    bool ok() const { return status == Status::Written; }
};

// The file name an export writes: ".xls" appended when the name holds no ".xls" in any case.
QString SpreadsheetFileName(const QString& fileName);
// Whether the name asks for the ".xlsx" format.
bool IsXlsxFileName(const QString& fileName);

// Limits of the legacy format: rows including the header row, and columns.
constexpr int kXlsMaxRows = 65536;
constexpr int kXlsMaxColumns = 256;
// Longest text a cell holds, in UTF-16 units; longer texts are cut.
constexpr int kMaxCellText = 32767;

// Writes the file: columns 0..lastColumn (every column when lastColumn <= 0), rowCount data rows.
// The file is written under a temporary name beside the target and renamed over it at the end,
// so a failure leaves no half-written file under the chosen name. Shows no messages.
ExportResult WriteSpreadsheet(const QString& fileName, const std::vector<SpreadsheetColumn>& columns,
                              int rowCount, const SpreadsheetCellSource& cell, int lastColumn = 0);

// Every column of an open data set, titled by the column names.
ExportResult ExportDatasetToSpreadsheet(const QString& fileName, Dataset& query);

// Every column of a query (the system's SQL), titled by the column names, as ExportDatasetToSpreadsheet
// writes it, with memory flat however many rows it has: the command line's export. The rows are
// counted by the server first, so a query larger than the format holds is refused before a row is
// read; they are then read once, kept in a temporary file while the spreadsheet is written, and
// their number goes to *rowsWritten. Throws DbError when the query fails.
ExportResult ExportQueryToSpreadsheet(const QString& fileName, Connection& c, const QString& sql,
                                      qint64* rowsWritten = nullptr);

// The columns of a grid in its current order, with its titles (sort marks taken off), visibility
// and display formats; sources are the data set's column indexes.
std::vector<SpreadsheetColumn> SpreadsheetColumnsOf(const DataGrid& grid);

// The windows' export: "数据空！" for a closed or empty query, "保存EXCEL文件失败！" when the file
// cannot be written, the size refusal for ".xls", "导出完毕！" after a written file. The query is
// left on its last row. Returns whether the file was written.
bool ExportGridToSpreadsheet(const QString& fileName, Dataset* query, const DataGrid& grid,
                             int lastColumn = 0);

// The save dialog of the export callers: AppDir + "Outfiles/" (created when missing) with the
// proposed name. Empty when cancelled. Tests replace the dialog.
using ExportFileChooser =
    std::function<QString(QWidget* owner, const QString& folder, const QString& proposed)>;
QString ChooseExportFile(QWidget* owner, const QString& proposedName);
ExportFileChooser setExportFileChooser(ExportFileChooser chooser);

} // namespace zeph
