// The ledger window guards stored entries: an audited entry refuses every typed change at once,
// and the buttons decide on the entries as another workstation may have left them.
#include "RentWindowFixture.h"
#include "accounting/LedgerEntries.h"
#include "accounting/TZulinPGLForm.h"
#include "core/AppContext.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "support/ChoicePrompter.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

const QString kRefused = QStringLiteral("已经审核通过，禁止修改！");

class LedgerGuardTest : public ::testing::Test {
protected:
    test::TestDb db;
    AppContext ctx;
    test::ChoicePrompter prompter;
    const QString table = LedgerTableName(2012);

    LedgerGuardTest() {
        PrepareConnection(ctx.connection());
        Connection& c = db.conn();
        test::AddLesseeTree(c);
        CreateLedgerTable(c, table);
        for (const char* code : {"A-1", "A-2", "A-3"})
            c.execute(
                "insert into " + table +
                    " (日期,设备编码,设备名称,所在单位,单位类型,本期租价,起租日期,停租日期,核算日期,调整天数,"
                    "损赔金额,损赔说明,租金计算,本期天数,本期租金,本期总额,生成时间,调整标志) values "
                    "('2012-04',:c,'挖掘机','甲公司','租赁单位',10,'2012-04-01',null,'2012-04-30',1,5,"
                    "'旧','不含停租日',29,300,305,'2012-05-01 08:00:00',0)",
                {{"c", code}});
        c.execute("insert into 历史月份表 (历史月份) values ('2012-04')");
        test::LogInAdminOverLessees(ctx);
    }
    std::unique_ptr<TZulinPGLForm> open() {
        auto f = std::make_unique<TZulinPGLForm>(ctx, false, WindowRequest{1, {}});
        f->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        return f;
    }
    static int rowOf(TZulinPGLForm& f, const QString& code) {
        Dataset& ds = *f.ADOQuery2;
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.valueAt(r, ds.fieldIndex("设备编码")).toString() == code) return r;
        return -1;
    }
    static void click(TZulinPGLForm& f, const QString& code, int col, Qt::KeyboardModifiers m = {}) {
        const QModelIndex i = f.DBGridEh2->model()->index(rowOf(f, code), col);
        QTest::mouseClick(f.DBGridEh2->viewport(), Qt::LeftButton, m, f.DBGridEh2->visualRect(i).center());
    }
    // Every column of the stored entry, to see that nothing of it changed.
    QString stored(const QString& code) {
        Dataset q(db.conn());
        q.setSql("select * from " + table + " where 设备编码=:c");
        q.setParam("c", code);
        q.open();
        QStringList out;
        for (int i = 0; i < q.fieldCount(); ++i)
            out << q.value(i).toString();
        return out.join('|');
    }
    QWidget* typingTarget(TZulinPGLForm& f) {
        QWidget* w = QApplication::focusWidget();
        return w && f.isAncestorOf(w) ? w : f.DBGridEh2;
    }
};

} // namespace

// Typing into any edit column of an audited entry is refused with the message at the first key,
// dates included (their editor used to drop typed digits without a word), and nothing is stored.
TEST_F(LedgerGuardTest, TypingIntoAnAuditedEntryIsRefusedAtTheFirstKey) {
    db.conn().execute("update " + table + " set 审核日期='会计 2012-05-02' where 设备编码='A-2'");
    const QString before = stored("A-2");
    const struct {
        const char* column;
        const char* typed;
    } cases[] = {{"起租日期", "20120405"}, {"停租日期", "20120420"}, {"核算日期", "20120420"},
                 {"调整天数", "7"},        {"本期租价", "12.5"},     {"损赔金额", "99"},
                 {"损赔说明", "改"},       {"租金计算", "含"}};
    auto f = open();
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    ASSERT_TRUE(f->ToolEdit->isChecked());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        const int col = f->DBGridEh2->columnByField(QString::fromUtf8(c.column));
        ASSERT_GE(col, 0);
        click(*f, "A-2", col);
        prompter.clear();
        const QString typed = QString::fromUtf8(c.typed);
        QTest::keyClick(typingTarget(*f), typed.at(0).unicode() < 0x80 ? char(typed.at(0).unicode()) : 'x');
        EXPECT_EQ(prompter.texts(), QStringList{kRefused}) << "at the first key";
        EXPECT_EQ(f->DBGridEh2->indexWidget(f->DBGridEh2->currentIndex()), nullptr) << "no editor opened";
        for (QChar ch : typed.mid(1))
            if (ch.unicode() < 0x80) QTest::keyClick(typingTarget(*f), char(ch.unicode()));
        QTest::keyClick(typingTarget(*f), Qt::Key_Tab);
        for (const QString& t : prompter.texts())
            EXPECT_EQ(t, kRefused);
        EXPECT_EQ(f->ADOQuery2->state(), Dataset::State::Browse);
    }
    // F2 and a double click are refused the same way
    const int note = f->DBGridEh2->columnByField("损赔说明");
    click(*f, "A-2", note);
    prompter.clear();
    QTest::keyClick(f->DBGridEh2, Qt::Key_F2);
    QTest::mouseDClick(
        f->DBGridEh2->viewport(), Qt::LeftButton, {},
        f->DBGridEh2->visualRect(f->DBGridEh2->model()->index(rowOf(*f, "A-2"), note)).center());
    EXPECT_EQ(prompter.texts(), (QStringList{kRefused, kRefused}));
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_EQ(stored("A-2"), before);

    // An entry that is not audited still takes typed changes.
    click(*f, "A-1", note);
    prompter.clear();
    QTest::keyClick(f->DBGridEh2, 'n');
    QTest::keyClick(typingTarget(*f), Qt::Key_Tab);
    QTest::mouseClick(f->ToolButtonSave, Qt::LeftButton);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join('|').toStdString();
    EXPECT_EQ(db.conn().scalar("select 损赔说明 from " + table + " where 设备编码='A-1'").toString(), "n");
}

// The list shows an entry unaudited; another workstation audits it; "删除" decides on the entry
// as it stands under the lock: nothing is deleted and the user is told why.
TEST_F(LedgerGuardTest, DeleteOfAnEntryAuditedMeanwhileIsRefused) {
    auto f = open();
    click(*f, "A-3", 0);
    Connection other;
    PrepareConnection(other);
    other.sameDatabaseAs(db.conn());
    AuditLedgerEntries(other, table, {3}, "会计", QDate(2012, 5, 2), false);
    prompter.clear();
    QTest::mouseClick(f->ToolDelete, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(), (QStringList{"确认将\"A-3\"删除吗?", "该记录已经审核，不能删除！"}));
    EXPECT_EQ(db.conn().scalar("select count(*) from " + table).toInt(), 3);
    // the list is read again: the entry shows its audit now
    EXPECT_EQ(f->ADOQuery2->valueAt(rowOf(*f, "A-3"), f->ADOQuery2->fieldIndex("审核日期")).toString(),
              "会计 2012-05-02");

    // deleted meanwhile instead: the audit is refused, naming the entry, and nothing changes
    other.execute("Delete From " + table + " Where ID=1");
    click(*f, "A-1", 0);
    prompter.clear();
    QTest::mouseClick(f->ToolButtonSH, Qt::LeftButton);
    ASSERT_EQ(prompter.texts().size(), 2);
    EXPECT_EQ(prompter.texts().at(1), "审核失败：账目(ID 1)不存在，可能已被删除，请刷新后再试");
    EXPECT_EQ(db.conn().scalar("select count(审核日期) from " + table).toInt(), 1);
}
