/*
 * Checks the operation log, which keeps one table per year, named 记录表 plus the year, and lists
 * those years in 历史年份表. The tests write lines through WriteLog, either with a given time and user
 * or through the context, and read them back with lines() and years(). The first line of a year
 * brings its table and its entry in the list. A line that cannot be written is dropped without a
 * message or an exception, so the tests look at what is stored and at the prompter, not at a
 * result.
 */
#include "core/OperationLog.h"
#include "CoreFixture.h"
#include "data/Dataset.h"
#include "data/Startup.h"

#include <QFile>

using namespace zeph;
using zeph::test::CoreFixture;

namespace {

class OperationLogTest : public CoreFixture {
protected:
    // Repeats are kept, so a year entered twice would show up in the comparison.
    QStringList years() {
        Dataset q(db.conn());
        q.setSql(QStringLiteral("select 历史年份 from 历史年份表"));
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.asString(QStringLiteral("历史年份"));
        return out;
    }
    // Every line of a year's table as "time|code|type|person|description|user".
    QStringList lines(const QString& year) {
        // The year becomes part of the table name, so its table must exist; where nothing should
        // have been written, the tests ask tableExists instead.
        Dataset q(db.conn());
        q.setSql(QStringLiteral("select * from 记录表") + year);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) {
            QStringList f;
            // The column names are UTF-8 bytes in a plain char array, hence fromUtf8 and not
            // fromLatin1.
            for (const char* c : {"发生时间", "设备编码", "事件类型", "人员名称", "事件描述", "操作用户"})
                f << q.asString(QString::fromUtf8(c));
            out << f.join(QLatin1Char('|'));
        }
        return out;
    }
    // Takes ISO text without a zone, which Qt reads as local time: "2013-05-17T14:05:09" is stored
    // as "2013-05-17 14:05:09".
    static QDateTime at(const char* text) {
        return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    }
};

TEST_F(OperationLogTest, YearBoundaryCreatesEachYearsTableOnce) {
    const QString user = QStringLiteral("clerk");
    WriteLog(db.conn(), user, at("2013-05-17T14:05:09"), "SB001", "租赁出库", "张三", "从北区仓库->华东建设");
    // The last second of 2013, followed by the first of 2014: the table is chosen by the time
    // passed in, not by the clock.
    WriteLog(db.conn(), user, at("2013-12-31T23:59:59"), "SB001", "正常停租", "", "从华东建设->北区仓库");
    WriteLog(db.conn(), user, at("2014-01-01T00:00:00"), "SB002", "租赁出库", "李四", "从北区仓库->华东建设");
    WriteLog(db.conn(), user, at("2014-01-01T00:00:00"), "SB002", "租赁出库", "李四", "从北区仓库->华东建设");

    EXPECT_EQ(
        lines(QStringLiteral("2013")),
        (QStringList{QStringLiteral("2013-05-17 14:05:09|SB001|租赁出库|张三|从北区仓库->华东建设|clerk"),
                     QStringLiteral("2013-12-31 23:59:59|SB001|正常停租||从华东建设->北区仓库|clerk")}));
    // Two lines of the same second both stay: the table has no key. The second year's index
    // did not collide with the first's.
    EXPECT_EQ(lines(QStringLiteral("2014")).size(), 2);
    // Four lines but two entries: a year is listed with its first line only.
    EXPECT_EQ(years(), (QStringList{QStringLiteral("2013"), QStringLiteral("2014")}));
}

TEST_F(OperationLogTest, QuotesAndHostileTextsAreStoredAsPassed) {
    const QString code = QStringLiteral("A'); drop table 设备资料表; --");
    const QString person = QStringLiteral("O'Brien \"老王\"");
    const QString descr = QStringLiteral("从'甲'仓->乙%_\\ ");
    WriteLog(db.conn(), QStringLiteral("us'er"), at("2015-03-01T08:00:00"), code,
             QStringLiteral(" 设备转库 "), person, descr);
    // Blanks around the type and at the end of the description are kept too; nothing is trimmed on
    // the way in.
    EXPECT_EQ(lines(QStringLiteral("2015")),
              QStringList{QStringLiteral("2015-03-01 08:00:00|") + code + QStringLiteral("| 设备转库 |") +
                          person + QLatin1Char('|') + descr + QStringLiteral("|us'er")});
    EXPECT_TRUE(db.conn().tableExists(QStringLiteral("设备资料表")));
}

TEST_F(OperationLogTest, BlankCodeTypeOrDescriptionWritesNothing) {
    const QDateTime t = at("2016-06-01T10:00:00");
    // Each of the three calls leaves one required field blank: the code, then the type, then the
    // description. An empty person is no reason to drop a line, as the 2013 lines above show.
    WriteLog(db.conn(), QStringLiteral("u"), t, QString(), QStringLiteral("租赁出库"), QString(),
             QStringLiteral("从a->b"));
    WriteLog(db.conn(), QStringLiteral("u"), t, QStringLiteral("SB1"), QStringLiteral("  "), QString(),
             QStringLiteral("从a->b"));
    WriteLog(db.conn(), QStringLiteral("u"), t, QStringLiteral("SB1"), QStringLiteral("租赁出库"),
             QStringLiteral("张三"), QStringLiteral(" \t"));
    // Not even the year's table or its list entry is left behind by a dropped line.
    EXPECT_FALSE(db.conn().tableExists(QStringLiteral("记录表2016")));
    EXPECT_TRUE(years().isEmpty());
}

TEST_F(OperationLogTest, FailingInsertOnExistingTableLosesOnlyThatLine) {
    const QDateTime t = at("2017-02-02T09:30:00");
    WriteLog(db.conn(), QStringLiteral("u"), t, QStringLiteral("SB1"), QStringLiteral("租赁出库"), QString(),
             QStringLiteral("从a->b"));
    // A description longer than its column: the insert fails, the table exists, nothing shows.
    WriteLog(db.conn(), QStringLiteral("u"), t, QStringLiteral("SB1"), QStringLiteral("租赁出库"), QString(),
             QString(201, QChar(0x4E00)));
    WriteLog(db.conn(), QStringLiteral("u"), t, QStringLiteral("SB2"), QStringLiteral("正常停租"), QString(),
             QStringLiteral("从b->a"));
    // The lines before and after the failed one are both there, so the failure neither undoes
    // earlier work nor stops later writes.
    EXPECT_EQ(lines(QStringLiteral("2017")).size(), 2);
    EXPECT_EQ(years(), QStringList{QStringLiteral("2017")});
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(OperationLogTest, ContextWritesNowWithCurrentUser) {
    ctx.CurrentUser = QStringLiteral("管理员");
    // This test writes through the connection in ctx and reads back through the fixture's own.
    PrepareConnection(ctx.connection());
    WriteLog(ctx, QStringLiteral("SB9"), QStringLiteral("购置入库"), QString(),
             QStringLiteral("从供货单位->北区仓库"));
    const QString year = QDate::currentDate().toString(QStringLiteral("yyyy"));
    const QStringList got = lines(year);
    ASSERT_EQ(got.size(), 1);
    // Only the end is compared, since the time in front is the moment of writing. The two bars in
    // a row are the empty person.
    EXPECT_TRUE(got[0].endsWith(QStringLiteral("|SB9|购置入库||从供货单位->北区仓库|管理员")));
    EXPECT_EQ(years(), QStringList{year});
}

TEST_F(OperationLogTest, NoDatabaseNeverThrows) {
    QFile::remove(db.dbPath());
    Connection gone;
    gone.setConnectionString(Connection::makeConnectionString(db.dbPath(), QStringLiteral("x")));
    // Callers can log without a try block of their own: with no database file behind the
    // connection, the line is simply lost.
    EXPECT_NO_THROW(WriteLog(gone, QStringLiteral("u"), QDateTime::currentDateTime(), QStringLiteral("SB1"),
                             QStringLiteral("租赁出库"), QString(), QStringLiteral("从a->b")));
    EXPECT_TRUE(prompter.texts().isEmpty());
}

} // namespace
