// zephctl audit: codes from stdin as a scanner wrote them, the three lists on stdout, --save as a
// stock-take of the window, two runs at once, and the 设备盘点 right.
#include "support/CtlFolderTest.h"

#include "admin/UserRights.h"
#include "core/Rights.h"

#include <QProcess>

namespace zeph::test {
namespace {

// Fixture for tests that run the built command as a separate process against a freshly created
// demo folder. SetUp reads the codes and the count the tests rely on from that folder's own
// tables, so expectations are computed from the data instead of written in. The tests then check
// the exit status, the text output and the rows left in the stock-take tables.
class AuditCommandTest : public CtlFolderTest {
protected:
    void SetUp() override {
        CtlFolderTest::SetUp();
        ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);
        // 北区仓库's first two pieces, as the demo data placed them
        const QStringList here =
            sql(QStringLiteral(
                    "select top 2 设备编码 from 设备资料表 where 所在单位='北区仓库' order by 设备编码"))
                .split(u'|');
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // missing codes. sql() joins rows with '|', hence the split above.
        ASSERT_EQ(here.size(), 2);
        first = here[0];
        second = here[1];
        elsewhere = sql(QStringLiteral(
            "select top 1 设备编码 from 设备资料表 where 所在单位='宏达建筑' order by 设备编码"));
        // The number of pieces registered to the unit. Each test derives its missing and total
        // counts from it.
        expected = count(QStringLiteral("select count(*) from 设备资料表 where 所在单位='北区仓库'"));
    }
    // Returns without waiting, so a test can have two runs going. The caller owns the process.
    // Closing the write channel gives the child its end of input once the codes are written;
    // without it, a reader of stdin would wait for more.
    QProcess* start(const QStringList& args, const QByteArray& input) {
        auto* p = new QProcess;
        p->start(QStringLiteral(ZEPHCTL_PATH), QStringList{QStringLiteral("audit"), dir} + args);
        p->write(input);
        p->closeWriteChannel();
        return p;
    }
    // Runs one audit to its end, waiting up to two minutes, and returns exit code, stdout and
    // stderr, both decoded as UTF-8.
    CtlRun audit(const QStringList& args, const QByteArray& input) {
        std::unique_ptr<QProcess> p(start(args, input));
        p->waitForFinished(120000);
        return {p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
                QString::fromUtf8(p->readAllStandardError())};
    }
    // Two codes of the audited unit in code order, and one registered to a different unit.
    QString first, second, elsewhere;
    int expected = 0;
};

TEST_F(AuditCommandTest, ListsFromScannedLinesAndSaved) {
    // Seven non-blank lines and one blank one. They cover a leading space with CRLF, lower case
    // with a trailing tab, a repeat of the first code, another unit's code, an unknown code, one
    // of 60 characters, and one with two bytes that are not UTF-8.
    const QByteArray input = " " + first.toUtf8() + "\r\n" + second.toLower().toUtf8() + "\t\n" +
                             first.toUtf8() + "\n" + elsewhere.toUtf8() + "\n\n" + "ZZ-404\n" +
                             QByteArray(60, 'L') + "\n" + "AB\xff\xfe\n";
    CtlRun r = audit({QStringLiteral("--unit"), QStringLiteral("北区仓库"), QStringLiteral("--save")}, input);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("盘点单位：北区仓库"))) << lines[0].toStdString();
    // Three scanned lines match the unit, but the repeated code counts once.
    EXPECT_EQ(lines[1], QStringLiteral("【在册】2"));
    EXPECT_TRUE(lines[2].startsWith(first + u'\t'));
    EXPECT_TRUE(lines[3].startsWith(second + u'\t')) << "the code as the register spells it";
    EXPECT_TRUE(lines.contains(QStringLiteral("【缺失】%1").arg(expected - 2)));
    const qsizetype others = lines.indexOf(QStringLiteral("【在其他单位或未登记】4"));
    // indexOf gives -1 when the heading is absent, which would make the offsets below point at the
    // wrong lines.
    ASSERT_GT(others, 0) << r.out.toStdString();
    EXPECT_TRUE(lines[others + 1].startsWith(elsewhere + QStringLiteral("\t在其他单位\t宏达建筑\t")));
    EXPECT_EQ(lines[others + 2], QStringLiteral("ZZ-404\t未登记\t\t\t"));
    // The 60 characters are cut to 50 and the line carries a note saying so.
    EXPECT_EQ(lines[others + 3], QString(50, u'L') + QStringLiteral("\t未登记\t\t\t编码超过50个字符"));
    // Each invalid byte becomes one replacement character, so the code stays listed instead of
    // being dropped.
    EXPECT_EQ(lines[others + 4], QStringLiteral("AB\uFFFD\uFFFD\t未登记\t\t\t编码不是有效的UTF-8文本"));
    EXPECT_EQ(lines.last(), QStringLiteral("盘点已保存（编号1）"));

    // saved as the window saves: a head row and one row per scanned or missing code
    EXPECT_EQ(sql(QStringLiteral("select 单位简称,操作用户,盘点状态 from 设备盘点表")),
              QStringLiteral("北区仓库\tADMIN\t进行中"));
    // Two found, four elsewhere or unregistered, and the rest missing: with 10 registered pieces
    // that is 2 + 4 + 8 = 14 rows.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点明细表 where 盘点编号=1")),
              2 + 4 + (expected - 2));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点明细表 where 盘点结果='缺失'")),
              expected - 2);

    // without --save nothing is stored
    r = audit({QStringLiteral("--unit"), QStringLiteral("北区仓库")}, first.toUtf8());
    ASSERT_EQ(r.code, 0);
    // The one head row is from the saved run above.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点表")), 1);
}

TEST_F(AuditCommandTest, TwoRunsAtOnceEachSaveTheirOwn) {
    QByteArray many;
    const QStringList codes =
        sql(QStringLiteral("select 设备编码 from 设备资料表 where 所在单位='北区仓库'")).split(u'|');
    for (const QString& c : codes)
        many += c.toUtf8() + '\n';
    // Both processes are started before either is waited for. The unique_ptr also ends a child
    // still running if an assertion leaves the test early.
    std::unique_ptr<QProcess> a(
        start({QStringLiteral("--unit"), QStringLiteral("北区仓库"), QStringLiteral("--save")}, many));
    std::unique_ptr<QProcess> b(
        start({QStringLiteral("--unit"), QStringLiteral("北区仓库"), QStringLiteral("--save"),
               QStringLiteral("--user"), QStringLiteral("ADMIN")},
              first.toUtf8() + '\n'));
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardError().toStdString();
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardError().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点表")), 2);
    // each stock-take has every expected code once: scanned or missing
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点明细表")), 2 * expected);
    // The first run scans every code and the second just one. With 10 pieces that is 10 + 1 = 11
    // found, and the second run's 9 missing bring the total to 20.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点明细表 where 盘点结果='在册'")),
              expected + 1);
}

TEST_F(AuditCommandTest, RefusalsAndTheRight) {
    // Positions count from 1, so a string of 17 ends just before this right.
    EXPECT_EQ(RightPosition(MenuItem::StockTake), 18);
    // an old rights string of 17 positions reads the new one as "no"; ADMIN of a new file has it
    EXPECT_FALSE(ApplyRights(QString(17, u'1')).allowed(MenuItem::StockTake));
    EXPECT_TRUE(ApplyRights(QString(18, u'1')).allowed(MenuItem::StockTake));
    EXPECT_EQ(sql(QStringLiteral("select 权限字串 from 用户权限表 where 用户名称='ADMIN'")),
              QString(kRightCount, u'1'));
    // Takes the right away from ADMIN by storing a string that stops short of its position.
    ASSERT_EQ(
        zephctl({QStringLiteral("sql"), dir,
                 QStringLiteral("update 用户权限表 set 权限字串='11111111111111111' where 用户名称='ADMIN'")})
            .code,
        0);

    // The first case passes no --user and is refused as ADMIN, the default user. An unknown user
    // gets a different message from one who lacks the right.
    const struct {
        QStringList args;
        const char* error;
    } refusals[] = {
        {{"--unit", "北区仓库"}, "用户\"ADMIN\"没有设备盘点的权限！"},
        {{"--unit", "北区仓库", "--user", "小王"}, "用户\"小王\"没有设备盘点的权限！"},
        {{"--unit", "北区仓库", "--user", "nobody"}, "用户\"nobody\"不存在！"},
    };
    for (const auto& k : refusals) {
        const CtlRun r = audit(k.args, first.toUtf8());
        EXPECT_EQ(r.code, 1) << k.error;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(k.error))) << r.err.toStdString();
    }
    // No unit is wrong usage: status 2.
    const CtlRun noUnit = audit({QStringLiteral("--save")}, first.toUtf8());
    // ADMIN still lacks the right here, so status 2 instead of 1 shows that the arguments are
    // checked before the rights.
    EXPECT_EQ(noUnit.code, 2);
    EXPECT_TRUE(noUnit.err.contains(QStringLiteral("用法：zephctl audit"))) << noUnit.err.toStdString();
    // Gives the right back, so that the next refusal can come from the unknown unit and not from
    // the rights check.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir,
                       QStringLiteral(
                           "update 用户权限表 set 权限字串='111111111111111111' where 用户名称='ADMIN'")})
                  .code,
              0);
    const CtlRun r = audit({QStringLiteral("--unit"), QStringLiteral("没有这个单位")}, first.toUtf8());
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("单位“没有这个单位”不存在！"))) << r.err.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备盘点表")), 0);
}

} // namespace
} // namespace zeph::test
