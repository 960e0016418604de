#pragma once
// A zip archive written front to back, for the ".xlsx" package: each entry deflated, ZIP64 records
// only where a size or an offset does not fit in 32 bits. Errors throw SpreadsheetWriteError.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace zeph {

// Raw deflate (no zlib or gzip frame) of a stream of bytes handed to a sink, counting what a zip
// entry records: the CRC-32 and the size of the bytes in, the size of the bytes out.
class Deflater {
public:
    using Sink = std::function<void(const char* data, size_t size)>;
    Deflater(Sink sink, int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void write(std::string_view data);
    // Ends the stream. With `last` false it ends on a byte boundary without the final block, so
    // that another stream may follow it in the same entry.
    void finish(bool last);

    std::uint32_t crc() const { return m_crc; }
    std::uint64_t bytesIn() const { return m_in; }
    std::uint64_t bytesOut() const { return m_out; }

private:
    void run(int flush);

    Sink m_sink;
    z_stream_s* m_z = nullptr;
    std::vector<char> m_buffer;
    std::uint32_t m_crc = 0;
    std::uint64_t m_in = 0;
    std::uint64_t m_out = 0;
};

// One deflated stream held in memory, for the small parts of a package.
struct DeflatedPart {
    QByteArray bytes;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};
DeflatedPart DeflateBytes(std::string_view data, bool last, int level);

class ZipWriter {
public:
    // Creates (or truncates) the file. A size or offset from `zip64From` on is written in ZIP64
    // form; the format's own limit is the default.
    explicit ZipWriter(const QString& path, std::uint64_t zip64From = 0xFFFFFFFFu);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // An entry deflated here from its whole content.
    void add(const std::string& name, std::string_view content, int level);
    // An entry deflated elsewhere: its CRC-32 and sizes, and a function that writes exactly
    // `deflatedSize` bytes of deflate data through write().
    void addDeflated(const std::string& name, std::uint32_t crc, std::uint64_t size, std::uint64_t deflatedSize,
                     const std::function<void()>& writeData);
    void write(const char* data, size_t size);
    // Writes the central directory and closes the file.
    void finish();

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint64_t size;
        std::uint64_t deflatedSize;
        std::uint64_t offset;
    };
    bool wide(std::uint64_t v) const { return v >= m_zip64From; }
    void close();

    std::FILE* m_file = nullptr;
    std::uint64_t m_zip64From;
    std::uint64_t m_offset = 0;
    std::vector<Entry> m_entries;
};

} // namespace zeph
