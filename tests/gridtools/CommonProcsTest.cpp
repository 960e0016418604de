#include "gridtools/CommonProcs.h"

#include "data/AppDir.h"
#include "data/DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;

TEST(CommonProcs, MakeNameShortCode) {
    struct Case {
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {"新单位简称", "XDWJC"},
        {"新用户", "XYH"},
        {"ab1设备", "AB1SB"},
        {"Ⅻ号℃", "12HD"},
        {"∮Ⅰ Ⅸ Ⅹ Ⅺ", "F1 9 10 11"}, // every mapped symbol, blanks kept
        {"啊座", "AZ"},             // first and last level-1 characters
        {"亍丌兀", ""},             // level-2 characters only
        {"、。①", ""},              // other symbols of zones 1 to 9
        {"x-y_Z 9", "X-Y_Z 9"},     // ASCII kept, letters upper-cased
        {"", ""},
        // Characters outside GB2312 give nothing: GBK extensions (second byte below 0xA0, which
        // the byte rule used to split into half characters) and characters code page 936 lacks.
        {"碁", ""},
        {"丂", ""},
        {"a碁b丂c", "ABC"},
        {"设碁备", "SB"},
        {"丂1号", "1H"},
        {"设备\xF0\x9F\x98\x80", "SB"},
        {"€泵", "B"},
    };
    for (const auto& c : cases) {
        const QString code = MakeNameShortCode(QString::fromUtf8(c.name));
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.name;
        // Always plain text that survives a round trip through code page 936.
        for (QChar ch : code)
            EXPECT_LT(ch.unicode(), 0x80) << c.name;
    }
}

TEST(CommonProcs, MakeTempFileName) {
    QTemporaryDir dir;
    setAppDir(dir.path());
    const QString folder = appDir() + "tempfile/";
    ASSERT_FALSE(QFileInfo::exists(folder));

    const QDateTime before = QDateTime::currentDateTime();
    const QString name = MakeTempFileName("DD");
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "the folder is created";
    ASSERT_TRUE(name.startsWith(folder + "DD"));
    const QString stamp = name.mid(folder.size() + 2);
    EXPECT_TRUE(
        stamp.startsWith(QString::number(before.date().year()) + QString::number(before.date().month())))
        << qPrintable(stamp);
    EXPECT_FALSE(stamp.contains('.')) << "no extension";

    // A file of the name handed out is deleted first: lay files on the names of the coming half
    // second, then ask for one.
    auto nameAt = [&](const QDateTime& t) {
        QString n = folder + "DD";
        for (int part : {t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                         t.time().minute(), t.time().second(), t.time().msec()})
            n += QString::number(part);
        return n;
    };
    const QDateTime start = QDateTime::currentDateTime();
    QStringList laid;
    for (int ms = 0; ms < 500; ++ms) {
        QFile f(nameAt(start.addMSecs(ms)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        laid << f.fileName();
    }
    const QString fresh = MakeTempFileName("DD");
    if (laid.contains(fresh)) {
        EXPECT_FALSE(QFileInfo::exists(fresh)) << "an old file of that name is deleted";
    }
    setAppDir(QString());
}

TEST(CommonProcs, StrToDateYmd) {
    struct Case {
        const char* text;
        QDateTime expected; // invalid: the routine must throw
    };
    const Case cases[] = {
        {"2012-05-17", QDateTime(QDate(2012, 5, 17), QTime(0, 0))},
        {" 2012-05-17 ", QDateTime(QDate(2012, 5, 17), QTime(0, 0))},
        {"2012-05-17 13:04:05", QDateTime(QDate(2012, 5, 17), QTime(13, 4, 5))},
        {"2012-02-29", QDateTime(QDate(2012, 2, 29), QTime(0, 0))},
        {"2012-13-01", {}},
        {"2011-02-29", {}},
        {"2012-05-32", {}},
        {"2012/05/17", {}},
        {"17-05-2012x", {}},
        {"2012-05-17 25:00:00", {}},
        // Every part with its leading zeros, as "yyyy-mm-dd [HH:mm:ss]" says.
        {"12-05-17", {}},
        {"0012-05-17", QDateTime(QDate(12, 5, 17), QTime(0, 0))},
        {"2012-5-7", {}},
        {"2012-05-7", {}},
        {"2012-05-17 8:00:00", {}},
        {"2012-05-17 08:00", {}},
        {"2012-05-17T08:00:00", {}},
        {"2012-05-17  08:00:00", {}},
        {"２０１２-05-17", {}}, // full-width digits
        {"20120-05-17", {}},
        {"", {}},
        {"abc", {}},
    };
    for (const auto& c : cases) {
        if (c.expected.isValid()) {
            EXPECT_EQ(StrToDateYmd(QString::fromUtf8(c.text)), c.expected) << c.text;
        } else {
            EXPECT_THROW(StrToDateYmd(QString::fromUtf8(c.text)), DbError) << c.text;
        }
    }
}

TEST(CommonProcs, GetVersionString) {
    const QString exe = QCoreApplication::applicationFilePath();
    struct Case {
        QString path;
        const char* item;
        QString expected;
    };
    const Case cases[] = {
        {exe, "FileVersion", QStringLiteral(ZEPH_VERSION)},
        {exe, "ProductVersion", QStringLiteral(ZEPH_VERSION)},
        {exe, "CompanyName", QString()},
        {exe, "", QString()},
        {QDir::tempPath() + "/no-such-file-for-version.exe", "FileVersion", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetVersionString(c.path, c.item), c.expected) << c.item;
    EXPECT_FALSE(QString(ZEPH_VERSION).isEmpty());
}
