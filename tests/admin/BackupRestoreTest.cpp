// Backup and restore on real files: what is refused leaves every file as it was, what is done
// leaves whole files only.
#include "admin/BackupRestore.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "support/TestDb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

// A file that cannot be opened gives an empty array, which differs from the 32-byte digest of an
// existing empty file.
QByteArray digestOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// ASSERT_TRUE needs a function returning void, and its failure leaves this helper without ending
// the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

int equipmentCount(Connection& c) {
    return c.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt();
}

// The code is the part that varies; the tests use it to mark whether a row was added before or
// after a backup.
void addEquipment(Connection& c, const QString& code) {
    c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,'发电机')"),
              {{QStringLiteral("c"), code}});
}

// Looks at files directly in the folder, not in its subfolders, so a caller names the folder in
// which the temporary file would lie.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files);
}

// The message of a BackupError, or empty when the call succeeded.
template <class F> QString refusal(F&& f) {
    // Only BackupError is turned into text. Another exception type passes through and fails the
    // test instead of being mistaken for a refusal.
    try {
        f();
    } catch (const BackupError& e) {
        return e.text();
    }
    return {};
}

} // namespace

TEST(Backup, CopiesACheckedDatabaseAndReplacesThePreviousBackupOnlyWhenDone) {
    test::TestDb db;
    addEquipment(db.conn(), QStringLiteral("A1"));
    QStringList warnings;
    const auto warn = [&](const QString& w) { warnings << w; };
    BackupDatabase(db.conn(), DefaultBackupFile(), warn);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(DefaultBackupFile(), db.dir() + QStringLiteral("Backup/HVTADataBak"));
    EXPECT_EQ(CheckBackupFile(DefaultBackupFile()), 0);

    // A second backup to the same name replaces the first; the live connection still works.
    addEquipment(db.conn(), QStringLiteral("A2"));
    // The first backup holds A1 alone. Counting 2 rows in the file afterwards shows that the
    // second backup took its place.
    BackupDatabase(db.conn(), DefaultBackupFile(), warn);
    {
        // Opens the backup itself through a separate connection, which the block ends before the
        // file is compared and backed up over again.
        Connection b;
        b.setConnectionString(Connection::makeConnectionString(DefaultBackupFile(), DatabasePassword()));
        EXPECT_EQ(equipmentCount(b), 2);
    }
    EXPECT_EQ(equipmentCount(db.conn()), 2);
    EXPECT_TRUE(leftovers(BackupFolder()).isEmpty());
    // The backup has to carry the same access rights as the live database file, not whatever a
    // newly created file would get.
    EXPECT_EQ(QFileInfo(DefaultBackupFile()).permissions(), QFileInfo(db.dbPath()).permissions());

    // Failures: the previous backup stays as it was, and no temporary file is left behind.
    const QByteArray before = digestOf(DefaultBackupFile());
    // Two obstacles are laid out: a folder sitting where the backup file should go, and a plain
    // file sitting where a parent folder would be needed.
    QDir().mkpath(BackupFolder() + QStringLiteral("a folder"));
    QFile(BackupFolder() + QStringLiteral("a file")).open(QIODevice::WriteOnly);
    const struct {
        const char* what;
        QString path;
        const char* text;
    } cases[] = {
        {"backup path is a folder", BackupFolder() + QStringLiteral("a folder"), "数据备份失败！"},
        {"folder cannot be made", BackupFolder() + QStringLiteral("a file/HVTADataBak"), "数据备份失败！"},
    };
    // The digest was taken once before the loop, so a failed attempt that touched the good backup
    // shows up in its own case and in those after it.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { BackupDatabase(db.conn(), c.path, warn); }), QString::fromUtf8(c.text))
            << c.what;
        EXPECT_EQ(digestOf(DefaultBackupFile()), before) << c.what;
        EXPECT_TRUE(leftovers(BackupFolder()).isEmpty()) << c.what;
    }
}

TEST(Backup, RefusesAMissingDatabaseAndAnUncreatableDefaultFolder) {
    test::TestDb db;
    // The default folder's place is taken by a file: the folder cannot be made.
    writeBytes(db.dir() + QStringLiteral("Backup"), "x");
    EXPECT_FALSE(EnsureBackupFolder());
    // The warning callback may be empty, as here.
    EXPECT_EQ(refusal([&] { BackupDatabase(db.conn(), DefaultBackupFile(), {}); }),
              QStringLiteral("默认备份地址不存在，并且建立失败！"));
    db.conn().close();
    QFile::remove(db.dbPath());
    // The target lies outside the blocked default folder, so the refusal comes from the missing
    // source and not from the folder checked above.
    EXPECT_EQ(refusal([&] { BackupDatabase(db.conn(), db.dir() + QStringLiteral("x.bak"), {}); }),
              QStringLiteral("源数据读取不成功，备份失败！"));
}

// The cases pair two views of a file: the code from CheckBackupFile (0 accepted, 1 not a backup of
// ours, 2 ours but incomplete) and the message RestoreDatabase gives for it. A refused file must
// leave the live database identical byte for byte.
TEST(Restore, RefusesWhatIsNotAWholeBackupOfOursAndTouchesNothing) {
    test::TestDb db;
    addEquipment(db.conn(), QStringLiteral("LIVE"));
    const QString dir = db.dir();
    BackupDatabase(db.conn(), DefaultBackupFile(), {});
    QFile good(DefaultBackupFile());
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();

    // Another program's SQLite file: a database without our marks.
    const QString foreign = dir + QStringLiteral("foreign.db");
    // The copy keeps the same password and tables, so dropping the marks is the one difference
    // that makes it foreign.
    QFile::copy(DefaultBackupFile(), foreign);
    {
        Connection f;
        f.setConnectionString(Connection::makeConnectionString(foreign, DatabasePassword()));
        f.executeNative(QStringLiteral("DROP TABLE _zeph_meta"));
    }
    // Ours under another database password.
    QTemporaryDir other;
    // The file has the usual name and structure, but the check opens it with this program's
    // password and must give 1.
    CreateDeliveredDatabase(other.path(), QStringLiteral("另一个密码"));
    // Ours, whole, but without the user table; and one from a newer version with an extra column.
    const QString noUsers = dir + QStringLiteral("nousers.mdb");
    const QString newer = dir + QStringLiteral("newer.mdb");
    QFile::copy(DefaultBackupFile(), noUsers);
    QFile::copy(DefaultBackupFile(), newer);
    {
        Connection f;
        // One connection serves both copies: setting a new connection string moves it from the
        // first file to the second.
        f.setConnectionString(Connection::makeConnectionString(noUsers, DatabasePassword()));
        f.execute(QStringLiteral("drop table 用户权限表"));
        f.setConnectionString(Connection::makeConnectionString(newer, DatabasePassword()));
        f.execute(QStringLiteral("alter table 设备资料表 add column 新版本列 String(20)"));
    }
    writeBytes(dir + QStringLiteral("text.txt"), "设备编码,设备名称\nA1,发电机\n");
    writeBytes(dir + QStringLiteral("empty.mdb"), {});
    // Keeps the true beginning of a backup and loses the second half, so a check that looks at the
    // start alone would not be enough.
    writeBytes(dir + QStringLiteral("cut.mdb"), goodBytes.left(goodBytes.size() / 2));

    const QString illegal = QStringLiteral("选择的数据备份文件不合法，不能恢复！");
    const QString incomplete = QStringLiteral("选择的数据备份文件已经不完整或版本错误，不能恢复！");
    // An empty text marks a file that is accepted. The missing file shares check code 1 with the
    // illegal ones, yet the restore reports it with a message of its own.
    const struct {
        QString path;
        int check;
        QString text;
    } cases[] = {
        {foreign, 1, illegal},
        {other.path() + QStringLiteral("/MainData.mdb"), 1, illegal},
        {dir + QStringLiteral("text.txt"), 1, illegal},
        {dir + QStringLiteral("empty.mdb"), 1, illegal},
        {dir + QStringLiteral("cut.mdb"), 1, illegal},
        {noUsers, 2, incomplete},
        {dir + QStringLiteral("no such file.mdb"), 1, QStringLiteral("原备份数据读取不成功，恢复失败！")},
        {newer, 0, {}},
    };
    for (const auto& c : cases) {
        const QByteArray live = digestOf(db.dbPath());
        EXPECT_EQ(CheckBackupFile(c.path), c.check) << c.path.toStdString();
        // The accepted file is skipped here because restoring it would replace the live database
        // under the remaining checks; it is restored after the loop.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(refusal([&] { RestoreDatabase(db.conn(), c.path, {}); }), c.text)
                << c.path.toStdString();
            EXPECT_EQ(digestOf(db.dbPath()), live) << c.path.toStdString();
            // The current database is set aside only for a restore that goes ahead, so a refusal
            // must not leave a copy behind.
            EXPECT_EQ(QDir(BackupFolder()).entryList({QStringLiteral("MainData-before-restore-*")}).size(),
                      0);
        }
        EXPECT_TRUE(leftovers(dir).isEmpty()) << c.path.toStdString();
    }
    // A newer file is taken; the extra column stays.
    EXPECT_TRUE(refusal([&] { RestoreDatabase(db.conn(), newer, {}); }).isEmpty());
    // The query can run only if the restored table has the extra column. The LIVE row was written
    // before that column was added, so it holds null there and counts as 1.
    EXPECT_EQ(
        db.conn().scalar(QStringLiteral("select count(*) from 设备资料表 where 新版本列 is null")).toInt(),
        1);
}

TEST(Restore, ReplacesTheDatabaseAndKeepsTheCurrentOne) {
    // A program folder with Chinese characters and spaces in its path.
    QTemporaryDir base;
    const QString dir = base.path() + QStringLiteral("/租赁 系统 数据/");
    ASSERT_TRUE(QDir().mkpath(dir));
    // The program folder is global state: it decides where databasePath, the default backup folder
    // and names without a folder point. The end of the test resets it.
    setAppDir(dir);
    CreateDeliveredDatabase(dir);
    Connection c;
    PrepareConnection(c);
    // OLD goes into the backup and NEWER is added after it. The live table therefore has 2 rows
    // before the restore and 1 after it.
    addEquipment(c, QStringLiteral("OLD"));
    const QString backup = dir + QStringLiteral("备份 文件/第一份 备份");
    BackupDatabase(c, backup, {});
    addEquipment(c, QStringLiteral("NEWER"));
    // Taken after NEWER was added, so the kept copy must match the database as it stood just
    // before the restore.
    const QByteArray current = digestOf(databasePath());

    QStringList warnings;
    const QString kept = RestoreDatabase(c, backup, [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_FALSE(c.isOpen()); // left closed; the next query opens it
    EXPECT_EQ(equipmentCount(c), 1);
    // The kept copy goes to the Backup folder under the program folder, although the backup being
    // restored came from another folder.
    EXPECT_TRUE(kept.startsWith(dir + QStringLiteral("Backup/MainData-before-restore-")))
        << kept.toStdString();
    EXPECT_TRUE(kept.endsWith(QStringLiteral(".mdb")));
    EXPECT_EQ(digestOf(kept), current);
    EXPECT_TRUE(leftovers(dir).isEmpty());

    // A name without a folder is looked up in the program's folder; a second restore in the
    // same second keeps its own copy.
    c.close();
    QFile::copy(backup, dir + QStringLiteral("HVTA 备份"));
    const QString kept2 = RestoreDatabase(c, QStringLiteral("HVTA 备份"), {});
    EXPECT_NE(kept2, kept);
    // The second restore must not use up or overwrite the copy the first one kept.
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(equipmentCount(c), 1);
    c.close();
    setAppDir(QString());
}

TEST(Backup, CompactsTheLiveFileOnlyWhenDeletedRowsLeftSpaceToReclaim) {
    test::TestDb db;
    Connection& c = db.conn();
    {
        // One transaction covers all 2000 inserts, so they are written with a single commit.
        Connection::Transaction tx(c);
        // 240 characters of text per row make about 480,000 in all, enough for the later delete to
        // leave a clear difference in file size.
        for (int i = 0; i < 2000; ++i)
            c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称,备注说明) values (:c,:n,:r)"),
                      {{QStringLiteral("c"), QStringLiteral("E%1").arg(i)},
                       {QStringLiteral("n"), QString(200, QChar(u'机'))},
                       {QStringLiteral("r"), QString(40, QChar(u'注'))}});
        tx.commit();
    }
    // a compact file is left alone: not one byte of it is rewritten
    const QByteArray compact = digestOf(db.dbPath());
    BackupDatabase(c, DefaultBackupFile(), {});
    EXPECT_EQ(digestOf(db.dbPath()), compact);

    c.execute(QStringLiteral("delete from 设备资料表 where 设备编码 <> 'E1'"));
    // 1999 of the 2000 rows are gone, but SQLite by default keeps freed pages in the file. The
    // size read here is still that of the full table, and the backup has to bring it below a
    // quarter.
    const qint64 bloated = QFileInfo(db.dbPath()).size();
    QStringList warnings;
    BackupDatabase(c, DefaultBackupFile(), [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_LT(QFileInfo(db.dbPath()).size(), bloated / 4);
    EXPECT_LT(QFileInfo(DefaultBackupFile()).size(), bloated / 4);
    // The one row spared by the delete must survive the compaction.
    EXPECT_EQ(equipmentCount(c), 1);
}
