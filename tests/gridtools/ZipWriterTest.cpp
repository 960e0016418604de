// The zip container of the .xlsx package, read back by Python's zipfile (which checks every
// entry's CRC-32 and sizes), with and without ZIP64 records.
#include "gridtools/SpreadsheetWriters.h"
#include "gridtools/ZipWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace zeph;

namespace {

const char* const kReader = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
json.dump({i.filename: z.read(i).decode("utf-8") for i in z.infolist()}, sys.stdout, ensure_ascii=False)
)";

// Names and contents of the archive's entries, or the reader's complaint.
bool ReadZip(const QString& path, QJsonObject& entries, QString& error) {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) {
        error = QStringLiteral("skip");
        return false;
    }
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kReader), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    entries = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return true;
}

std::string Repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

// An entry from whole content, and an entry made of three streams deflated apart (the first two
// ended without the final block) whose CRC-32 is combined: both read back whole, whether every
// size and offset is in ZIP64 form, only those past a small limit, or none.
TEST(ZipWriter, EntriesOfOneOrSeveralStreamsReadBack) {
    const std::string head = "<head 设备>";
    const std::string body = Repeated("<row r=\"1\"><c>文本 text 123</c></row>", 5000);
    const std::string tail = "</tail>";
    for (const std::uint64_t zip64From : {std::uint64_t(0xFFFFFFFFu), std::uint64_t(0), std::uint64_t(2000)}) {
        SCOPED_TRACE(zip64From);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/a.zip");
        {
            ZipWriter zip(path, zip64From);
            zip.add("first.xml", "<a>一</a>", 2);
            zip.add("empty.xml", "", 2);
            const DeflatedPart h = DeflateBytes(head, false, 2);
            QByteArray middle;
            Deflater d([&](const char* p, size_t n) { middle.append(p, qsizetype(n)); }, 6);
            for (size_t at = 0; at < body.size(); at += 777)
                d.write(std::string_view(body).substr(at, 777));
            d.finish(false);
            const DeflatedPart t = DeflateBytes(tail, true, 2);
            ASSERT_EQ(d.bytesOut(), std::uint64_t(middle.size()));
            std::uint32_t crc = std::uint32_t(crc32_combine(h.crc, d.crc(), long(d.bytesIn())));
            crc = std::uint32_t(crc32_combine(crc, t.crc, long(t.size)));
            zip.addDeflated("dir/joined.xml", crc, h.size + d.bytesIn() + t.size,
                            std::uint64_t(h.bytes.size() + middle.size() + t.bytes.size()), [&] {
                                zip.write(h.bytes.constData(), size_t(h.bytes.size()));
                                zip.write(middle.constData(), size_t(middle.size()));
                                zip.write(t.bytes.constData(), size_t(t.bytes.size()));
                            });
            zip.finish();
        }
        QJsonObject entries;
        QString error;
        if (!ReadZip(path, entries, error)) {
            if (error == QStringLiteral("skip")) GTEST_SKIP() << "no python3";
            FAIL() << error.toStdString();
        }
        EXPECT_EQ(entries.keys(), (QStringList{QStringLiteral("dir/joined.xml"), QStringLiteral("empty.xml"),
                                               QStringLiteral("first.xml")}));
        EXPECT_EQ(entries[QStringLiteral("first.xml")].toString(), QStringLiteral("<a>一</a>"));
        EXPECT_EQ(entries[QStringLiteral("empty.xml")].toString(), QString());
        EXPECT_TRUE(entries[QStringLiteral("dir/joined.xml")].toString() == QString::fromStdString(head + body + tail));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const bool zip64End = f.readAll().contains(QByteArray("PK\x06\x06", 4));
        if (zip64From != 2000) {
            EXPECT_EQ(zip64End, zip64From == 0) << "a ZIP64 end record only where needed";
        }
    }
}

// A wrong length from the data writer is an error, not a damaged file passed on.
TEST(ZipWriter, AWrongDeflatedSizeIsAnError) {
    QTemporaryDir dir;
    ZipWriter zip(dir.path() + QStringLiteral("/b.zip"));
    EXPECT_THROW(zip.addDeflated("x", 0, 1, 10, [&] { zip.write("abc", 3); }), SpreadsheetWriteError);
}
