// The ".xlsx" format written directly: the sheet's rows are turned into XML and deflated as they
// come, into an unnamed scratch file beside the target, so memory stays flat on large lists and
// the XML never lies on disk uncompressed. The part of the sheet that must precede the rows
// (its size and the column widths, known only at the end) is deflated at the end and put in
// front of the rows' compressed bytes when the package is assembled.
#include "gridtools/SpreadsheetWriters.h"
#include "gridtools/ZipWriter.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace zeph {

namespace {

// Compression level of the package: the fastest levels of deflate, about 1.2 times the size of
// the default level's file at a third of its time.
constexpr int kLevel = 2;
// XML gathered before it is deflated.
constexpr size_t kChunk = size_t(1) << 17;

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Reads errno at the moment of the call, so it must follow the failed call directly, with nothing
// in between that could change errno.
[[noreturn]] void ThrowErrno(const char* what) {
    throw SpreadsheetWriteError(std::string(what) + ": " + std::strerror(errno));
}

// An unnamed scratch file in the folder, on the target's own disk; nothing stays behind however
// the program ends. Where the folder's file system has no unnamed files, the system's temporary
// folder.
std::FILE* OpenScratch(const QString& folder) {
    // The file is opened for reading as well as writing because copyScratch() reads the same
    // stream back. Any failure here or in fdopen() falls through to tmpfile(); only when that
    // fails too does the function throw.
    int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (std::FILE* f = ::fdopen(fd, "w+b")) return f;
        ::close(fd);
    }
    if (std::FILE* f = std::tmpfile()) return f;
    ThrowErrno("cannot create a scratch file");
}

void AppendInt(std::string& out, long long v) {
    // 24 bytes are enough for any long long: at most 19 digits and a sign. to_chars() writes no
    // terminating zero, so the text ends at r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A number as the cell's value: integers as such, others in the shortest form that reads back
// as the same double.
void AppendNumber(std::string& out, double v) {
    // The 1e15 limit keeps the cast inside the range of long long, and whole numbers below it are
    // exact in a double. So 3.0 gives "3", while 0.1 and 1e20 go to to_chars(), which may use an
    // exponent. NaN and infinity must not get here; number() refuses them.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        AppendInt(out, static_cast<long long>(v));
        return;
    }
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendHexEscape(std::string& out, unsigned u) {
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    // Takes the four hex digits from the highest down, keeping leading zeros: 0x0B gives
    // "_x000B_".
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(u >> shift) & 0xF];
    out += '_';
}

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// "_x" and four hex digits and "_" would be read as an escaped character: its "_" is escaped.
bool LooksEscaped(const char16_t* p, qsizetype i, qsizetype n) {
    // The caller has already seen "_" at i. The length test comes first and keeps p[i + 6] inside
    // the text: "_x0041_" has n = 7, so i = 0 just passes (6 < 7).
    return i + 6 < n && p[i + 1] == u'x' && IsHex(p[i + 2]) && IsHex(p[i + 3]) && IsHex(p[i + 4]) &&
           IsHex(p[i + 5]) && p[i + 6] == u'_';
}

// The text as XML character data in UTF-8: markup characters as entities; control characters,
// which XML cannot carry, and a literal escape as the format's _xHHHH_; a lone surrogate as U+FFFD.
void AppendText(std::string& out, const QString& s) {
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            // The quick path for ordinary ASCII. "_" is kept out of it because it may begin a
            // literal escape and needs a look ahead.
            if (u >= 0x20 && u != u'<' && u != u'>' && u != u'&' && u != u'_') {
                out += char(u);
                continue;
            }
            switch (u) {
            case u'<':
                out += "&lt;";
                break;
            case u'>':
                out += "&gt;";
                break;
            case u'&':
                out += "&amp;";
                break;
            case u'_':
                // Only the underscore is replaced, the rest follows as it is: "_x0041_" becomes
                // "_x005F_x0041_", which a reader turns back into the original seven characters.
                if (LooksEscaped(p, i, n))
                    out += "_x005F_";
                else
                    out += '_';
                break;
            // Tab and line feed go through unchanged. A carriage return falls to the default case
            // and becomes "_x000D_", because an XML parser would otherwise turn it into a line
            // feed.
            case u'\t':
            case u'\n':
                out += char(u);
                break;
            default:
                AppendHexEscape(out, u);
            }
        } else if (u < 0x800) {
            // Two bytes in UTF-8: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // The ++i takes the low half of the pair too, so the loop does not meet it again as a
            // lone surrogate. U+1F600 comes out as F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, p[++i]);
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            out += "\xEF\xBF\xBD";
        } else if (u >= 0xFFFE) {
            // U+FFFE and U+FFFF are not allowed in XML, so they take the same escape as control
            // characters. Surrogates also lie above 0x800 and must be dealt with before the
            // three-byte case.
            AppendHexEscape(out, u);
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
}

// Escapes a value for an attribute in double quotes, which is why the quote is replaced as well;
// number formats often contain quoted text. Going byte by byte is correct because all bytes of a
// multi-byte UTF-8 character are 0x80 or higher and never equal a markup character.
void AppendAttribute(std::string& out, const QString& s) {
    for (char c : s.toUtf8()) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

bool IsXmlSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Column names count in base 26 without a zero digit, hence the n - 1 in each step. Column 0 is
// "A" and 25 is "Z"; for 26, n = 27 gives "A", then n = 1 gives another, so "AA". 701 is "ZZ".
std::string ColumnLetters(int column) {
    std::string name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), char('A' + (n - 1) % 26));
    return name;
}

// Cells are appended to m_xml as XML, passed in chunks through m_rows to the scratch file, and
// joined with the sheet's head and tail in finish(). Cells must arrive in ascending order, and
// finish() comes last and once. Number formats and column widths may be set at any time before it,
// since the parts that hold them are written there.
class XlsxWriter : public SpreadsheetWriter {
public:
    explicit XlsxWriter(const QString& path)
        : m_zip(path), m_scratch(OpenScratch(QFileInfo(path).absolutePath()), &std::fclose),
          m_rows([this](const char* p, size_t n) {
              // The sink uses m_scratch through this, so it relies on m_scratch being set up
              // before the first deflated byte arrives. A short write, such as on a full disk,
              // throws out of whichever call was deflating.
              if (std::fwrite(p, 1, n, m_scratch.get()) != n) ThrowErrno("cannot write a scratch file");
          },
                 kLevel) {
        // The extra 4096 bytes leave room for the cell that takes the buffer past kChunk, so the
        // string seldom has to grow; a longer cell simply enlarges it.
        m_xml.reserve(kChunk + 4096);
    }

    // Handles start at 1 because 0 stands for "no format". The size after push_back is the handle:
    // a first "0.00" gets 1, "0.000" then gets 2, and asking for "0.00" again returns 1 from the
    // map.
    int numberFormat(const QString& format) override {
        if (format.isEmpty()) return 0;
        auto it = m_handles.find(format);
        if (it != m_handles.end()) return it->second;
        m_formats.push_back(format);
        const int handle = int(m_formats.size());
        m_handles.emplace(format, handle);
        return handle;
    }

    void text(int row, int column, const QString& s) override {
        startCell(row, column);
        // Leading or trailing white space may be dropped by a reader unless the element is marked
        // to preserve it. The isEmpty() test must come first, as front() and back() need at least
        // one character.
        const bool keepSpace = !s.isEmpty() && (IsXmlSpace(s.front().unicode()) || IsXmlSpace(s.back().unicode()));
        // The text is stored inside the cell itself, so the package needs no table of shared
        // strings held in memory. An empty string still writes a cell, with an empty text element.
        m_xml += keepSpace ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
        AppendText(m_xml, s);
        m_xml += "</t></is></c>";
        endCell();
    }

    void number(int row, int column, double v, int format) override {
        // Checked before startCell(), so a refused value leaves neither half a cell in m_xml nor a
        // changed position.
        if (!std::isfinite(v)) throw SpreadsheetWriteError("a number that is not finite");
        startCell(row, column);
        // The handle is used directly as the index into the cellXfs list of styles(), so it must
        // come from numberFormat() of the same writer. With 0 the attribute is left out and the
        // cell takes the default style.
        if (format > 0) {
            m_xml += " s=\"";
            AppendInt(m_xml, format);
            m_xml += '"';
        }
        m_xml += "><v>";
        AppendNumber(m_xml, v);
        m_xml += "</v></c>";
        endCell();
    }

    // The column counts from 0 and the last call for a column wins. No cell needs to exist in it.
    void columnWidth(int column, double chars) override { m_widths[column] = chars; }

    void finish() override {
        // A row's element is closed only by the next row or here, so the last one is still open.
        // With no cells at all there is none to close.
        if (m_row >= 0) m_xml += "</row>";
        m_rows.write(m_xml);
        m_xml.clear();
        // Without the final mark: the compressed rows end on a byte boundary but the stream stays
        // open, so the tail can follow them directly.
        m_rows.finish(false);
        // Pushes out what stdio still buffers, so that a failed write is reported as such before
        // the file is read back.
        if (std::fflush(m_scratch.get()) != 0) ThrowErrno("cannot write a scratch file");

        // sheetHead() depends on the final extent and widths, so it can be called only after the
        // last cell. Head and rows are left open and only the tail ends the stream; the three
        // together therefore read as one deflate stream. Each part was compressed on its own, so
        // none refers back to bytes of another.
        const DeflatedPart head = DeflateBytes(sheetHead(), false, kLevel);
        const DeflatedPart tail = DeflateBytes(
            "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/></worksheet>",
            true, kLevel);
        const std::uint64_t size = head.size + m_rows.bytesIn() + tail.size;
        const std::uint64_t deflated = std::uint64_t(head.bytes.size()) + m_rows.bytesOut() + tail.bytes.size();
        // Derives the checksum of the whole sheet from those of its parts without going over the
        // data again. crc32_combine() takes the length of the second part, in uncompressed bytes:
        // first head with rows, then that with the tail.
        std::uint32_t crc = std::uint32_t(crc32_combine(head.crc, m_rows.crc(), z_off_t(m_rows.bytesIn())));
        crc = std::uint32_t(crc32_combine(crc, tail.crc, z_off_t(tail.size)));

        m_zip.add("[Content_Types].xml", contentTypes(), kLevel);
        m_zip.add("_rels/.rels", packageRelations(), kLevel);
        m_zip.add("xl/workbook.xml", workbook(), kLevel);
        m_zip.add("xl/_rels/workbook.xml.rels", workbookRelations(), kLevel);
        m_zip.add("xl/styles.xml", styles(), kLevel);
        // addDeflated() writes the sizes before it calls the function, so the three pieces must
        // add up to exactly the `deflated` count and keep the order head, rows, tail.
        m_zip.addDeflated("xl/worksheets/sheet1.xml", crc, size, deflated, [&] {
            m_zip.write(head.bytes.constData(), size_t(head.bytes.size()));
            copyScratch();
            m_zip.write(tail.bytes.constData(), size_t(tail.bytes.size()));
        });
        m_zip.finish();
    }

private:
    // Opens the cell's row when it is a new one; rows come in order, cells of a row left to right.
    void startCell(int row, int column) {
        // Within a row the column must grow, which also refuses the same cell twice. In a new row
        // any column from 0 up may come first. Rows may be skipped; they just do not appear in the
        // XML.
        if (row < 0 || column < 0 || row < m_row || (row == m_row && column <= m_lastColumn))
            throw SpreadsheetWriteError("cells out of order");
        if (row != m_row) {
            if (m_row >= 0) m_xml += "</row>";
            m_row = row;
            // The row number, counted from 1 in the file, is turned into text once and reused for
            // every cell of the row.
            m_rowNumber.clear();
            AppendInt(m_rowNumber, row + 1LL);
            m_xml += "<row r=\"";
            m_xml += m_rowNumber;
            m_xml += "\">";
            if (m_firstRow < 0) m_firstRow = row;
        }
        m_lastColumn = column;
        // The first column is the smallest over all rows, as a later row may start further left:
        // cells C1 and A2 give 0. Rows only grow, so the first and the current row need no such
        // comparison.
        m_firstColumn = m_firstColumn < 0 ? column : std::min(m_firstColumn, column);
        m_maxColumn = std::max(m_maxColumn, column);
        // Fills the cache of column names up to this column, so each name is built once: a first
        // cell in column 2 adds "A", "B" and "C".
        while (int(m_letters.size()) <= column)
            m_letters.push_back(ColumnLetters(int(m_letters.size())));
        m_xml += "<c r=\"";
        m_xml += m_letters[size_t(column)];
        m_xml += m_rowNumber;
        // The tag is left open on purpose: the caller adds its own attributes, then the ">" and
        // the content.
        m_xml += '"';
    }

    void endCell() {
        if (m_xml.size() >= kChunk) {
            m_rows.write(m_xml);
            m_xml.clear();
        }
    }

    void copyScratch() {
        // The stream stands at its end after the writing and must be rewound first.
        if (std::fseek(m_scratch.get(), 0, SEEK_SET) != 0) ThrowErrno("cannot read a scratch file");
        std::vector<char> buffer(size_t(1) << 20);
        // Reads exactly as many bytes as the compressor handed out, so a scratch file that is too
        // short ends in an error and not in a damaged package.
        std::uint64_t left = m_rows.bytesOut();
        while (left > 0) {
            const size_t want = size_t(std::min<std::uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, want, m_scratch.get()) != want) ThrowErrno("cannot read a scratch file");
            m_zip.write(buffer.data(), want);
            left -= want;
        }
    }

    // Takes row and column counted from 0: (0, 0) is "A1" and (9, 27) is "AB10".
    std::string cellName(int row, int column) {
        std::string name = ColumnLetters(column);
        AppendInt(name, row + 1LL);
        return name;
    }

    // Builds everything up to and including the opening sheetData tag, which the tail in finish()
    // closes. The order of the elements is fixed by the format, with the columns before the rows.
    std::string sheetHead() {
        std::string x = kXmlHead;
        x += "<worksheet xmlns=\"";
        x += kMainNs;
        x += "\" xmlns:r=\"";
        x += kRelNs;
        x += "\"><dimension ref=\"";
        if (m_row < 0) {
            x += "A1";
        } else {
            x += cellName(m_firstRow, m_firstColumn);
            // The extent is the rectangle around all cells. One cell gives just its name, as "B3";
            // C1 and A2 together give "A1:C2", although neither corner holds a cell.
            if (m_firstRow != m_row || m_firstColumn != m_maxColumn) x += ':' + cellName(m_row, m_maxColumn);
        }
        x += "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
             "<sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!m_widths.empty()) {
            x += "<cols>";
            // The map hands out the columns in ascending order, whatever the order of the
            // columnWidth() calls; each gets an element of its own with min equal to max.
            for (const auto& [column, chars] : m_widths) {
                x += "<col min=\"";
                AppendInt(x, column + 1LL);
                x += "\" max=\"";
                AppendInt(x, column + 1LL);
                x += "\" width=\"";
                AppendNumber(x, storedWidth(chars));
                x += "\" customWidth=\"1\"/>";
            }
            x += "</cols>";
        }
        x += "<sheetData>";
        return x;
    }

    // The width stored for a column of `chars` characters of the default font (Calibri 11: digits
    // 7 pixels wide, 5 pixels of margin), in the units the file keeps.
    static double storedWidth(double chars) {
        constexpr double digit = 7, margin = 5;
        // For 10 characters: 70 + 5 = 75 pixels, 75 / 7 * 256 = 2742.86, cut to 2742, so
        // 10.7109375 is stored. Below one character the margin shrinks in proportion: 0.5 gives 6
        // pixels and 0.85546875.
        const double pixels = chars < 1 ? std::floor(chars * (digit + margin) + 0.5)
                                        : std::floor(chars * digit + 0.5) + margin;
        return std::floor(pixels / digit * 256.0) / 256.0;
    }

    // The part names here must match those that finish() adds to the package, with a leading
    // slash.
    static std::string contentTypes() {
        std::string x = kXmlHead;
        x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
             "</Types>";
        return x;
    }

    static std::string packageRelations() {
        std::string x = kXmlHead;
        x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
             "Target=\"xl/workbook.xml\"/></Relationships>";
        return x;
    }

    // The sheet's r:id must be the id that workbookRelations() gives to the worksheet.
    static std::string workbook() {
        std::string x = kXmlHead;
        x += "<workbook xmlns=\"";
        x += kMainNs;
        x += "\" xmlns:r=\"";
        x += kRelNs;
        x += "\"><bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
             "windowHeight=\"9660\"/></bookViews><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
             "</sheets></workbook>";
        return x;
    }

    static std::string workbookRelations() {
        std::string x = kXmlHead;
        x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
             "Target=\"styles.xml\"/></Relationships>";
        return x;
    }

    // Cell style N (N >= 1) is number format handle N, with its own custom format id.
    std::string styles() const {
        // Ids below 164 are kept for the format's built-in number formats.
        constexpr int firstCustomId = 164;
        std::string x = kXmlHead;
        x += "<styleSheet xmlns=\"";
        x += kMainNs;
        x += "\">";
        if (!m_formats.empty()) {
            x += "<numFmts count=\"";
            AppendInt(x, qsizetype(m_formats.size()));
            x += "\">";
            for (size_t i = 0; i < m_formats.size(); ++i) {
                x += "<numFmt numFmtId=\"";
                AppendInt(x, firstCustomId + qsizetype(i));
                x += "\" formatCode=\"";
                AppendAttribute(x, m_formats[i]);
                x += "\"/>";
            }
            x += "</numFmts>";
        }
        x += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"";
        // One more than the formats, for the plain style at index 0. That entry makes handle and
        // index agree: handle 1 is the second entry and uses id 164, handle 2 uses 165. Both loops
        // must go through m_formats in the same order.
        AppendInt(x, qsizetype(m_formats.size()) + 1);
        x += "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
        for (size_t i = 0; i < m_formats.size(); ++i) {
            x += "<xf numFmtId=\"";
            AppendInt(x, firstCustomId + qsizetype(i));
            x += "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
        }
        x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
             "</cellStyles></styleSheet>";
        return x;
    }

    ZipWriter m_zip;
    // Must stay declared before m_rows, whose sink writes to it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_scratch;
    Deflater m_rows;
    // Sheet XML not yet deflated. It may end in the middle of a row, since chunks are cut after
    // any cell.
    std::string m_xml;
    std::string m_rowNumber;
    std::vector<std::string> m_letters;
    // The row whose element is open, or -1 before the first cell; after the last cell it is also
    // the bottom of the extent.
    int m_row = -1;
    int m_lastColumn = -1;
    int m_firstRow = -1;
    int m_firstColumn = -1;
    int m_maxColumn = -1;
    std::map<int, double> m_widths;
    // Format N of the handles is m_formats[N - 1]; m_handles is the way back from the text, and
    // the two are filled together.
    std::vector<QString> m_formats;
    std::map<QString, int> m_handles;
};

} // namespace

// The target and the scratch file are opened here already, so a folder that cannot be written to
// throws at this point and not at the first cell.
std::unique_ptr<SpreadsheetWriter> MakeXlsxWriter(const QString& path) {
    return std::make_unique<XlsxWriter>(path);
}

} // namespace zeph
