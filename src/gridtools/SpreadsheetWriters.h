#pragma once
// The two file formats behind the spreadsheet export, cell by cell. Rows must come in order
// (the ".xlsx" writer streams them); column widths may be set after the cells.
#include <QString>
#include <memory>
#include <stdexcept>

namespace zeph {

// A file that could not be written; what() says why.
class SpreadsheetWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SpreadsheetWriter {
public:
    virtual ~SpreadsheetWriter() = default;
    // A handle for a spreadsheet number format ("###,##0.00", "yyyy-mm-dd"); 0 is General.
    virtual int numberFormat(const QString& format) = 0;
    // The text is at most 32,767 UTF-16 units; it is always stored as text, never as a formula.
    virtual void text(int row, int column, const QString& s) = 0;
    virtual void number(int row, int column, double v, int format) = 0;
    // Width in characters of the default font.
    virtual void columnWidth(int column, double chars) = 0;
    // Writes the whole file to `path`; throws SpreadsheetWriteError.
    virtual void finish() = 0;
};

// A BIFF8 workbook of one sheet in an OLE2 compound file ("Workbook" stream).
std::unique_ptr<SpreadsheetWriter> MakeXlsWriter(const QString& path);
// An Office Open XML workbook of one sheet, rows streamed to disk as they come.
std::unique_ptr<SpreadsheetWriter> MakeXlsxWriter(const QString& path);

} // namespace zeph
