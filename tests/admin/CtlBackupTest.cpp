// zephctl backup / restore: what a nightly cron line and an administrator's restore rely on.
#include "data/Connection.h"
#include "data/Startup.h"
#include "support/Zephctl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

namespace {

// Row count and a checksum of every table, independent of row order.
QMap<QString, QString> contents(const QString& dir) {
    // This connection serves just to list the tables and is closed before zephctl opens the same
    // file from its own process.
    Connection c;
    c.setConnectionString(
        Connection::makeConnectionString(dir + QStringLiteral("/MainData.mdb"), DatabasePassword()));
    const QStringList tables = c.tableNames();
    c.close();
    QMap<QString, QString> result;
    for (const QString& t : tables) {
        const CtlRun r = zephctl({QStringLiteral("sql"), dir, QStringLiteral("select * from ") + t});
        QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first line of output is the column header, so 3 lines mean 2 rows; no output at all
        // counts as 0.
        const qsizetype rows = lines.isEmpty() ? 0 : lines.size() - 1;
        // Sorting before hashing removes the row order, which a restore need not preserve.
        lines.sort();
        result[t] =
            QString::number(rows) + QLatin1Char(' ') +
            QString::fromLatin1(
                QCryptographicHash::hash(lines.join('\n').toUtf8(), QCryptographicHash::Sha1).toHex());
    }
    return result;
}
} // namespace

TEST(ZephctlBackup, RoundTripsTheDemoDatabase) {
    QTemporaryDir base;
    const QString dir = base.path() + QStringLiteral("/演示 数据");
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);
    const auto before = contents(dir);
    // Guards the comparisons below: two empty maps would be equal and prove nothing.
    ASSERT_GE(before.size(), 10);

    CtlRun r = zephctl({QStringLiteral("backup"), dir});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("数据备份成功！\n")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/Backup/HVTADataBak")));

    // Two kinds of damage are done, lost rows in one table and changed values in another. The
    // second leaves the row count alone, so only the checksum can show it.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir, QStringLiteral("delete from 设备资料表")}).code, 0);
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir, QStringLiteral("update 单位资料表 set 地址='改过'")}).code,
              0);
    // Shows that contents notices the damage; without this the equality after the restore could
    // hold for the wrong reason.
    ASSERT_NE(contents(dir), before);

    r = zephctl({QStringLiteral("restore"), dir, dir + QStringLiteral("/Backup/HVTADataBak")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("数据恢复成功！\n")));
    EXPECT_EQ(contents(dir), before);
    // Of the restores in this test only this one has succeeded so far, so there is one kept copy.
    EXPECT_EQ(QDir(dir + QStringLiteral("/Backup"))
                  .entryList({QStringLiteral("MainData-before-restore-*.mdb")})
                  .size(),
              1);

    // Refusals: the Part's text on stderr, status 1, the database untouched.
    QFile text(base.path() + QStringLiteral("/备份.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database");
    text.close();
    r = zephctl({QStringLiteral("restore"), dir, text.fileName()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("选择的数据备份文件不合法，不能恢复！\n"));
    r = zephctl({QStringLiteral("restore"), dir, QStringLiteral("没有这个文件")});
    EXPECT_EQ(r.code, 1);
    // Just the beginning is compared, as more text may follow the first line, unlike the other two
    // refusals, which are compared whole.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("原备份数据读取不成功，恢复失败！\n")));
    r = zephctl({QStringLiteral("backup"), base.path() + QStringLiteral("/没有数据库")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QStringLiteral("源数据读取不成功，备份失败！\n"));
    // One comparison covers all the refusals above: none of them changed a table.
    EXPECT_EQ(contents(dir), before);
}
