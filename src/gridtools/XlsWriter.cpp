// The legacy ".xls" format: a BIFF8 record stream named "Workbook" inside an OLE2 compound file.
// libgsf writes the container; the records are ours. One sheet: the workbook globals (fonts,
// formats, cell formats, the sheet's entry and the shared string table) and then the sheet's cells.
#include "gridtools/SpreadsheetWriters.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
}

namespace zeph {

namespace {

// Record types.
enum : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kDimensions = 0x0200,
    kColInfo = 0x007D,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kWindow2 = 0x023E,
};

// Largest record body; longer data goes on in CONTINUE records.
constexpr size_t kMaxRecordData = 8224;
// Number formats of our own are numbered from here (lower numbers are built in).
constexpr int kFirstCustomFormat = 164;
// Cell formats 0..14 are the style formats every workbook carries, 15 the default cell format.
constexpr int kDefaultCellXf = 15;
// Strings kept for sharing repeated texts; beyond it new texts are still written, unshared.
constexpr int kMaxSharedLookup = 200000;

struct Bytes {
    std::string b;
    void u8(quint8 v) { b.push_back(char(v)); }
    void u16(quint16 v) {
        u8(quint8(v & 0xFF));
        u8(quint8(v >> 8));
    }
    void u32(quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    }
    void f64(double v) {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        u32(quint32(bits & 0xFFFFFFFFu));
        u32(quint32(bits >> 32));
    }
    void record(quint16 type, const std::string& data) {
        u16(type);
        u16(quint16(data.size()));
        b += data;
    }
};

bool fitsLatin1(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// Character data of an XLUnicodeString: flags byte, then 8-bit or 16-bit characters.
void appendChars(Bytes& out, const QString& s) {
    if (fitsLatin1(s)) {
        out.u8(0);
        for (QChar c : s)
            out.u8(quint8(c.unicode()));
    } else {
        out.u8(1);
        for (QChar c : s)
            out.u16(c.unicode());
    }
}

// A string with an 8-bit length (sheet and font names).
std::string shortString(const QString& s) {
    Bytes out;
    out.u8(quint8(s.size()));
    appendChars(out, s);
    return out.b;
}

// The shared string table, cut into an SST record and CONTINUE records. A string's length and
// flags never straddle two records; its characters may, each part after the first starting with
// its own flags byte.
class SharedStrings {
public:
    SharedStrings() { m_cur.assign(8, '\0'); } // room for the two counts

    quint32 add(const QString& s) {
        ++m_total;
        if (auto it = m_lookup.constFind(s); it != m_lookup.cend()) return *it;
        const quint32 index = m_unique++;
        if (m_lookup.size() < kMaxSharedLookup) m_lookup.insert(s, index);
        const bool wide = !fitsLatin1(s);
        const size_t unit = wide ? 2 : 1;
        if (m_cur.size() + 3 + unit > kMaxRecordData) startContinue();
        m_cur.push_back(char(s.size() & 0xFF));
        m_cur.push_back(char((s.size() >> 8) & 0xFF));
        m_cur.push_back(char(wide ? 1 : 0));
        qsizetype done = 0;
        while (done < s.size()) {
            qsizetype room = qsizetype((kMaxRecordData - m_cur.size()) / unit);
            if (room == 0) {
                startContinue();
                m_cur.push_back(char(wide ? 1 : 0));
                continue;
            }
            const qsizetype n = std::min(room, s.size() - done);
            for (qsizetype i = done; i < done + n; ++i) {
                const char16_t c = s[i].unicode();
                m_cur.push_back(char(c & 0xFF));
                if (wide) m_cur.push_back(char(c >> 8));
            }
            done += n;
        }
        return index;
    }

    void appendTo(Bytes& out) {
        startContinue();
        // The counts go at the front of the first record.
        std::string& first = m_records.front();
        for (int i = 0; i < 4; ++i)
            first[size_t(i)] = char((m_total >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i)
            first[size_t(4 + i)] = char((m_unique >> (8 * i)) & 0xFF);
        for (size_t r = 0; r < m_records.size(); ++r)
            out.record(r == 0 ? kSst : kContinue, m_records[r]);
        m_records.clear();
    }

private:
    void startContinue() {
        if (!m_cur.empty()) m_records.push_back(std::move(m_cur));
        m_cur.clear();
    }

    std::vector<std::string> m_records;
    std::string m_cur;
    QHash<QString, quint32> m_lookup;
    quint32 m_total = 0;
    quint32 m_unique = 0;
};

class XlsWriter : public SpreadsheetWriter {
public:
    explicit XlsWriter(QString path) : m_path(std::move(path)) {}

    int numberFormat(const QString& format) override {
        if (format.isEmpty()) return 0;
        auto it = m_formats.find(format);
        if (it != m_formats.end()) return it->second;
        const int handle = int(m_formatList.size()) + 1;
        m_formatList.push_back(format);
        m_formats.emplace(format, handle);
        return handle;
    }

    void text(int row, int column, const QString& s) override {
        const quint32 index = m_sst.add(s);
        touch(row, column);
        m_cells.u16(kLabelSst);
        m_cells.u16(10);
        m_cells.u16(quint16(row));
        m_cells.u16(quint16(column));
        m_cells.u16(kDefaultCellXf);
        m_cells.u32(index);
    }

    void number(int row, int column, double v, int format) override {
        touch(row, column);
        m_cells.u16(kNumber);
        m_cells.u16(14);
        m_cells.u16(quint16(row));
        m_cells.u16(quint16(column));
        m_cells.u16(quint16(format == 0 ? kDefaultCellXf : kDefaultCellXf + format));
        m_cells.f64(v);
    }

    void columnWidth(int column, double chars) override { m_widths[column] = chars; }

    void finish() override {
        Bytes head = globalsHead();
        Bytes sst;
        m_sst.appendTo(sst);
        const size_t entrySize = 4 + boundSheet(0).size();
        // The sheet's entry holds the stream offset of its BOF, which follows the globals.
        const size_t sheetOffset = head.b.size() + entrySize + sst.b.size() + 4;
        head.record(kBoundSheet, boundSheet(quint32(sheetOffset)));
        sst.record(kEof, {});
        Bytes sheetHead = sheetStart();
        Bytes sheetTail = sheetEnd();
        std::vector<const std::string*> pieces{&head.b, &sst.b, &sheetHead.b, &m_cells.b, &sheetTail.b};
        size_t total = 0;
        for (const std::string* p : pieces)
            total += p->size();
        // Small streams would go to the container's mini stream, which some readers refuse
        // for a workbook; pad to the regular sector size.
        std::string padding(total < 4096 ? 4096 - total : 0, '\0');
        pieces.push_back(&padding);
        writeContainer(pieces);
    }

private:
    void touch(int row, int column) {
        m_lastRow = std::max(m_lastRow, row);
        m_lastColumn = std::max(m_lastColumn, column);
        m_any = true;
    }

    static std::string bof(quint16 kind) {
        Bytes d;
        d.u16(0x0600); // BIFF8
        d.u16(kind);
        d.u16(0x0DBB); // build
        d.u16(0x07CC); // year
        d.u32(0);      // file history
        d.u32(0x0006); // lowest version that can read it
        return d.b;
    }

    Bytes globalsHead() {
        Bytes out;
        out.record(kBof, bof(0x0005));
        {
            Bytes d;
            d.u16(1200); // texts are UTF-16
            out.record(kCodepage, d.b);
        }
        {
            Bytes d;
            d.u16(0x0168);
            d.u16(0x010E);
            d.u16(0x3A5C);
            d.u16(0x23BE);
            d.u16(0x0038);
            d.u16(0);
            d.u16(0);
            d.u16(1);
            d.u16(0x0258);
            out.record(kWindow1, d.b);
        }
        // Four fonts: font number 4 does not exist in this format, so cell formats use 0.
        for (int i = 0; i < 4; ++i) {
            Bytes d;
            d.u16(220);    // 11 points, in twentieths
            d.u16(0);      // style
            d.u16(0x7FFF); // automatic colour
            d.u16(400);    // normal weight
            d.u16(0);
            d.u8(0);
            d.u8(0);
            d.u8(134); // GB2312 character set
            d.u8(0);
            d.b += shortString(QStringLiteral("宋体"));
            out.record(kFont, d.b);
        }
        for (size_t i = 0; i < m_formatList.size(); ++i) {
            Bytes d;
            d.u16(quint16(kFirstCustomFormat + i));
            d.u16(quint16(m_formatList[i].size()));
            appendChars(d, m_formatList[i]);
            out.record(kFormat, d.b);
        }
        auto xf = [&](quint16 format, bool style, quint8 used) {
            Bytes d;
            d.u16(0);
            d.u16(format);
            d.u16(style ? 0xFFF5 : 0x0001); // style: locked, parent none; cell: locked, parent 0
            d.u8(0x20);                     // bottom aligned
            d.u8(0);
            d.u8(0);
            d.u8(used);
            d.u32(0);
            d.u32(0);
            d.u16(0x20C0); // pattern colours: automatic
            out.record(kXf, d.b);
        };
        for (int i = 0; i < 15; ++i)
            xf(0, true, i == 0 ? 0x00 : 0xF4);
        xf(0, false, 0x00);
        for (size_t i = 0; i < m_formatList.size(); ++i)
            xf(quint16(kFirstCustomFormat + i), false, 0x04); // number format set here
        {
            Bytes d;
            d.u16(0x8000); // built-in style on format 0
            d.u8(0);       // "Normal"
            d.u8(0xFF);
            out.record(kStyle, d.b);
        }
        return out;
    }

    static std::string boundSheet(quint32 offset) {
        Bytes d;
        d.u32(offset);
        d.u8(0); // visible
        d.u8(0); // worksheet
        d.b += shortString(QStringLiteral("Sheet1"));
        return d.b;
    }

    Bytes sheetStart() const {
        Bytes out;
        out.record(kBof, bof(0x0010));
        for (const auto& [column, chars] : m_widths) {
            Bytes d;
            d.u16(quint16(column));
            d.u16(quint16(column));
            d.u16(quint16(std::clamp(int(std::lround(chars * 256)), 256, 255 * 256)));
            d.u16(kDefaultCellXf);
            d.u16(0x0002); // width set by us
            d.u16(0);
            out.record(kColInfo, d.b);
        }
        Bytes d;
        d.u32(0);
        d.u32(m_any ? quint32(m_lastRow + 1) : 0);
        d.u16(0);
        d.u16(m_any ? quint16(m_lastColumn + 1) : 0);
        d.u16(0);
        out.record(kDimensions, d.b);
        return out;
    }

    static Bytes sheetEnd() {
        Bytes out;
        Bytes d;
        d.u16(0x06B6); // grid lines, headers, zeros, selected sheet
        d.u16(0);
        d.u16(0);
        d.u32(64); // header colour: automatic
        d.u16(0);
        d.u16(0);
        d.u32(0);
        out.record(kWindow2, d.b);
        out.record(kEof, {});
        return out;
    }

    void writeContainer(const std::vector<const std::string*>& pieces) {
        const QByteArray native = QFile::encodeName(m_path);
        FILE* file = std::fopen(native.constData(), "wb");
        if (!file) throw SpreadsheetWriteError(std::strerror(errno));
        GsfOutput* sink = gsf_output_stdio_new_FILE(native.constData(), file, TRUE);
        GsfOutfile* ole = sink ? gsf_outfile_msole_new(sink) : nullptr;
        bool ok = ole != nullptr;
        QString why;
        if (ole) {
            GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
            ok = child != nullptr;
            for (const std::string* stream : pieces) {
                size_t done = 0;
                while (ok && done < stream->size()) {
                    const size_t n = std::min<size_t>(stream->size() - done, 1 << 20);
                    ok = gsf_output_write(child, n, reinterpret_cast<const guint8*>(stream->data() + done));
                    done += n;
                }
            }
            if (child) {
                ok = gsf_output_close(child) && ok;
                if (!ok && gsf_output_error(child)) why = QString::fromUtf8(gsf_output_error(child)->message);
                g_object_unref(child);
            }
            ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
            g_object_unref(ole);
        }
        if (sink) {
            if (!ok && why.isEmpty() && gsf_output_error(sink))
                why = QString::fromUtf8(gsf_output_error(sink)->message);
            if (!gsf_output_is_closed(sink)) gsf_output_close(sink);
            g_object_unref(sink);
        }
        // The container is complete on disk before the caller renames it into place.
        if (std::fflush(file) != 0 || ::fsync(fileno(file)) != 0) {
            ok = false;
            if (why.isEmpty()) why = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (std::fclose(file) != 0) {
            ok = false;
            if (why.isEmpty()) why = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!ok) throw SpreadsheetWriteError(why.isEmpty() ? std::string("write error") : why.toStdString());
    }

    QString m_path;
    std::map<QString, int> m_formats;
    std::vector<QString> m_formatList;
    std::map<int, double> m_widths;
    SharedStrings m_sst;
    Bytes m_cells;
    int m_lastRow = 0;
    int m_lastColumn = 0;
    bool m_any = false;
};

} // namespace

std::unique_ptr<SpreadsheetWriter> MakeXlsWriter(const QString& path) {
    static const bool initialised = [] {
        gsf_init();
        return true;
    }();
    (void)initialised;
    return std::make_unique<XlsWriter>(path);
}

} // namespace zeph
