#pragma once
// Whole-file operations on a database: compaction, a compact copy into another file, and the
// engine's own consistency checks. Backup and restore build on these.
#include <QString>

#include <memory>

namespace zeph {

class Connection;

// Rewrites the open database compactly in place. The engine runs it as one transaction, so a
// failure leaves the file as it was. Throws DbError.
void VacuumDatabase(Connection& c);

// True when the free pages left by deleted rows are at least 1% of the file: below that, rewriting
// the whole file in place would cost seconds on a large database and reclaim next to nothing.
bool WorthCompacting(Connection& c);

// Writes a compact, consistent copy of the database into target, which must not exist or be
// empty. The copy keeps the stored password hash. Throws DbError.
void VacuumInto(Connection& c, const QString& target);

// Holds the engine's write lock of a database file while it lives: no connection, of this process
// or another, can commit to the file meanwhile; readers go on. Taking it rolls back a crash's hot
// journal first, so the file is whole and still while the lock is held. The file is opened as
// the engine's file only, without our own checks: a file that is damaged or under another
// password can still be locked (and then kept) before it is replaced. Throws DbError (Busy when
// another program holds the lock past the busy timeout).
class FileWriteLock {
public:
    FileWriteLock(const QString& path, int busyMs);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;
    // Gives the lock up early (the destructor does it otherwise).
    void release();

    class Handle; // the engine's own, in its folder

private:
    std::unique_ptr<Handle> m_handle;
};

// "ok" when the file passes the engine's check (quick: without index contents), else the first
// problem the engine reports. Throws DbError when the check cannot run.
QString CheckDatabaseIntegrity(Connection& c, bool quick);

// Makes a new, empty database file of ours at path (which must not exist): the meta table with the
// stored hash of the database password, and nothing else. Throws DbError, leaving no file.
void CreateDatabaseFile(const QString& path, const QString& passwordHash);

} // namespace zeph
