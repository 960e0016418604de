/*
 * Stores recorded pages as a chain of records in a byte stream that starts in memory and can move
 * to a temporary file. After a 108-byte header, each record holds the page number, the offset of
 * the next record, the data length, the data and the record's own start offset, with integers as 4
 * little-endian bytes. These links let a walk go either way from the stream's current position,
 * which between calls should stand on a record start or at the end. The locks are recursive
 * because locked methods call one another.
 */
#include "printing/MvrStream.h"

#include <QDir>
#include <QMutexLocker>
#include <QPicture>
#include <QTemporaryFile>
#include <QtEndian>
#include <stdexcept>

namespace zeph {

TmvrStream::TmvrStream(qint64 spillThreshold) : m_threshold(spillThreshold) {}

TmvrStream::~TmvrStream() {
    QMutexLocker lock(&m_lock);
    // spill turns auto-removal off, so the file has to be deleted here, after it has been closed.
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_memory.clear();
    if (!m_tempName.isEmpty() && QFile::exists(m_tempName))
        QFile::remove(m_tempName);
}

qint64 TmvrStream::Read(char* buffer, qint64 count) {
    QMutexLocker lock(&m_lock);
    if (count <= 0)
        return 0;
    if (m_inMemory) {
        // A seek in memory may stand past the end; the clamp to 0 then makes the read return
        // nothing.
        const qint64 n = qMin(count, qMax<qint64>(0, m_memory.size() - m_memPos));
        if (n > 0)
            memcpy(buffer, m_memory.constData() + m_memPos, size_t(n));
        m_memPos += n;
        return n;
    }
    const qint64 n = m_file->read(buffer, count);
    return n < 0 ? 0 : n;
}

qint64 TmvrStream::Write(const char* buffer, qint64 count) {
    QMutexLocker lock(&m_lock);
    if (count <= 0)
        return 0;
    if (!m_inMemory) {
        const qint64 n = m_file->write(buffer, count);
        return n < 0 ? 0 : n;
    }
    const qint64 end = m_memPos + count;
    if (end > m_memory.size())
        m_memory.resize(end);
    memcpy(m_memory.data() + m_memPos, buffer, size_t(count));
    m_memPos = end;
    // Only growth beyond the threshold moves the data: with a limit of 250000, that many bytes
    // stay and one more spills. After a failed attempt the stream does not try again, and after a
    // successful one it stays in the file.
    if (m_memory.size() > m_threshold && !m_spillFailed)
        spill();
    return count;
}

// Moves the data into a temporary file. When the temporary folder cannot take it the data simply
// stays in memory: a preview that costs memory beats a preview that fails.
bool TmvrStream::spill() {
    // Qt answers an empty path when the temporary folder is missing; never fall back to the root.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        m_spillFailed = true;
        return false;
    }
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/mvrXXXXXX"));
    file->setAutoRemove(false);
    if (!file->open()) {
        m_spillFailed = true;
        return false;
    }
    const QString name = file->fileName();
    // Written, flushed and checked while the memory copy still exists; the stream switches over
    // only after this, so a failure loses no data.
    if (file->write(m_memory) != m_memory.size() || !file->flush()) {
        file->close();
        QFile::remove(name);
        m_spillFailed = true;
        return false;
    }
    // The file takes over the current position, so the next read or write goes on where it would
    // have in memory.
    file->seek(m_memPos);
    m_tempName = name;
    m_file = std::move(file);
    m_memory = QByteArray();
    m_memPos = 0;
    m_inMemory = false;
    return true;
}

qint64 TmvrStream::Seek(qint64 offset, Origin origin) {
    QMutexLocker lock(&m_lock);
    const qint64 base = origin == FromBeginning ? 0 : origin == FromCurrent ? Position() : Size();
    const qint64 pos = base + offset;
    if (pos < 0)
        return -1;
    if (m_inMemory) {
        m_memPos = pos;
        return pos;
    }
    // Keep the file from growing on a seek past its end; reads there simply return nothing.
    return m_file->seek(pos) ? pos : -1;
}

qint64 TmvrStream::Size() const {
    QMutexLocker lock(&m_lock);
    return m_inMemory ? m_memory.size() : m_file->size();
}

qint64 TmvrStream::Position() const {
    QMutexLocker lock(&m_lock);
    return m_inMemory ? m_memPos : m_file->pos();
}

bool TmvrStream::InMemory() const {
    QMutexLocker lock(&m_lock);
    return m_inMemory;
}

QString TmvrStream::TempFileName() const {
    QMutexLocker lock(&m_lock);
    return m_tempName;
}

// ---------------------------------------------------------------------------------------------

void TmvrPageList::SetStream(TmvrStream* stream) {
    QMutexLocker lock(&m_lock);
    m_stream = stream;
    // The count starts over; records already in the stream are not picked up.
    m_count = 0;
}

int TmvrPageList::PageCount() const {
    QMutexLocker lock(&m_lock);
    return m_count;
}

bool TmvrPageList::readInt(qint32& v) {
    char b[4];
    if (m_stream->Read(b, 4) != 4)
        return false;
    v = qFromLittleEndian<qint32>(b);
    return true;
}

void TmvrPageList::writeInt(qint32 v) {
    char b[4];
    qToLittleEndian<qint32>(v, b);
    if (m_stream->Write(b, 4) != 4)
        throw std::runtime_error("page store: write failed");
}

void TmvrPageList::WriteHeader() {
    QMutexLocker lock(&m_lock);
    if (!m_stream)
        return;
    // The position is put back because the list's walks start from it. The header is 4 bytes of
    // count, 100 marks and a 4-byte zero, 108 in all. That zero lies where a step back from record
    // 1 would look for a link, and fails the offset check there.
    const qint64 keep = m_stream->Position();
    m_stream->Seek(0, TmvrStream::FromBeginning);
    writeInt(m_count);
    const QByteArray marks(100, 'H');
    if (m_stream->Write(marks.constData(), marks.size()) != marks.size())
        throw std::runtime_error("page store: write failed");
    writeInt(0);
    m_stream->Seek(keep, TmvrStream::FromBeginning);
}

void TmvrPageList::AddPage(const QPicture& page) {
    QMutexLocker lock(&m_lock);
    if (!m_stream)
        throw std::runtime_error("page store: no stream");
    ++m_count;
    if (m_count == 1)
        WriteHeader();
    // A first record starts at 108. With 1000 bytes of picture data it takes 16 + 1000 bytes: the
    // next link at 112 ends up as 1124, and the back link at 1120 holds 108.
    const qint64 start = m_stream->Seek(0, TmvrStream::FromEnd);
    writeInt(m_count);
    const qint64 nextField = m_stream->Position();
    // Holds the field's place; the real link is written once the end of the record is known.
    writeInt(qint32(nextField));
    // The recorded page: its length in front, so a reader takes exactly its own bytes.
    const QByteArray bytes(page.data(), int(page.size()));
    writeInt(qint32(bytes.size()));
    if (m_stream->Write(bytes.constData(), bytes.size()) != bytes.size())
        throw std::runtime_error("page store: write failed");
    writeInt(qint32(start));
    const qint64 end = m_stream->Position();
    m_stream->Seek(nextField, TmvrStream::FromBeginning);
    writeInt(qint32(end));
    m_stream->Seek(end, TmvrStream::FromBeginning);
}

// Walks from the current record to record n, one record per step. Every offset read is checked, so
// a damaged store ends the walk instead of looping or reading outside the data.
bool TmvrPageList::positionOn(int n) {
    const qint64 size = m_stream->Size();
    auto validRecord = [&](qint64 off) { return off >= HeaderSize && off + 12 <= size; };
    if (n == 1) {
        m_stream->Seek(HeaderSize, TmvrStream::FromBeginning);
    } else if (m_stream->Position() >= size) {
        // At the end of the stream the last four bytes are the last record's back link, so the
        // walk starts from that record.
        qint32 back = 0;
        m_stream->Seek(size - 4, TmvrStream::FromBeginning);
        if (!readInt(back) || !validRecord(back))
            return false;
        m_stream->Seek(back, TmvrStream::FromBeginning);
    }
    if (!validRecord(m_stream->Position()))
        return false;
    qint32 num = 0;
    if (!readInt(num))
        return false;
    m_stream->Seek(-4, TmvrStream::FromCurrent);
    // An intact chain is walked in at most m_count records, so this cap ends one that never
    // reaches n.
    int steps = m_count + 1;
    if (num < n) {
        for (;;) {
            if (--steps < 0 || !readInt(num))
                return false;
            if (num == n)
                break;
            qint32 next = 0;
            if (!readInt(next) || !validRecord(next) || next <= m_stream->Position())
                return false;
            m_stream->Seek(next, TmvrStream::FromBeginning);
        }
        m_stream->Seek(-4, TmvrStream::FromCurrent);
    } else if (num > n) {
        for (;;) {
            if (--steps < 0 || !readInt(num))
                return false;
            if (num == n)
                break;
            const qint64 here = m_stream->Position() - 4;
            qint32 back = 0;
            // The number has just been read, so 8 bytes back lies the previous record's back link:
            // from record 2 at 1124 the position is 1128, and 1120 holds 108. The link must point
            // below the current record, or the walk could go round in circles.
            m_stream->Seek(-8, TmvrStream::FromCurrent);
            if (!readInt(back) || !validRecord(back) || back >= here)
                return false;
            m_stream->Seek(back, TmvrStream::FromBeginning);
        }
        m_stream->Seek(-4, TmvrStream::FromCurrent);
    }
    return true;
}

// A successful read ends at the start of the following record, so asking for n + 1 next needs no
// walk.
std::unique_ptr<QPicture> TmvrPageList::GetPage(int n) {
    QMutexLocker lock(&m_lock);
    if (!m_stream || n < 1 || n > m_count)
        return nullptr;
    if (!positionOn(n)) {
        m_stream->Seek(0, TmvrStream::FromEnd);
        return nullptr;
    }
    const qint64 start = m_stream->Position();
    const qint64 size = m_stream->Size();
    qint32 num = 0, next = 0, length = 0, back = 0;
    // The fields are checked against each other before the data is read: the record must be number
    // n, and its 16 bytes of fields plus the length must reach exactly to the next link.
    bool ok = readInt(num) && num == n && readInt(next) && next > start && next <= size && readInt(length) &&
              length >= 0 && start + 16 + qint64(length) == next;
    QByteArray bytes;
    if (ok) {
        bytes.resize(length);
        ok = m_stream->Read(bytes.data(), length) == length && readInt(back) && back == start;
    }
    if (!ok) {
        // Leave the position somewhere the next walk can start from.
        m_stream->Seek(0, TmvrStream::FromEnd);
        return nullptr;
    }
    auto page = std::make_unique<QPicture>();
    page->setData(bytes.constData(), uint(bytes.size()));
    return page;
}

} // namespace zeph
