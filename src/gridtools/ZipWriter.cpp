/*
 * Compresses data with zlib into raw deflate streams and stores them as entries of a zip package,
 * with the ZIP64 fields where sizes, offsets or the number of entries need them. A Deflater passes
 * its output to a sink as it is made and keeps the checksum and both byte counts, which the zip
 * headers need. ZipWriter writes strictly forward: each entry's header and data first, while the
 * entry is remembered, then in finish() the central directory built from those entries. Its
 * running offset is what the directory points to, so every byte has to pass through write().
 * Failures are thrown as SpreadsheetWriteError.
 */
#include "gridtools/ZipWriter.h"

#include "gridtools/SpreadsheetWriters.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

namespace zeph {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw SpreadsheetWriteError(std::string(what) + ": " + std::strerror(errno));
}

// Little-endian fields of the zip records.
struct Record {
    std::string bytes;
    // Low byte first, whatever the machine's own order: u32(0x04034b50) gives the bytes 50 4B 03
    // 04. Each call returns the record, so a header can be written as one chain in the order of
    // its fields.
    Record& u16(std::uint16_t v) {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
        return *this;
    }
    Record& u32(std::uint32_t v) {
        u16(std::uint16_t(v & 0xFFFF));
        return u16(std::uint16_t(v >> 16));
    }
    Record& u64(std::uint64_t v) {
        u32(std::uint32_t(v & 0xFFFFFFFFu));
        return u32(std::uint32_t(v >> 32));
    }
    Record& add(const std::string& s) {
        bytes += s;
        return *this;
    }
};

constexpr std::uint16_t kMethodDeflate = 8;
// 1980-01-01 00:00, the earliest time the format holds: the same package gives the same file.
constexpr std::uint16_t kDosTime = 0;
// Month 1 in the bits from 5 up and day 1 in the lowest five; the year bits above count from 1980
// and stay 0.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
// In a 32-bit field this value tells the reader to look in the ZIP64 data for the real one.
constexpr std::uint32_t kNarrowMax = 0xFFFFFFFFu;

} // namespace

Deflater::Deflater(Sink sink, int level) : m_sink(std::move(sink)), m_buffer(1 << 18) {
    m_z = new z_stream{};
    // The negative window size asks for raw deflate without zlib's header and trailer, as zip
    // entries require; it also lets separately made pieces be joined.
    if (deflateInit2(m_z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // Freed here because the destructor does not run when a constructor throws.
        delete m_z;
        m_z = nullptr;
        throw SpreadsheetWriteError("cannot start compression");
    }
    m_crc = std::uint32_t(crc32_z(0, nullptr, 0));
}

Deflater::~Deflater() {
    if (m_z) deflateEnd(m_z);
    delete m_z;
}

void Deflater::write(std::string_view data) {
    m_crc = std::uint32_t(crc32_z(m_crc, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    m_in += data.size();
    while (!data.empty()) {
        // zlib counts its input in 32 bits, so larger data goes in pieces of at most 1 GiB: 2.5
        // GiB takes three rounds. run() returns only once the piece is used up, so it can then be
        // dropped.
        const size_t n = std::min<size_t>(data.size(), 1u << 30);
        m_z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_z->avail_in = uInt(n);
        run(Z_NO_FLUSH);
        data.remove_prefix(n);
    }
}

// With last, the stream is ended and nothing may follow. Without it, a sync flush brings all
// pending output to a byte boundary and leaves the stream open for another piece.
void Deflater::finish(bool last) {
    m_z->next_in = nullptr;
    m_z->avail_in = 0;
    run(last ? Z_FINISH : Z_SYNC_FLUSH);
}

void Deflater::run(int flush) {
    for (;;) {
        m_z->next_out = reinterpret_cast<Bytef*>(m_buffer.data());
        m_z->avail_out = uInt(m_buffer.size());
        const int r = deflate(m_z, flush);
        if (r == Z_STREAM_ERROR) throw SpreadsheetWriteError("compression failed");
        const size_t made = m_buffer.size() - m_z->avail_out;
        if (made) {
            // The buffer is filled anew in the next round, so the sink must use or copy the bytes
            // before it returns.
            m_sink(m_buffer.data(), made);
            m_out += made;
        }
        // When ending the stream, only Z_STREAM_END means done. Otherwise the work is done when
        // the input is used up and room was left in the buffer; a full buffer may mean more output
        // is waiting, so deflate() is called again. A last round that yields nothing is normal and
        // not an error.
        if (flush == Z_FINISH) {
            if (r == Z_STREAM_END) return;
        } else if (m_z->avail_in == 0 && m_z->avail_out != 0) {
            return;
        }
    }
}

DeflatedPart DeflateBytes(std::string_view data, bool last, int level) {
    DeflatedPart part;
    Deflater d([&part](const char* p, size_t n) { part.bytes.append(p, qsizetype(n)); }, level);
    d.write(data);
    d.finish(last);
    part.crc = d.crc();
    part.size = d.bytesIn();
    return part;
}

ZipWriter::ZipWriter(const QString& path, std::uint64_t zip64From) : m_zip64From(zip64From) {
    // An existing file of that name is emptied at once.
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file) ThrowErrno("cannot create the file");
}

// Reached with an open file only if finish() did not complete; what was written then stays behind
// without its directory.
ZipWriter::~ZipWriter() {
    if (m_file) std::fclose(m_file);
}

void ZipWriter::write(const char* data, size_t size) {
    if (size && std::fwrite(data, 1, size, m_file) != size) ThrowErrno("cannot write the file");
    m_offset += size;
}

void ZipWriter::add(const std::string& name, std::string_view content, int level) {
    const DeflatedPart part = DeflateBytes(content, true, level);
    addDeflated(name, part.crc, part.size, std::uint64_t(part.bytes.size()),
                [&] { write(part.bytes.constData(), size_t(part.bytes.size())); });
}

void ZipWriter::addDeflated(const std::string& name, std::uint32_t crc, std::uint64_t size,
                            std::uint64_t deflatedSize, const std::function<void()>& writeData) {
    // The offset is taken before the header is written, since the directory must point to the
    // header and not to the data.
    const Entry e{name, crc, size, deflatedSize, m_offset};
    // The local header carries both sizes in the ZIP64 field when either does not fit.
    const bool wideSizes = wide(size) || wide(deflatedSize);
    Record extra;
    // 16 is the length of the two 64-bit sizes that follow, uncompressed first. The header's own
    // 32-bit fields below have them the other way round.
    if (wideSizes) extra.u16(0x0001).u16(16).u64(size).u64(deflatedSize);
    Record local;
    local.u32(0x04034b50)
        .u16(wideSizes ? 45 : 20)
        .u16(0)
        .u16(kMethodDeflate)
        .u16(kDosTime)
        .u16(kDosDate)
        .u32(crc)
        .u32(wideSizes ? kNarrowMax : std::uint32_t(deflatedSize))
        .u32(wideSizes ? kNarrowMax : std::uint32_t(size))
        .u16(std::uint16_t(name.size()))
        .u16(std::uint16_t(extra.bytes.size()))
        .add(name)
        .add(extra.bytes);
    write(local.bytes.data(), local.bytes.size());
    const std::uint64_t start = m_offset;
    writeData();
    // The header with the size is already written, so a writeData that delivers more or less would
    // leave a broken entry. The entry is listed only after this test.
    if (m_offset - start != deflatedSize) throw SpreadsheetWriteError("compressed part has a wrong size");
    m_entries.push_back(e);
}

void ZipWriter::finish() {
    const std::uint64_t directoryStart = m_offset;
    for (const Entry& e : m_entries) {
        // The central record's ZIP64 field holds only the values too wide for their place, in
        // this order.
        Record extra;
        if (wide(e.size)) extra.u64(e.size);
        if (wide(e.deflatedSize)) extra.u64(e.deflatedSize);
        if (wide(e.offset)) extra.u64(e.offset);
        // The length is known only after the values are collected, so the field's head is put in
        // front afterwards. If only the offset is too wide, the field is 12 bytes: the id, the
        // length 8 and the offset.
        if (!extra.bytes.empty()) {
            Record head;
            head.u16(0x0001).u16(std::uint16_t(extra.bytes.size()));
            extra.bytes.insert(0, head.bytes);
        }
        const bool any = !extra.bytes.empty();
        Record central;
        central.u32(0x02014b50)
            .u16(any ? 45 : 20)
            .u16(any ? 45 : 20)
            .u16(0)
            .u16(kMethodDeflate)
            .u16(kDosTime)
            .u16(kDosDate)
            .u32(e.crc)
            .u32(wide(e.deflatedSize) ? kNarrowMax : std::uint32_t(e.deflatedSize))
            .u32(wide(e.size) ? kNarrowMax : std::uint32_t(e.size))
            .u16(std::uint16_t(e.name.size()))
            .u16(std::uint16_t(extra.bytes.size()))
            .u16(0)
            .u16(0)
            .u16(0)
            .u32(0)
            .u32(wide(e.offset) ? kNarrowMax : std::uint32_t(e.offset))
            .add(e.name)
            .add(extra.bytes);
        write(central.bytes.data(), central.bytes.size());
    }
    const std::uint64_t directorySize = m_offset - directoryStart;
    const std::uint64_t count = m_entries.size();
    // A count of 65535 is already too large, as 0xFFFF is the marker for "see the ZIP64 record".
    const bool wideEnd = wide(directoryStart) || wide(directorySize) || count >= 0xFFFF;
    Record end;
    if (wideEnd) {
        const std::uint64_t recordStart = m_offset;
        // 44 is the length of the rest of this record: 2 + 2 + 4 + 4 and four 64-bit values. The
        // locator after it gives the record's own offset, so that a reader coming from the end of
        // the file can find it.
        end.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(count).u64(count);
        end.u64(directorySize).u64(directoryStart);
        end.u32(0x07064b50).u32(0).u64(recordStart).u32(1);
    }
    // Written in both cases and last, as readers look for it from the end of the file. If one
    // value is too wide, all of them are replaced by markers here.
    end.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(wideEnd ? 0xFFFF : std::uint16_t(count))
        .u16(wideEnd ? 0xFFFF : std::uint16_t(count))
        .u32(wideEnd ? kNarrowMax : std::uint32_t(directorySize))
        .u32(wideEnd ? kNarrowMax : std::uint32_t(directoryStart))
        .u16(0);
    write(end.bytes.data(), end.bytes.size());
    close();
}

void ZipWriter::close() {
    std::FILE* f = m_file;
    // Cleared first, so that the destructor does not close the file a second time when one of the
    // steps below throws.
    m_file = nullptr;
    // The package is complete on disk before the caller renames it into place.
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) {
        std::fclose(f);
        ThrowErrno("cannot write the file");
    }
    if (std::fclose(f) != 0) ThrowErrno("cannot close the file");
}

} // namespace zeph
