// The support log: errors and warnings with their time, no quoted values (passwords, names, row
// data), three files of at most 1 MB.
#include "core/SupportLog.h"
#include "gridtools/Messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;

namespace {
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(SupportLog, WritesWarningsWithoutQuotedValuesAndRotatesAtTheLimit) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("state/zeph/zeph.log"));
    InstallSupportLog(path);
    ScriptedPrompter prompter;

    qWarning("QSqlDatabase: cannot open '%s'", "secret-pass-1");
    qCritical("%s", qUtf8Printable(QStringLiteral("设备“柴油发电机X9”的金额超出范围")));
    qInfo("an information message stays out");
    ShowWarning(QStringLiteral("用户\"小王\"的密码'xw123'不正确！"));
    const QString log = readAll(path);
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << log.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" 警告 QSqlDatabase: cannot open …"))) << log.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" 错误 设备…的金额超出范围"))) << log.toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" 警告 用户…的密码…不正确！"))) << log.toStdString();
    for (const char* secret : {"secret-pass-1", "柴油发电机X9", "小王", "xw123", "information"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(secret))) << secret;
    EXPECT_EQ(QDateTime::fromString(lines[0].left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(),
              true);
    // A line break in a message cannot forge a line of its own.
    qWarning("one\n2026-01-01 00:00:00 错误 forged");
    EXPECT_EQ(readAll(path).count(u'\n'), 4);

    // 3 MB of warnings: three files kept, none above the limit, the newest line last.
    const QString filler(200, QLatin1Char('x'));
    for (int i = 0; i < 3 * 1024 * 1024 / 200; ++i)
        WriteSupportLog(QtWarningMsg, filler + QString::number(i));
    WriteSupportLog(QtWarningMsg, QStringLiteral("the last one"));
    for (const QString& name : {path, path + QStringLiteral(".1"), path + QStringLiteral(".2")}) {
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
        EXPECT_LE(QFileInfo(name).size(), kSupportLogLimit) << name.toStdString();
        // a kept file was turned over only when the next line would not fit
        if (name != path) EXPECT_GT(QFileInfo(name).size(), kSupportLogLimit - 1024) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    const QString shown = ReadSupportLog(4096);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("警告 the last one\n")));
    EXPECT_LE(shown.toUtf8().size(), 4096);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("20"))) << "starts at a whole line";
    qInstallMessageHandler(nullptr);
    SetWarningLog(nullptr);
}
