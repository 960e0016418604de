// zephctl's command line as administrators and scripts rely on it: help where it is asked for,
// every command listed, exit status 0 success, 1 refused, 2 wrong usage with the culprit named,
// and CSV output that spreadsheet programs read back as written.
#include "support/TestDb.h"
#include "support/Zephctl.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

namespace {
const char* const kCommands[] = {"create", "sql",    "seed",    "shortcodes", "upgrade", "export",
                                 "move",   "backup", "restore", "renew",      "ledger",
                                 "labels", "audit",  "reserve", "available"};
}

TEST(ZephctlCommandLine, HelpVersionAndExitStatuses) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);

    // Help asked for goes to stdout with status 0; nothing given is wrong usage, on stderr.
    const CtlRun help = zephctl({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    const CtlRun none = zephctl({});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.out.isEmpty());
    for (const char* name : kCommands) {
        const QString c = QString::fromUtf8(name);
        EXPECT_TRUE(help.out.contains(QStringLiteral("\n  ") + c + u' ')) << name;
        EXPECT_TRUE(none.err.contains(QStringLiteral("\n  ") + c + u' ')) << name;
        // `help CMD` and `CMD --help` say the same, with the command's usage line
        const CtlRun a = zephctl({QStringLiteral("help"), c});
        const CtlRun b = zephctl({c, QStringLiteral("--help")});
        EXPECT_EQ(a.code, 0) << name;
        EXPECT_EQ(b.code, 0) << name;
        EXPECT_EQ(a.out, b.out) << name;
        EXPECT_TRUE(a.out.startsWith(QStringLiteral("用法：zephctl ") + c + QStringLiteral(" [DIR]")))
            << name;
    }
    EXPECT_TRUE(
        zephctl({QStringLiteral("help"), QStringLiteral("move")}).out.contains(QStringLiteral("--kind K")));
    const CtlRun version = zephctl({QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, QStringLiteral("zephctl " ZEPH_VERSION "\n"));

    struct Case {
        QStringList args;
        int code;
        QString named; // what stderr must name
    };
    const QString stmt = QStringLiteral("select 1");
    const Case cases[] = {
        {{QStringLiteral("frobnicate"), dir}, 2, QStringLiteral("frobnicate")},
        {{QStringLiteral("--frobnicate")}, 2, QStringLiteral("--frobnicate")},
        {{QStringLiteral("help"), QStringLiteral("frobnicate")}, 2, QStringLiteral("frobnicate")},
        {{QStringLiteral("sql"), dir, stmt, QStringLiteral("--bogus")}, 2, QStringLiteral("--bogus")},
        {{QStringLiteral("sql"), dir, stmt, QStringLiteral("--csv=yes")}, 2, QStringLiteral("--csv")},
        {{QStringLiteral("sql"), dir}, 2, QStringLiteral("缺少参数")},
        {{QStringLiteral("sql"), dir, stmt, stmt}, 2, QStringLiteral("参数太多")},
        {{QStringLiteral("create"), dir, QStringLiteral("--demo"), QStringLiteral("--demo")},
         2,
         QStringLiteral("--demo")},
        {{QStringLiteral("move"), dir, QStringLiteral("--to"), QStringLiteral("X"), QStringLiteral("A1")},
         2,
         QStringLiteral("--kind")},
        {{QStringLiteral("move"), dir, QStringLiteral("A1"), QStringLiteral("--kind")},
         2,
         QStringLiteral("--kind")},
        {{QStringLiteral("seed"), dir}, 2, QStringLiteral("--equipment")},
        {{QStringLiteral("seed"), dir, QStringLiteral("--equipment"), QStringLiteral("many")},
         2,
         QStringLiteral("many")},
        {{QStringLiteral("renew"), dir, QStringLiteral("--date"), QStringLiteral("2024-01-31"),
          QStringLiteral("--unit"), QStringLiteral("A"), QStringLiteral("--category"), QStringLiteral("1")},
         2,
         QStringLiteral("--category")},
        {{QStringLiteral("ledger"), dir, QStringLiteral("approve"), QStringLiteral("--year"),
          QStringLiteral("2024"), QStringLiteral("1")},
         2,
         QStringLiteral("approve")},
        // well formed but refused: status 1
        {{QStringLiteral("sql"), dir, QStringLiteral("select * from 没有这张表")},
         1,
         QStringLiteral("没有这张表")},
        {{QStringLiteral("move"), dir, QStringLiteral("--kind"), QStringLiteral("9"), QStringLiteral("--to"),
          QStringLiteral("X"), QStringLiteral("A1")},
         1,
         QStringLiteral("9")},
        // an option's value may look like an option; --opt=value is the same as --opt value
        {{QStringLiteral("sql"), dir, QStringLiteral("--"), QStringLiteral("-1")}, 1, {}},
    };
    for (const Case& c : cases) {
        const CtlRun r = zephctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.named)) << c.args.join(u' ').toStdString() << "\n"
                                             << r.err.toStdString();
        if (c.code == 2) EXPECT_TRUE(r.out.isEmpty()) << c.args.join(u' ').toStdString();
    }
    const CtlRun ok = zephctl({QStringLiteral("sql"), QStringLiteral("--csv"), dir,
                               QStringLiteral("select count(*) as n from 用户权限表")});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, QStringLiteral("n\r\n2\r\n"));
}

// RFC 4180: a field with a comma, a double quote or a line break is quoted and its quotes doubled;
// a tab needs nothing; every record ends in CRLF; a null is an empty field.
TEST(ZephctlCommandLine, SqlCsvQuotesCommasQuotesAndLineBreaks) {
    test::TestDb db;
    const struct {
        const char* code;
        const char* stored;
        const char* written;
    } cases[] = {
        {"A1", "plain", "plain"},
        {"A2", "含\t制表", "含\t制表"},
        {"A3", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"A4", "a,b", "\"a,b\""},
        {"A5", "two\nlines", "\"two\nlines\""},
        {"A6", "cr\r\nlf", "\"cr\r\nlf\""},
        {"A7", "", ""},
        {"A8", " lead and trail ", " lead and trail "},
    };
    QString expected = QStringLiteral("设备编码,\"损赔,说明\",购置价格,空\r\n");
    for (const auto& c : cases) {
        db.conn().execute(
            QStringLiteral("insert into 设备资料表 (设备编码,损赔说明,购置价格) values (:c,:s,1234.5)"),
            {{QStringLiteral("c"), QString::fromUtf8(c.code)},
             {QStringLiteral("s"), QString::fromUtf8(c.stored)}});
        expected +=
            QString::fromUtf8(c.code) + u',' + QString::fromUtf8(c.written) + QStringLiteral(",1234.5,\r\n");
    }
    db.conn().close();
    const CtlRun r =
        zephctl({QStringLiteral("sql"), db.dir(),
                 QStringLiteral("select 设备编码, 损赔说明 as \"损赔,说明\", 购置价格, null as 空 "
                                "from 设备资料表 order by 设备编码"),
                 QStringLiteral("--csv")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, expected);
}
