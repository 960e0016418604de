// Two workstations on one file: a movement or a split decides on the rows as it reads them under
// the write lock, never on the rows a list showed before.
#include "MovementFixture.h"
#include "support/ZephctlTogether.h"

#include "movements/TOneToTwoForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>

using namespace zeph;

namespace {

class MoveConcurrencyTest : public test::MovementFixture {
protected:
    void SetUp() override {
        db.conn().execute(QStringLiteral(
            "insert into 用户权限表 (用户名称,权限字串,内部仓库代码,租赁单位代码,"
            "维修单位代码,报废账目代码) values ('ADMIN','11111111111111111','1','1','1','1')"));
    }
    // Another workstation's connection on the same file.
    std::unique_ptr<Connection> other() {
        auto c = std::make_unique<Connection>();
        c->sameDatabaseAs(db.conn());
        return c;
    }
    std::vector<test::CtlRun> runTogether(const std::vector<QStringList>& commands) {
        return test::zephctlTogether(db.conn(), db.dbPath(), commands);
    }
};

} // namespace

// The list read E1 with its start date; a renewal elsewhere then billed March and started the
// next period. The stop bills from the start date it reads under the lock, so no day is billed twice.
TEST_F(MoveConcurrencyTest, AStopBillsFromTheStartDateReadUnderTheLock) {
    addEquipment(QStringLiteral("E1"), QStringLiteral("西城路桥"), QStringLiteral("2024-03-01"),
                 QStringLiteral("10"), QStringLiteral("12"));
    const MoveRequest mine =
        request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")}, QStringLiteral("2024-04-10"));
    ASSERT_EQ(mine.rows.front().startDate, QStringLiteral("2024-03-01"));
    other()->execute(
        QStringLiteral("update 设备资料表 set 起租日期='2024-04-01',本期租价=15 where 设备编码='E1'"));

    const MoveResult r = ExecuteMove(db.conn(), mine);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(text(QStringLiteral("select 起租日期 from 租金表2024")), QStringLiteral("2024-04-01"));
    EXPECT_EQ(text(QStringLiteral("select 本期天数 from 租金表2024")), QStringLiteral("9"));
    EXPECT_EQ(text(QStringLiteral("select 本期租价 from 租金表2024")), QStringLiteral("15"));
    EXPECT_EQ(text(QStringLiteral("select 本期总额 from 租金表2024")), QStringLiteral("135"));

    // A rent-out whose row went to a lessee meanwhile is refused at that row: no second start date.
    addEquipment(QStringLiteral("W1"), QStringLiteral("北区仓库"));
    addEquipment(QStringLiteral("W2"), QStringLiteral("北区仓库"));
    const MoveRequest out =
        request(0, QStringLiteral("华东建设"), {QStringLiteral("W1"), QStringLiteral("W2")},
                QStringLiteral("2024-05-01"));
    other()->execute(QStringLiteral("update 设备资料表 set 所在单位='西城路桥',起租日期='2024-04-20',"
                                    "本期租价=7 where 设备编码='W2'"));
    const MoveResult r2 = ExecuteMove(db.conn(), out);
    EXPECT_EQ(r2.moved, 1);
    EXPECT_TRUE(r2.error.contains(QStringLiteral("\"W2\""))) << r2.error.toStdString();
    EXPECT_EQ(column(QStringLiteral("W1"), QStringLiteral("起租日期")), QStringLiteral("2024-05-01"));
    EXPECT_EQ(column(QStringLiteral("W2"), QStringLiteral("起租日期")), QStringLiteral("2024-04-20"));
    EXPECT_EQ(column(QStringLiteral("W2"), QStringLiteral("本期租价")), QStringLiteral("7"));
    EXPECT_EQ(holderOf(QStringLiteral("W2")), QStringLiteral("西城路桥"));
}

// Two clerks stop the same unit at the same moment: one stop moves and bills it, the other is
// refused; the period is billed once.
TEST_F(MoveConcurrencyTest, TwoStopsOfOneUnitAtOnceBillItOnce) {
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        const QString code = QStringLiteral("R%1").arg(trial);
        addEquipment(code, QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
        const QStringList stop{QStringLiteral("move"),
                               db.dir(),
                               QStringLiteral("--kind"),
                               QStringLiteral("1"),
                               QStringLiteral("--to"),
                               QStringLiteral("北区仓库"),
                               QStringLiteral("--date"),
                               QStringLiteral("2024-03-20"),
                               code};
        QStringList toSouth = stop;
        toSouth[5] = QStringLiteral("南区仓库");
        const std::vector<test::CtlRun> runs = runTogether({stop, toSouth});
        const int succeeded = int(runs[0].code == 0) + int(runs[1].code == 0);
        EXPECT_EQ(succeeded, 1) << runs[0].err.toStdString() << runs[1].err.toStdString();
        for (const test::CtlRun& r : runs)
            if (r.code != 0) {
                EXPECT_TRUE(r.err.contains(code)) << r.err.toStdString();
                EXPECT_TRUE(r.out.isEmpty() || !r.out.contains(QStringLiteral("完毕")))
                    << r.out.toStdString();
            }
        EXPECT_EQ(count(QStringLiteral("select count(*) from 租金表2024 where 设备编码=:c"),
                        {{QStringLiteral("c"), code}}),
                  1);
        EXPECT_EQ(text(QStringLiteral("select 本期天数 from 租金表2024 where 设备编码=:c"),
                       {{QStringLiteral("c"), code}}),
                  QStringLiteral("20"));
        EXPECT_TRUE(column(code, QStringLiteral("起租日期")).isEmpty());
        // zephctl logs at the time it runs
        EXPECT_EQ(count(QStringLiteral("select count(*) from 记录表%1 where 设备编码=:c")
                            .arg(QDate::currentDate().year()),
                        {{QStringLiteral("c"), code}}),
                  1);
    }
}

// The split window proposed halves of the row as it read it; another workstation then changed
// the row. The split is refused with a message naming what changed, and nothing is written.
TEST_F(MoveConcurrencyTest, ASplitOfARowChangedMeanwhileIsRefused) {
    addEquipment(QStringLiteral("A001"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"),
                 QStringLiteral("25"));
    Dataset list(db.conn());
    list.setSql(SourceEquipmentSql() + QStringLiteral(" Where (设备资料表.设备编码='A001')"));
    list.open();
    TOneToTwoForm f(ctx, list);
    f.show();
    ASSERT_EQ(f.Lines[1].standardPrice->text(), QStringLiteral("12.5"));
    // stopped and billed elsewhere: holder and start date changed, the price raised
    other()->execute(QStringLiteral("update 设备资料表 set 所在单位='北区仓库',起租日期=null,标准租价=40 "
                                    "where 设备编码='A001'"));
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    EXPECT_FALSE(f.SplitDone);
    EXPECT_EQ(prompter.last(),
              QStringLiteral("原设备\"A001\"的标准租价、所在单位、起租日期已被修改（可能是其他工作站），"
                             "请返回刷新后重新分拆！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表")), 1);
    EXPECT_EQ(column(QStringLiteral("A001"), QStringLiteral("标准租价")), QStringLiteral("40"));
    EXPECT_EQ(column(QStringLiteral("A001"), QStringLiteral("设备名称")), QStringLiteral("发电机"));

    // read again, the split goes through with the row as it now stands
    list.requery();
    QTest::mouseClick(f.BtnOk, Qt::LeftButton);
    EXPECT_TRUE(f.SplitDone);
    EXPECT_EQ(column(QStringLiteral("A001-1"), QStringLiteral("标准租价")), QStringLiteral("20"));
    EXPECT_EQ(holderOf(QStringLiteral("A001-1")), QStringLiteral("北区仓库"));
}
