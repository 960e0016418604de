/*
 * Writes rows to .xls or .xlsx files, the format chosen by the file name. Grid and dataset exports
 * hand over a cell callback, while a query is first copied to a temporary file by RowSpool; both
 * end in WriteRows, which pulls rows from a feed. Limits are checked before writing. The file is
 * built under a temporary name and renamed onto the target once complete, so a failed write leaves
 * an existing target as it was. Results travel in ExportResult, and the grid export also shows
 * them.
 */
#include "gridtools/SpreadsheetExport.h"

#include "data/AppDir.h"
#include "data/Dataset.h"
#include "data/QueryStream.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DisplayFormat.h"
#include "gridtools/GridLayout.h"
#include "gridtools/Messages.h"
#include "gridtools/SpreadsheetWriters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace zeph {

namespace {

const QString kEmptyText = QStringLiteral("数据空！");
const QString kDoneText = QStringLiteral("导出完毕！");
const QString kSaveFailedText = QStringLiteral("保存EXCEL文件失败！");

// The row limit includes the header row.
constexpr int kXlsxMaxRows = 1048576;
constexpr int kXlsxMaxColumns = 16384;
constexpr int kMaxColumnChars = 255;

// A static inside the function is built at first use. While it is empty, ChooseExportFile opens
// the file dialog.
ExportFileChooser& chooserSlot() {
    static ExportFileChooser chooser;
    return chooser;
}

// The grid's date notation in the spreadsheet's: minutes are "n" in ours and "m" next to hours
// in the spreadsheet's; quoted literals stay.
QString SpreadsheetDateFormat(const QString& format) {
    QString r;
    bool quoted = false;
    for (QChar c : format) {
        // The flag flips before the test, so the opening quote is copied by the quoted branch and
        // the closing one by the last arm below. Thus yyyy-mm-dd hh:nn becomes yyyy-mm-dd hh:mm,
        // while an n inside quotes stays.
        if (c == u'"') quoted = !quoted;
        if (quoted) {
            r += c;
            continue;
        }
        const QChar l = c.toLower();
        r += l == u'n'                                                         ? QChar(u'm')
             : (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's') ? l
                                                                               : c;
    }
    return r;
}

// Days since 1899-12-30, the spreadsheet's day 0, with the time as a fraction.
double SerialDate(const QDate& d, const QTime& t) {
    static const QDate epoch(1899, 12, 30);
    // 86400000 is the milliseconds of a day: the day after the epoch at 06:00 gives 1 + 21600000 /
    // 86400000 = 1.25. An invalid time counts as midnight.
    return double(epoch.daysTo(d)) + (t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0.0);
}

// Width of a text in characters of the spreadsheet's default font: CJK and full-width characters
// take two.
int DisplayChars(const QString& s) {
    int n = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // A surrogate pair is counted once, at its high half, which the next line takes as wide.
        // The half-width forms from FF61 to FFDC count one, so 泵A1 measures 2 + 1 + 1 = 4.
        if (c.isLowSurrogate()) continue;
        n += (u >= 0x1100 && !(u >= 0xFF61 && u <= 0xFFDC)) ? 2 : 1;
    }
    return n;
}

// Cuts a text to what a cell holds, never between the halves of a surrogate pair.
QString CellText(const QString& s) {
    if (s.size() <= kMaxCellText) return s;
    qsizetype n = kMaxCellText;
    if (s[n - 1].isHighSurrogate()) --n;
    return s.left(n);
}

// The name lies in the target's own folder, so the later rename stays within one file system.
// Process id and counter keep simultaneous exports apart: out.xls in process 41 gives
// .out.xls.41-1.part at first.
QString TemporaryNameFor(const QString& target) {
    static std::atomic<int> counter{0};
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() +
           QStringLiteral(".%1-%2.part").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// Makes the rename itself durable.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    // Not being able to sync is no failure of the export: the renamed file is already in place.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// What the width of one column is worked out from while its cells are written. The two flags of
// measuredDate stand for dates without a time (0) and with one (1).
struct ColumnMeasure {
    int chars = 0;
    bool haveNumber = false;
    double minNumber = 0;
    double maxNumber = 0;
    bool measuredDate[2] = {false, false};
};

} // namespace

QString SpreadsheetColumnName(int index) {
    if (index < 0) return {};
    QString name;
    // Column letters count from 1 and have no zero, hence the n - 1 in both steps. Index 27 gives
    // n = 28: 27 % 26 = 1 is B, then n = 27 / 26 = 1 gives A, so the name is AB.
    int n = index + 1;
    while (n > 0) {
        const int r = (n - 1) % 26;
        name.prepend(QChar(u'A' + r));
        n = (n - 1) / 26;
    }
    return name;
}

QString SpreadsheetFileName(const QString& fileName) {
    // A name ending in .xlsx contains .xls too and is left alone; report becomes report.xls.
    if (fileName.contains(QStringLiteral(".xls"), Qt::CaseInsensitive)) return fileName;
    return fileName + QStringLiteral(".xls");
}

bool IsXlsxFileName(const QString& fileName) {
    return fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
}

namespace {

// The refusal of data that the chosen format cannot hold: rowCount data rows under the header row,
// columns 0..last. False with the result filled in when it is refused.
bool WithinLimits(ExportResult& result, qint64 rowCount, int last) {
    const bool xlsx = IsXlsxFileName(result.fileName);
    // The header takes one row: 1048575 data rows just fill an .xlsx sheet, one more is refused.
    const qint64 rows = rowCount + 1;
    if (!xlsx && (rows > kXlsMaxRows || last + 1 > kXlsMaxColumns)) {
        result.status = ExportResult::Status::TooLarge;
        result.message =
            QStringLiteral("数据超过.xls文件的上限（65536行、256列），请将文件名改为.xlsx后重新导出！");
        return false;
    }
    if (xlsx && (rows > kXlsxMaxRows || last + 1 > kXlsxMaxColumns)) {
        result.status = ExportResult::Status::TooLarge;
        result.message = QStringLiteral("数据超过.xlsx文件的上限（1048576行、16384列），无法导出！");
        return false;
    }
    return true;
}

// Takes the result by value, so the file name already set in it is kept.
ExportResult EmptyResult(ExportResult result) {
    result.status = ExportResult::Status::Empty;
    result.message = kEmptyText;
    return result;
}

// The next data row's values by source (row[source]); false after the last row.
using RowFeed = std::function<bool(std::vector<Value>& row)>;

// Writes the file of rowCount rows (checked against the format's limits already) from the feed.
ExportResult WriteRows(ExportResult result, const std::vector<SpreadsheetColumn>& columns, int last,
                       qint64 rowCount, const RowFeed& feed) {
    const bool xlsx = IsXlsxFileName(result.fileName);
    const QString target = QFileInfo(result.fileName).absoluteFilePath();
    const QString temporary = TemporaryNameFor(target);
    try {
        std::unique_ptr<SpreadsheetWriter> writer =
            xlsx ? MakeXlsxWriter(temporary) : MakeXlsWriter(temporary);
        std::vector<ColumnMeasure> measure(size_t(last + 1));
        // Per column: the spreadsheet format of its numbers and of its dates (with and without time).
        std::vector<int> numberFormat(size_t(last + 1), 0);
        std::vector<int> dateFormat(size_t(last + 1), 0);
        std::vector<int> stampFormat(size_t(last + 1), 0);
        for (int c = 0; c <= last; ++c) {
            const SpreadsheetColumn& col = columns[size_t(c)];
            // A hidden column gets no title, cells or width, but keeps its position: the columns
            // after it do not move up.
            if (!col.visible) continue;
            const QString& f = col.displayFormat;
            // A column's display format serves either its dates or its numbers, never both; the
            // other kind falls back to the default.
            const bool dateShaped = !f.isEmpty() && IsDateFormat(f);
            if (!f.isEmpty() && !dateShaped) numberFormat[size_t(c)] = writer->numberFormat(f);
            // A column with a date format of its own uses it with and without a time; the others
            // get a short form and one with the time.
            dateFormat[size_t(c)] =
                writer->numberFormat(dateShaped ? SpreadsheetDateFormat(f) : QStringLiteral("yyyy-mm-dd"));
            stampFormat[size_t(c)] = writer->numberFormat(dateShaped ? SpreadsheetDateFormat(f)
                                                                     : QStringLiteral("yyyy-mm-dd hh:mm:ss"));
            // Titles go into row 0, which is why the data rows below are written at r + 1.
            if (!col.title.isEmpty()) {
                const QString title = CellText(col.title);
                writer->text(0, c, title);
                measure[size_t(c)].chars = DisplayChars(title);
            }
        }
        std::vector<Value> values;
        // The count is tested first, so the feed is not asked for a row beyond the last. If the
        // feed ends sooner, the sheet ends there too.
        for (qint64 n = 0; n < rowCount && feed(values); ++n) {
            const int r = int(n);
            for (int c = 0; c <= last; ++c) {
                const SpreadsheetColumn& col = columns[size_t(c)];
                // A column without a source, or whose source lies beyond the row's values, leaves
                // its cells empty.
                if (!col.visible || col.source < 0 || size_t(col.source) >= values.size()) continue;
                const Value& v = values[size_t(col.source)];
                ColumnMeasure& m = measure[size_t(c)];
                switch (v.kind()) {
                case Value::Kind::Null:
                    break; // an empty amount stays an empty cell, not 0
                case Value::Kind::Text: {
                    const QString& s = v.text();
                    if (s.isEmpty()) break;
                    const QString t = CellText(s);
                    writer->text(r + 1, c, t);
                    m.chars = std::max(m.chars, std::min(DisplayChars(t), kMaxColumnChars));
                    break;
                }
                case Value::Kind::Date: {
                    const QDate d = v.toDate();
                    if (!d.isValid()) break;
                    const QTime t = v.toTime();
                    // Midnight is taken as a date without a time, so such cells show the day
                    // alone.
                    const bool stamp = t.isValid() && t != QTime(0, 0);
                    writer->number(r + 1, c, SerialDate(d, t),
                                   stamp ? stampFormat[size_t(c)] : dateFormat[size_t(c)]);
                    // One sample of each form, with and without a time, is measured per column;
                    // formatting each date for its width would cost far more.
                    if (!m.measuredDate[stamp]) {
                        m.measuredDate[stamp] = true;
                        const QString shown = IsDateFormat(col.displayFormat)
                                                  ? FormatValue(v, col.displayFormat)
                                                  : Value::formatDate(v.toDateTime());
                        m.chars = std::max(m.chars, DisplayChars(shown));
                    }
                    break;
                }
                case Value::Kind::Int:
                case Value::Kind::Money:
                case Value::Kind::Float: {
                    const double x = v.kind() == Value::Kind::Int     ? double(v.toInt())
                                     : v.kind() == Value::Kind::Money ? v.toMoney().toDouble()
                                                                      : v.toDouble();
                    // A sheet has no number for infinity or NaN, so the cell stays empty.
                    if (!std::isfinite(x)) break;
                    writer->number(r + 1, c, x, numberFormat[size_t(c)]);
                    // The widest number is the largest or the most negative one: measure only those.
                    if (!m.haveNumber || x > m.maxNumber || x < m.minNumber) {
                        // Both lines still need the old haveNumber: the first number has to set
                        // maximum and minimum alike, so the flag is raised after them.
                        if (!m.haveNumber || x > m.maxNumber) m.maxNumber = x;
                        if (!m.haveNumber || x < m.minNumber) m.minNumber = x;
                        m.haveNumber = true;
                        m.chars = std::max(m.chars, DisplayChars(FormatValue(v, col.displayFormat)));
                    }
                    break;
                }
                }
            }
        }
        for (int c = 0; c <= last; ++c) {
            if (!columns[size_t(c)].visible) continue;
            // Two characters of margin, within 4 to 255: an empty column gets 0 + 2, raised to 4,
            // and one of 10 characters gets 12.
            writer->columnWidth(c, std::clamp(measure[size_t(c)].chars + 2, 4, kMaxColumnChars));
        }
        // The writer finishes and is destroyed before the rename, so the target name never stands
        // for a file still being written.
        writer->finish();
        writer.reset();
        // rename() replaces an existing target in one step; when it fails, the old file is still
        // there.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
            throw SpreadsheetWriteError(std::strerror(errno));
        SyncFolder(QFileInfo(target).absolutePath());
    } catch (const std::exception& e) {
        // The writer was already destroyed on the way out of the try block, so nothing writes to
        // the temporary file any more.
        QFile::remove(temporary);
        result.status = ExportResult::Status::WriteFailed;
        result.message = kSaveFailedText;
        result.detail = QString::fromLocal8Bit(e.what());
        return result;
    }
    result.message = kDoneText;
    return result;
}

// Rows kept in a temporary file between reading a query and writing its spreadsheet: the query is
// read as fast as the server gives it (its read lock held no longer than that), and memory stays
// flat however many rows there are.
class RowSpool {
public:
    RowSpool() {
        if (!m_file.open()) throw SpreadsheetWriteError(m_file.errorString().toStdString());
    }
    void put(const std::vector<Value>& row) {
        // A row is stored as its number of values, then for each value a kind byte and its
        // content. An Int and a Null take 8 + 1 + 8 + 1 = 18 bytes. get() must read exactly this
        // order, so a change here needs the same change there.
        putInt(qint64(row.size()));
        for (const Value& v : row) {
            m_buf.append(char(v.kind()));
            switch (v.kind()) {
            case Value::Kind::Null:
                break;
            case Value::Kind::Int:
                putInt(v.toInt());
                break;
            case Value::Kind::Money:
                // Stored as whole units, so the amount does not pass through a double and comes
                // back exact.
                putInt(v.toMoney().units());
                break;
            case Value::Kind::Float: {
                const double d = v.toDouble();
                m_buf.append(reinterpret_cast<const char*>(&d), sizeof d);
                break;
            }
            case Value::Kind::Text:
                // The length written ahead of the text counts UTF-8 bytes, not characters.
                putText(v.text().toUtf8());
                break;
            case Value::Kind::Date: {
                char text[Value::kMaxDateChars];
                putText(QByteArray(text, v.formatDate(text)));
                break;
            }
            }
        }
        // Collects about 1 MiB per write, so that small rows do not each cost a file access.
        if (m_buf.size() >= (1 << 20)) flush();
    }
    // Starts reading from the first row.
    void rewind() {
        // The last rows are still in memory and must reach the file before reading begins.
        flush();
        if (!m_file.seek(0)) throw SpreadsheetWriteError(m_file.errorString().toStdString());
        m_buf.clear();
        m_pos = 0;
    }
    bool get(std::vector<Value>& row) {
        // Running out here, between two rows, is the normal end. Running out within a row goes
        // through need() and throws.
        if (!fill(sizeof(qint64))) return false;
        const qint64 n = getInt();
        // The caller's vector is reused from row to row; each value in it is overwritten below.
        row.resize(size_t(n));
        for (Value& v : row) {
            need(1);
            const auto kind = Value::Kind(m_buf[m_pos++]);
            switch (kind) {
            case Value::Kind::Null:
                v = Value();
                break;
            case Value::Kind::Int:
                v = Value(std::int64_t(getInt()));
                break;
            case Value::Kind::Money:
                v = Value(Money::fromUnits(getInt()));
                break;
            case Value::Kind::Float: {
                double d = 0;
                need(sizeof d);
                // Copied bytewise, because a number can start at an odd offset in the buffer.
                std::memcpy(&d, m_buf.constData() + m_pos, sizeof d);
                m_pos += qsizetype(sizeof d);
                v = Value(d);
                break;
            }
            case Value::Kind::Text:
                v = Value(QString::fromUtf8(getText()));
                break;
            case Value::Kind::Date:
                v = Value::dateFromText(QString::fromLatin1(getText()));
                break;
            }
        }
        return true;
    }

private:
    // Uses the machine's own byte order, which is enough as the same object reads the file back.
    void putInt(qint64 i) { m_buf.append(reinterpret_cast<const char*>(&i), sizeof i); }
    void putText(const QByteArray& t) {
        putInt(t.size());
        m_buf.append(t);
    }
    void flush() {
        // A short write, as on a full disk, is an error too; otherwise the rows would come back
        // cut.
        if (!m_buf.isEmpty() && m_file.write(m_buf) != m_buf.size())
            throw SpreadsheetWriteError(m_file.errorString().toStdString());
        m_buf.clear();
    }
    // Whether n more bytes are there to read (reading on from the file when needed).
    bool fill(qsizetype n) {
        if (m_buf.size() - m_pos >= n) return true;
        // Drops what has been read and keeps the start of a value cut off at the buffer's end, so
        // the new bytes join on to it.
        m_buf.remove(0, m_pos);
        m_pos = 0;
        // Reads 1 MiB, or more when a single value needs it.
        const QByteArray more = m_file.read(std::max<qint64>(n, 1 << 20));
        m_buf.append(more);
        return m_buf.size() >= n;
    }
    void need(qsizetype n) {
        if (!fill(n)) throw SpreadsheetWriteError("the temporary copy of the rows ends early");
    }
    qint64 getInt() {
        need(sizeof(qint64));
        qint64 i = 0;
        std::memcpy(&i, m_buf.constData() + m_pos, sizeof i);
        m_pos += qsizetype(sizeof i);
        return i;
    }
    QByteArray getText() {
        const qint64 n = getInt();
        need(qsizetype(n));
        QByteArray t(m_buf.constData() + m_pos, qsizetype(n));
        m_pos += qsizetype(n);
        return t;
    }

    QTemporaryFile m_file;
    QByteArray m_buf;
    qsizetype m_pos = 0;
};

} // namespace

ExportResult WriteSpreadsheet(const QString& fileName, const std::vector<SpreadsheetColumn>& columns,
                              int rowCount, const SpreadsheetCellSource& cell, int lastColumn) {
    ExportResult result;
    result.fileName = SpreadsheetFileName(fileName);
    if (rowCount <= 0 || columns.empty()) return EmptyResult(result);
    // lastColumn is the index of the last column to write; 0 or less means all. Of 5 columns, 2
    // writes indexes 0 to 2, and 9 is brought down to 4.
    const int last = lastColumn > 0 ? std::min(lastColumn, int(columns.size()) - 1) : int(columns.size()) - 1;
    if (!WithinLimits(result, rowCount, last)) return result;
    int sources = 0;
    // The row handed over is indexed by source, not by column, so it must reach up to the highest
    // source in use.
    for (int c = 0; c <= last; ++c)
        sources = std::max(sources, columns[size_t(c)].source + 1);
    int r = 0;
    return WriteRows(result, columns, last, rowCount, [&](std::vector<Value>& row) {
        // Clears the previous row's values; the slots of hidden columns stay null, and their cells
        // are not asked for.
        row.assign(size_t(sources), Value());
        for (int c = 0; c <= last; ++c) {
            const SpreadsheetColumn& col = columns[size_t(c)];
            if (col.visible && col.source >= 0) row[size_t(col.source)] = cell(r, col.source);
        }
        // The row number lives outside the lambda and moves on with each call, so the feed runs
        // once, front to back.
        ++r;
        return true;
    });
}

ExportResult ExportQueryToSpreadsheet(const QString& fileName, Connection& c, const QString& sql,
                                      qint64* rowsWritten) {
    ExportResult result;
    result.fileName = SpreadsheetFileName(fileName);
    if (rowsWritten) *rowsWritten = 0;
    // Counted first: a query too large for the format is refused before a row is read.
    if (const std::optional<qint64> counted = QueryStream::count(c, sql)) {
        if (*counted == 0) return EmptyResult(result);
        // The columns are not known yet; 0 as the last one makes this a check of the rows alone.
        if (!WithinLimits(result, *counted, 0)) return result;
    }
    std::vector<SpreadsheetColumn> columns;
    // One less than the format's limit, for the header row.
    const qint64 maxRows = (IsXlsxFileName(result.fileName) ? kXlsxMaxRows : kXlsMaxRows) - 1;
    qint64 rows = 0;
    // Optional, so that it can be built inside the try block, where a failure to open is reported,
    // and still be there for WriteRows after it.
    std::optional<RowSpool> spool;
    try {
        spool.emplace();
        QueryStream stream(c, sql);
        for (size_t i = 0; i < stream.columns().size(); ++i) {
            SpreadsheetColumn col;
            col.title = stream.columns()[i].name;
            col.source = int(i);
            if (stream.columns()[i].type == FieldType::Money) col.displayFormat = kMoneyDisplayFormat;
            columns.push_back(col);
        }
        if (columns.empty()) return EmptyResult(result);
        // Checks the columns alone, now that the query has named them; the rows are counted while
        // they are read.
        if (!WithinLimits(result, 0, int(columns.size()) - 1)) return result;
        std::vector<Value> row;
        while (stream.next(row)) {
            // Rows added since the count are refused as the count would have refused them.
            if (++rows > maxRows) {
                // Called for the message it fills in: the limit is known to be passed, so it
                // refuses.
                WithinLimits(result, rows, int(columns.size()) - 1);
                return result;
            }
            spool->put(row);
        }
        // Errors of the temporary file are turned into a result below; errors of another type,
        // such as those of the database, go on to the caller.
        spool->rewind();
    } catch (const SpreadsheetWriteError& e) {
        result.status = ExportResult::Status::WriteFailed;
        result.message = kSaveFailedText;
        result.detail = QString::fromLocal8Bit(e.what());
        return result;
    }
    // The count may have been unavailable, or the rows may have gone since it was taken.
    if (rows == 0) return EmptyResult(result);
    // The stream went out of scope with the try block, so the query is closed while the
    // spreadsheet is being written.
    result = WriteRows(result, columns, int(columns.size()) - 1, rows,
                       [&](std::vector<Value>& row) { return spool->get(row); });
    // Stays 0 unless the file was really written.
    if (rowsWritten && result.ok()) *rowsWritten = rows;
    return result;
}

ExportResult ExportDatasetToSpreadsheet(const QString& fileName, Dataset& query) {
    std::vector<SpreadsheetColumn> columns;
    for (int i = 0; i < query.fieldCount(); ++i) {
        SpreadsheetColumn c;
        c.title = query.field(i).name;
        c.source = i;
        if (query.field(i).type == FieldType::Money) c.displayFormat = kMoneyDisplayFormat;
        columns.push_back(c);
    }
    // A closed dataset counts as no rows, which gives the "数据空！" result.
    const int rows = query.isOpen() ? query.rowCount() : 0;
    return WriteSpreadsheet(fileName, columns, rows,
                            [&](int row, int source) { return query.valueAt(row, source); });
}

std::vector<SpreadsheetColumn> SpreadsheetColumnsOf(const DataGrid& grid) {
    std::vector<SpreadsheetColumn> columns;
    // Follows the order shown on screen. Hidden columns are passed along, marked as such, so a
    // lastColumn index counts them as well.
    for (int i : grid.displayOrder()) {
        const GridColumn& g = grid.column(i);
        SpreadsheetColumn c;
        c.title = StripSortMark(g.title);
        c.visible = g.visible;
        c.displayFormat = g.displayFormat;
        // i is the grid's own column index, not the position on screen, so values stay with their
        // titles after columns were moved.
        c.source = grid.fieldIndexOf(i);
        columns.push_back(c);
    }
    return columns;
}

bool ExportGridToSpreadsheet(const QString& fileName, Dataset* query, const DataGrid& grid, int lastColumn) {
    if (!query || !query->isOpen() || query->isEmpty()) {
        ShowWarning(kEmptyText);
        return false;
    }
    const ExportResult r = WriteSpreadsheet(
        fileName, SpreadsheetColumnsOf(grid), query->rowCount(),
        [query](int row, int source) { return query->valueAt(row, source); }, lastColumn);
    // Leaves the dataset on its last row, whether the export succeeded or not.
    query->last();
    if (r.ok())
        ShowInfo(r.message);
    else
        ShowWarning(r.message);
    return r.ok();
}

QString ChooseExportFile(QWidget* owner, const QString& proposedName) {
    const QString folder = appDir() + QStringLiteral("Outfiles/");
    // Creates missing parent folders too and does nothing when the folder is there.
    QDir().mkpath(folder);
    if (chooserSlot()) return chooserSlot()(owner, folder, proposedName);
    return QFileDialog::getSaveFileName(owner, QStringLiteral("另存为"), folder + proposedName,
                                        QStringLiteral("Excel 文件 (*.xls);;Excel 2007 文件 (*.xlsx)"));
}

ExportFileChooser setExportFileChooser(ExportFileChooser chooser) {
    // The previous chooser goes back to the caller, who can install it again later.
    ExportFileChooser old = std::move(chooserSlot());
    chooserSlot() = std::move(chooser);
    return old;
}

} // namespace zeph
