// Labels of the demo data printed to PDF by zephctl, on every layout, read back with a QR
// decoder: each place holds the code of its row, in order, after the places skipped.
#include "stocktake/LabelDecode.h"
#include "support/CtlFolderTest.h"

namespace zeph::test {
namespace {

// Runs the command-line tool against a fresh demo database and compares the PDF it writes with the
// register. The expected codes come from the database or from the arguments given, and
// DecodeLabelPlaces supplies what the printed places hold, so order, position and skipped places
// are checked in one list comparison. Requests that must be refused are checked by exit code and
// message.
class LabelsPdfTest : public CtlFolderTest {
protected:
    // A failed assertion here makes the test framework skip the test body, so no test runs on a
    // half-made database.
    void SetUp() override {
        CtlFolderTest::SetUp();
        ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);
    }
};

TEST_F(LabelsPdfTest, EveryLabelDecodesToItsRowsCodeOnEveryLayout) {
    // 发电设备 and its two sub-categories: 55 rows of the demo data, by code.
    const QStringList codes =
        sql(QStringLiteral("select 设备资料表.设备编码 from 设备资料表 inner join 设备分类表 on "
                           "设备资料表.分类编号=设备分类表.类别号 where 设备分类表.分类串 like '%-2-%' "
                           "order by 设备资料表.设备编码"))
            .split(u'|');
    // More than 24 codes means that even the 3x8 layout needs a second sheet.
    ASSERT_GT(codes.size(), 24);
    // Pages follow from the places skipped plus the 55 labels. 3x8 from 5: 4 + 55 = 59 places, 3
    // sheets of 24. 2x7 from 14: 13 + 55 = 68 places, 5 sheets of 14. 60x40 holds one label a
    // page, so there are as many pages as codes.
    const struct {
        const char* layout;
        int start;
        int pages;
    } cases[] = {{"3x8", 5, 3}, {"2x7", 14, 5}, {"60x40", 1, int(codes.size())}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.layout);
        const LabelLayout& layout = *LabelLayoutOf(QString::fromLatin1(k.layout));
        const QString pdf = tmp.path() + QStringLiteral("/labels-%1.pdf").arg(QString::fromLatin1(k.layout));
        const CtlRun r =
            zephctl({QStringLiteral("labels"), dir, QStringLiteral("--category"), QStringLiteral("2"),
                     QStringLiteral("--layout"), QString::fromLatin1(k.layout), QStringLiteral("--start"),
                     QString::number(k.start), QStringLiteral("--out"), pdf});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("%1\t%2个标签\t%3页\n").arg(pdf).arg(codes.size()).arg(k.pages));
        const QStringList places =
            DecodeLabelPlaces(pdf, layout, tmp.path() + u'/' + QString::fromLatin1(k.layout));
        ASSERT_EQ(places.size(), k.pages * layout.perPage());
        QStringList expected(k.start - 1); // the used places of a partly used sheet stay empty
        expected += codes;
        // Places after the last label must decode to nothing: 13 of the 72 on 3x8, 2 of the 70 on
        // 2x7, none on 60x40.
        while (expected.size() < places.size())
            expected << QString();
        EXPECT_EQ(places, expected);
    }
}

TEST_F(LabelsPdfTest, CodesAsTypedAndWhatIsRefused) {
    // A code of Chinese characters, lower-case letters and a space reads back as it was stored.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir,
                       QStringLiteral("insert into 设备资料表 (设备编码,设备名称,规格型号) values ('发电机 "
                                      "a-01','发电机','100kW')")})
                  .code,
              0);
    const QString pdf = tmp.path() + QStringLiteral("/one.pdf");
    CtlRun r =
        zephctl({QStringLiteral("labels"), dir, QStringLiteral("发电机 a-01"), QStringLiteral("FD-0001"),
                 QStringLiteral("--layout"), QStringLiteral("60x40"), QStringLiteral("--out"), pdf});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // With one label a page the places are the pages, so the equality also proves the order of the
    // arguments and that no extra page was printed.
    EXPECT_EQ(
        DecodeLabelPlaces(pdf, *LabelLayoutOf(QStringLiteral("60x40")), tmp.path() + QStringLiteral("/one")),
        (QStringList{QStringLiteral("发电机 a-01"), QStringLiteral("FD-0001")}));

    // Start 25 is one past the last place of a 3x8 sheet, the nearest value that must fail.
    const struct {
        QStringList args;
        const char* error;
    } refusals[] = {
        {{"NO-SUCH", "--layout", "3x8", "--out", "x.pdf"}, "设备编码“NO-SUCH”不存在！"},
        {{"--category", "9999", "--layout", "3x8", "--out", "x.pdf"}, "设备分类“9999”不存在！"},
        {{"FD-0001", "--layout", "4x10", "--out", "x.pdf"}, "标签版式不正确：\"4x10\""},
        {{"FD-0001", "--layout", "3x8", "--start", "25", "--out", "x.pdf"}, "起始标签须在1到24之间：\"25\""},
        {{"FD-0001", "FD-0001", "--layout", "3x8", "--out", "x.pdf"}, "设备编码\"FD-0001\"重复！"},
        {{"FD-0001", "--layout", "3x8", "--out", "x.pdf", "--user", "小王"},
         "用户\"小王\"没有设备维护的权限！"},
    };
    for (const auto& k : refusals) {
        r = zephctl(QStringList{QStringLiteral("labels"), dir} + k.args);
        EXPECT_EQ(r.code, 1) << k.error;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(k.error))) << r.err.toStdString();
    }
    // The path is relative, so this looks in the test's own working directory.
    EXPECT_FALSE(QFile::exists(QStringLiteral("x.pdf")));
}

} // namespace
} // namespace zeph::test
