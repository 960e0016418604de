// A restore beside a program that keeps committing, and the leftovers of killed backups and
// restores: what several clerks on one file and an administrator's restore rely on.
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/Dataset.h"
#include "data/Startup.h"
#include "support/Zephctl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

namespace {

void openOn(Connection& c, const QString& file) {
    c.setConnectionString(Connection::makeConnectionString(file, DatabasePassword()));
}

// The numbers in the writer's table of a database file.
QSet<qint64> numbersIn(const QString& file) {
    Connection c;
    openOn(c, file);
    Dataset q(c);
    q.setSql(QStringLiteral("select 编号 from 写入记录"));
    q.open();
    QSet<qint64> result;
    for (int r = 0; r < q.rowCount(); ++r)
        result.insert(q.textAt(r, 0).toLongLong());
    return result;
}

QString integrity(const QString& file) {
    Connection c;
    openOn(c, file);
    return CheckDatabaseIntegrity(c, false);
}

class RestoreLock : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString dir;
    QString db;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dir = tmp.path() + QStringLiteral("/data");
        db = dir + QStringLiteral("/MainData.mdb");
        ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);
    }
    QStringList keptFiles() const {
        return QDir(dir + QStringLiteral("/Backup"))
            .entryList({QStringLiteral("MainData-before-restore-*.mdb")}, QDir::Files, QDir::Name);
    }
};

} // namespace

// A writer commits numbered rows, one transaction each, as fast as it can while restores run in
// another process. Every number it was told is saved must be in the file the restore kept (it
// committed before the copy) or in the restored file (it committed after the replace, to the new
// file); the kept file is whole. A connection still on the replaced file is told so in Chinese.
TEST_F(RestoreLock, NoCommitIsLostWhileARestoreRunsBesideAWriter) {
    // Some bulk, so that copying the file takes a while.
    ASSERT_EQ(
        zephctl({QStringLiteral("seed"), dir, QStringLiteral("--equipment"), QStringLiteral("20000")}).code,
        0);
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir,
                       QStringLiteral("create table 写入记录 (编号 integer primary key)")})
                  .code,
              0);
    const QString backup = tmp.path() + QStringLiteral("/备份.bak");
    CtlRun r = zephctl({QStringLiteral("backup"), dir, backup});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    Connection writer;
    openOn(writer, db);
    Connection stale; // opened before the restores and left on the file it opened
    openOn(stale, db);
    stale.execute(QStringLiteral("insert into 写入记录 (编号) values (-1)"));

    QList<qint64> saved;
    int refused = 0;
    qint64 next = 0;
    const auto commitOne = [&] {
        const qint64 n = ++next;
        try {
            Connection::Transaction tx(writer);
            writer.execute(QStringLiteral("insert into 写入记录 (编号) values (:n)"),
                           {{QStringLiteral("n"), std::int64_t(n)}});
            tx.commit();
            saved << n;
        } catch (const DbError&) {
            ++refused;
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i)
            commitOne();
        QProcess restore;
        restore.start(QStringLiteral(ZEPHCTL_PATH), {QStringLiteral("restore"), dir, backup});
        ASSERT_TRUE(restore.waitForStarted());
        // A clerk's pace, if a brisk one: a commit every few milliseconds. (A writer that never
        // lets go of the lock would keep the restore waiting until it gives up, saying so.)
        while (!restore.waitForFinished(3))
            commitOne();
        ASSERT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
        for (int i = 0; i < 5; ++i)
            commitOne();
    }
    ASSERT_GT(saved.size(), 30);

    const QStringList kept = keptFiles();
    ASSERT_EQ(kept.size(), 3);
    QSet<qint64> found = numbersIn(db);
    for (const QString& k : kept) {
        const QString path = dir + QStringLiteral("/Backup/") + k;
        EXPECT_GT(QFileInfo(path).size(), 0);
        EXPECT_EQ(integrity(path), QStringLiteral("ok")) << k.toStdString();
        found.unite(numbersIn(path));
    }
    QList<qint64> lost;
    for (qint64 n : saved)
        if (!found.contains(n)) lost << n;
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of " << saved.size()
                                << " commits reported saved are lost (" << refused << " refused)";

    // A program that still has the replaced file open: its write is refused with a clear text,
    // never taken into a file no one reads any more.
    try {
        stale.execute(QStringLiteral("insert into 写入记录 (编号) values (-2)"));
        ADD_FAILURE() << "a write to the replaced file was accepted";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("数据库文件已被替换"))) << e.message().toStdString();
    }
    EXPECT_FALSE(numbersIn(db).contains(-2));
}

// Leftovers of killed runs: temporary copies and empty kept files go at the next backup and at
// the next restore; a temporary file a running backup still holds, and real kept files, stay.
TEST_F(RestoreLock, LeftoversOfKilledRunsGoAtTheNextBackupOrRestore) {
    const QString backupDir = dir + QStringLiteral("/Backup/");
    ASSERT_TRUE(QDir().mkpath(backupDir));
    const auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    const QStringList stale = {backupDir + QStringLiteral("DDa1B2c3.tmp"),
                               dir + QStringLiteral("/MainData-restore-x9Y8z7.tmp"),
                               backupDir + QStringLiteral("MainData-before-restore-20260101-010101.mdb")};
    const QString realKept = backupDir + QStringLiteral("MainData-before-restore-20260101-020202.mdb");
    const QString busy = backupDir + QStringLiteral("DDbusy01.tmp");
    const QString foreign = backupDir + QStringLiteral("DDnotes.tmp"); // not one of our names

    for (const char* command : {"backup", "restore"}) {
        SCOPED_TRACE(command);
        put(stale[0], QByteArray(4096, 'x'));
        put(stale[1], QByteArray(4096, 'y'));
        put(stale[2], QByteArray());
        put(realKept, QByteArray("kept data"));
        put(busy, QByteArray(10, 'z'));
        put(foreign, QByteArray("mine"));
        // A run in progress holds its temporary file.
        const int fd = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);

        CtlRun r = std::string(command) == "backup"
                       ? zephctl({QStringLiteral("backup"), dir})
                       : zephctl({QStringLiteral("restore"), dir, backupDir + QStringLiteral("HVTADataBak")});
        ::close(fd);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        for (const QString& s : stale)
            EXPECT_FALSE(QFileInfo::exists(s)) << s.toStdString();
        EXPECT_TRUE(QFileInfo::exists(busy));
        EXPECT_TRUE(QFileInfo::exists(foreign));
        EXPECT_TRUE(QFileInfo::exists(realKept));
        // The run's own temporary files are gone too, and no kept file is empty.
        EXPECT_EQ(QDir(backupDir).entryList({QStringLiteral("DD??????.tmp")}),
                  QStringList{QStringLiteral("DDbusy01.tmp")});
        EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("MainData-restore-*")}).isEmpty());
        for (const QString& k : keptFiles())
            EXPECT_GT(QFileInfo(backupDir + k).size(), 0) << k.toStdString();
    }
}
