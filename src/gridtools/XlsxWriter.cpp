// The ".xlsx" format through libxlsxwriter, in its constant-memory mode: each row goes to a
// temporary file as soon as the next one starts, so memory stays flat on large lists.
#include "gridtools/SpreadsheetWriters.h"

#include <QFile>
#include <map>
#include <vector>

#include <xlsxwriter.h>

namespace zeph {

namespace {

class XlsxWriter : public SpreadsheetWriter {
public:
    explicit XlsxWriter(const QString& path) {
        m_native = QFile::encodeName(path);
        // Scratch files are the library's unnamed temporary files: nothing is left behind when
        // the program stops half-way.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(m_native.constData(), &options);
        if (!m_book) throw SpreadsheetWriteError("cannot create workbook");
        m_sheet = workbook_add_worksheet(m_book, "Sheet1");
        if (!m_sheet) {
            workbook_close(m_book);
            m_book = nullptr;
            throw SpreadsheetWriteError("cannot create worksheet");
        }
    }
    ~XlsxWriter() override {
        // A workbook not finished is still closed so its scratch files go; its output is the
        // caller's temporary file, removed there.
        if (m_book) workbook_close(m_book);
    }

    int numberFormat(const QString& format) override {
        if (format.isEmpty()) return 0;
        auto it = m_handles.find(format);
        if (it != m_handles.end()) return it->second;
        lxw_format* f = workbook_add_format(m_book);
        format_set_num_format(f, format.toUtf8().constData());
        m_formats.push_back(f);
        const int handle = int(m_formats.size());
        m_handles.emplace(format, handle);
        return handle;
    }

    void text(int row, int column, const QString& s) override {
        check(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), s.toUtf8().constData(),
                                     nullptr));
    }

    void number(int row, int column, double v, int format) override {
        check(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), v,
                                     format > 0 ? m_formats[size_t(format - 1)] : nullptr));
    }

    void columnWidth(int column, double chars) override {
        check(worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), chars, nullptr));
    }

    void finish() override {
        lxw_workbook* book = m_book;
        m_book = nullptr;
        const lxw_error e = workbook_close(book);
        if (e != LXW_NO_ERROR) throw SpreadsheetWriteError(lxw_strerror(e));
    }

private:
    static void check(lxw_error e) {
        if (e != LXW_NO_ERROR) throw SpreadsheetWriteError(lxw_strerror(e));
    }

    QByteArray m_native;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    std::vector<lxw_format*> m_formats;
    std::map<QString, int> m_handles;
};

} // namespace

std::unique_ptr<SpreadsheetWriter> MakeXlsxWriter(const QString& path) {
    return std::make_unique<XlsxWriter>(path);
}

} // namespace zeph
