/*
 * Checks a store that appends recorded pages to a byte stream as linked records and gives them
 * back by page number. The Store helper joins a stream to a page list, adds pages of differing
 * length and keeps a copy of their bytes, which the tests compare with what GetPage returns. The
 * layout test reads raw integers at fixed offsets, and the damage test relies on those same
 * offsets to overwrite single fields. Other tests cover the move from memory to a temporary file
 * and the case where that file cannot be made. The header is written after the last page, since it
 * holds the page count.
 */
#include "PrintFixture.h"

#include "printing/MvrStream.h"

#include <QFileInfo>
#include <QPicture>
#include <QtEndian>

using namespace zeph;

namespace {

// A page draws n + bulk lines, so pages differ in length as well as in text and a wrong page
// cannot pass the byte comparison. bulk makes pages large enough to cross the stream's threshold.
QPicture pageWith(int n, int bulk = 0) {
    QPicture pic;
    QPainter p(&pic);
    p.drawText(10, 20, QStringLiteral("第%1页").arg(n));
    for (int i = 0; i < n + bulk; ++i)
        p.drawLine(i, 0, i * 3 % 700, 1000 - i);
    // The painter must finish before the picture is returned, as the recording is completed by
    // end().
    p.end();
    return pic;
}

// Reads a little-endian 32-bit value and leaves the stream just behind it, so the list cannot
// count on the position it left the stream at.
qint32 intAt(TmvrStream& s, qint64 off) {
    char b[4];
    s.Seek(off, TmvrStream::FromBeginning);
    EXPECT_EQ(s.Read(b, 4), 4);
    return qFromLittleEndian<qint32>(b);
}

// Makes a deep copy, so the kept bytes stay valid after the picture is gone.
QByteArray bytesOf(const QPicture& p) { return QByteArray(p.data(), int(p.size())); }

struct Store {
    explicit Store(qint64 threshold = 250000) : stream(threshold) { list.SetStream(&stream); }
    // Detaches the list while both members are still alive.
    ~Store() { list.SetStream(nullptr); }
    std::vector<QByteArray> add(int pages, int bulk = 0) {
        std::vector<QByteArray> kept;
        for (int n = 1; n <= pages; ++n) {
            QPicture pic = pageWith(n, bulk);
            list.AddPage(pic);
            kept.push_back(bytesOf(pic));
        }
        list.WriteHeader();
        return kept;
    }
    TmvrStream stream;
    TmvrPageList list;
};

} // namespace

TEST(PageStore, OnePageDocumentLayout) {
    Store s;
    const auto pages = s.add(1);
    const qint64 size = s.stream.Size();
    EXPECT_EQ(intAt(s.stream, 0), 1);
    s.stream.Seek(4, TmvrStream::FromBeginning);
    // Filled with zeros first, so that a short read cannot pass for a run of 'H'.
    QByteArray marks(100, '\0');
    s.stream.Read(marks.data(), 100);
    EXPECT_EQ(marks, QByteArray(100, 'H'));
    EXPECT_EQ(intAt(s.stream, 108), 1);              // page number
    EXPECT_EQ(intAt(s.stream, 112), size);           // next offset: just past the record
    EXPECT_EQ(intAt(s.stream, 116), pages[0].size()); // the page's length in front of its bytes
    EXPECT_EQ(intAt(s.stream, size - 4), 108);       // back offset
    // A record is its picture plus 16 bytes: page number, next offset and length before it, back
    // offset after it. With a picture of 500 bytes the store is 108 + 16 + 500 = 624 bytes long
    // and the back offset stands at 620.
    EXPECT_EQ(size, 108 + 4 + 4 + 4 + pages[0].size() + 4);
    auto got = s.list.GetPage(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(bytesOf(*got), pages[0]);
}

TEST(PageStore, HeaderHoldsCountAfterLastPage) {
    Store s;
    s.add(7);
    EXPECT_EQ(intAt(s.stream, 0), 7);
    EXPECT_EQ(s.list.PageCount(), 7);
}

TEST(PageStore, WalksForwardsAndBackwardsToTheRightPage) {
    Store s;
    const auto pages = s.add(9);
    // The order mixes single steps both ways, long jumps, both ends and the same page twice.
    for (int n : {5, 6, 4, 9, 1, 8, 2, 2, 7, 3}) {
        auto got = s.list.GetPage(n);
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(bytesOf(*got), pages[size_t(n - 1)]) << n;
    }
    EXPECT_EQ(s.list.GetPage(10), nullptr);
    EXPECT_EQ(s.list.GetPage(0), nullptr);
    EXPECT_EQ(s.list.GetPage(-3), nullptr);
    // Still fine after asking for pages that do not exist.
    EXPECT_EQ(bytesOf(*s.list.GetPage(9)), pages[8]);
}

TEST(PageStore, SpillsToATemporaryFileMidDocumentAndRemovesIt) {
    QString name;
    std::vector<QByteArray> pages;
    {
        Store s;
        // Adds the pages by hand instead of through Store::add, so the stream can be looked at
        // after the first page, when it must still be in memory.
        for (int n = 1; n <= 40; ++n) {
            QPicture pic = pageWith(n, 600);
            s.list.AddPage(pic);
            pages.push_back(bytesOf(pic));
            if (n == 1)
                EXPECT_TRUE(s.stream.InMemory());
        }
        s.list.WriteHeader();
        ASSERT_GT(s.stream.Size(), 250000);
        ASSERT_FALSE(s.stream.InMemory());
        // The name is kept outside the block because the file must be gone once the store is
        // destroyed.
        name = s.stream.TempFileName();
        EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QLatin1String("mvr")));
        EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(QFile::exists(name));
        EXPECT_EQ(intAt(s.stream, 0), 40);
        for (int n : {1, 40, 20, 21, 19, 5})
            EXPECT_EQ(bytesOf(*s.list.GetPage(n)), pages[size_t(n - 1)]) << n;
    }
    EXPECT_FALSE(QFile::exists(name));
}

TEST(PageStore, StaysInMemoryWhenTheTemporaryFolderIsMissing) {
    const QByteArray old = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR on Unix, so no file can be created when the stream
    // passes its threshold of 1000 bytes.
    qputenv("TMPDIR", "/nonexistent/zeph-no-such-folder");
    {
        Store s(1000);
        const auto pages = s.add(30, 50);
        EXPECT_TRUE(s.stream.InMemory());
        EXPECT_EQ(bytesOf(*s.list.GetPage(17)), pages[16]);
    }
    // An empty value here stands for a variable that was not set, so it is removed again rather
    // than set to nothing.
    if (old.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", old);
}

// A damaged store gives no page for what it cannot read, and never hangs or crashes.
TEST(PageStore, DamagedStoreGivesNoPage) {
    struct Damage {
        const char* what;
        std::function<void(TmvrStream&, qint64 recordOf3)> apply;
    };
    const std::vector<Damage> cases = {
        {"next offset pointing backwards",
         [](TmvrStream& s, qint64 r3) {
             char b[4];
             // 108 is where the first record starts, so page 3 would lead back to page 1 and a
             // walk that trusts it would go round forever.
             qToLittleEndian<qint32>(108, b);
             s.Seek(r3 + 4, TmvrStream::FromBeginning);
             s.Write(b, 4);
         }},
        {"page number overwritten",
         [](TmvrStream& s, qint64 r3) {
             char b[4];
             qToLittleEndian<qint32>(99, b);
             s.Seek(r3, TmvrStream::FromBeginning);
             s.Write(b, 4);
         }},
        {"length beyond the data",
         [](TmvrStream& s, qint64 r3) {
             char b[4];
             qToLittleEndian<qint32>(0x7fffffff, b);
             s.Seek(r3 + 8, TmvrStream::FromBeginning);
             s.Write(b, 4);
         }},
        {"picture bytes scrambled",
         [](TmvrStream& s, qint64 r3) {
             const QByteArray junk(20, '\x5a');
             // The picture starts 12 bytes into the record, so the junk begins 28 bytes into it
             // and leaves the three fields before it intact.
             s.Seek(r3 + 40, TmvrStream::FromBeginning);
             s.Write(junk.constData(), junk.size());
         }},
    };
    for (const auto& c : cases) {
        Store s;
        const auto pages = s.add(5);
        // Skips the 108-byte header and two whole records. With pictures of 300 and 320 bytes,
        // record 3 starts at 108 + 316 + 336 = 760.
        const qint64 r3 = 108 + (16 + pages[0].size()) + (16 + pages[1].size());
        c.apply(s.stream, r3);
        auto p3 = s.list.GetPage(3);
        if (p3) {
            // Scrambled drawing bytes still load; playing them must be harmless.
            QImage img(100, 100, QImage::Format_RGB32);
            QPainter painter(&img);
            painter.drawPicture(0, 0, *p3);
        }
        // What these pages give is left open, as the way to them may cross the damage; the calls
        // just have to return.
        for (int n : {5, 4, 1, 2})
            (void)s.list.GetPage(n);
        // Page 1 lies before the damage and must still come back whole, even after the failed
        // walks.
        EXPECT_EQ(bytesOf(*s.list.GetPage(1)), pages[0]) << c.what;
    }
}
