#pragma once
// The page store: a byte stream that lives in memory while small and moves itself to a temporary
// file once it grows, and the chain of page records laid out in it. Readers decode one page at a
// time; neighbouring pages are reached in one step from the current record.
#include <QByteArray>
#include <QFile>
#include <QRecursiveMutex>
#include <QString>
#include <memory>

class QPicture;

namespace zeph {

class TmvrStream {
public:
    enum Origin { FromBeginning, FromCurrent, FromEnd };

    explicit TmvrStream(qint64 spillThreshold);
    virtual ~TmvrStream();
    TmvrStream(const TmvrStream&) = delete;
    TmvrStream& operator=(const TmvrStream&) = delete;

    virtual qint64 Read(char* buffer, qint64 count);
    virtual qint64 Write(const char* buffer, qint64 count);
    // Returns the new position; a position before the start is refused (-1).
    virtual qint64 Seek(qint64 offset, Origin origin);

    qint64 Size() const;
    qint64 Position() const;
    bool InMemory() const;
    // Empty while in memory.
    QString TempFileName() const;

private:
    bool spill();

    mutable QRecursiveMutex m_lock;
    bool m_inMemory = true;
    bool m_spillFailed = false;
    QByteArray m_memory;
    qint64 m_memPos = 0;
    QString m_tempName;
    std::unique_ptr<QFile> m_file;
    qint64 m_threshold;
};

class TmvrPageList {
public:
    static constexpr qint64 HeaderSize = 108;

    TmvrPageList() = default;

    // The list does not own the stream; the print job that made it frees it and clears this.
    void SetStream(TmvrStream* stream);
    TmvrStream* Stream() const { return m_stream; }
    int PageCount() const;

    // Appends one page; throws std::runtime_error when the stream cannot take the bytes.
    void AddPage(const QPicture& page);
    void WriteHeader();
    // A new page owned by the caller, or nullptr for a page outside 1..count or a damaged record.
    std::unique_ptr<QPicture> GetPage(int n);

private:
    bool positionOn(int n);
    bool readInt(qint32& v);
    void writeInt(qint32 v);

    mutable QRecursiveMutex m_lock;
    int m_count = 0;
    TmvrStream* m_stream = nullptr;
};

} // namespace zeph
