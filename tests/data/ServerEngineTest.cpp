// The engine interface over a PostgreSQL server (a private one, see support/PgServer.h): the
// fixed tables made through the dialect, lists read, edited, inserted and deleted as on the file,
// the refused lost update between two workstations, and the row locks of a run's reads.
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/pg/PgEngine.h"
#include "support/PgServer.h"

#include <gtest/gtest.h>

using namespace zeph;

namespace {

class ServerEngine : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!test::PgServerAvailable(&why)) GTEST_SKIP() << why.toStdString();
        m_conninfo = test::NewPgDatabase();
        CreateServerDatabase({m_conninfo, 10000, {}});
        a.setServer(m_conninfo);
        CreateFixedTables(a);
        a.execute(
            QStringLiteral("insert into 设备分类表 (父类号,类名称,分类串,底标识) values (0,'全部','-1-',1)"));
        a.execute(QStringLiteral("insert into 设备资料表 (设备编码,分类编号,设备名称,标准租价,起租日期) "
                                 "values ('FD-001',1,'柴油发电机',100.125,'2026-03-01')"));
        b.setServer(m_conninfo);
    }
    QString m_conninfo;
    Connection a; // this workstation
    Connection b; // another one
};

} // namespace

TEST_F(ServerEngine, ListsReadEditInsertAndDeleteAsOnTheFile) {
    Dataset q(a);
    q.setSql(QStringLiteral("SELECT 设备资料表.*, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
                            "设备资料表.分类编号 = 设备分类表.类别号 order by 设备编码"));
    q.open();
    ASSERT_EQ(q.rowCount(), 1);
    EXPECT_EQ(q.asMoney(QStringLiteral("标准租价")).toString(), QStringLiteral("100.125"));
    EXPECT_EQ(q.asDate(QStringLiteral("起租日期")).date(), QDate(2026, 3, 1));
    EXPECT_EQ(q.asString(QStringLiteral("类名称")), QStringLiteral("全部"));
    EXPECT_FALSE(q.field(q.fieldIndex(QStringLiteral("设备名称"))).readOnly);

    q.edit();
    q.setValue(QStringLiteral("标准租价"), *Money::parse(QStringLiteral("99999999.9999")));
    q.setValue(QStringLiteral("设备名称"), QStringLiteral("it's 发电机"));
    ASSERT_TRUE(q.post());
    q.append();
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("FD-002"));
    q.setValue(QStringLiteral("分类编号"), 1);
    ASSERT_TRUE(q.post());
    q.requery();
    ASSERT_EQ(q.rowCount(), 2);
    EXPECT_EQ(a.scalar(QStringLiteral("select 标准租价 from 设备资料表 where 设备编码='FD-001'"))
                  .toMoney()
                  .toString(),
              QStringLiteral("99999999.9999"));
    EXPECT_EQ(a.scalar(QStringLiteral("select 设备名称 from 设备资料表 where 设备编码='FD-001'")).toString(),
              QStringLiteral("it's 发电机"));
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("FD-002")));
    q.remove();
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 1);

    // An auto-numbered key comes back from the server for the new row.
    Dataset cats(a);
    cats.setSql(QStringLiteral("select * from 设备分类表"));
    cats.open();
    cats.append();
    cats.setValue(QStringLiteral("类名称"), QStringLiteral("挖掘机"));
    ASSERT_TRUE(cats.post());
    EXPECT_EQ(cats.asInteger(QStringLiteral("类别号")), 2);
    EXPECT_EQ(a.tableNames().contains(QStringLiteral("设备资料表")), true);
    EXPECT_TRUE(a.tableExists(QStringLiteral("设备资料表")));
}

TEST_F(ServerEngine, TheLostUpdateIsRefused) {
    Dataset listA(a), listB(b);
    for (Dataset* d : {&listA, &listB}) {
        d->setSql(QStringLiteral("select * from 设备资料表"));
        d->open();
    }
    listB.edit();
    listB.setValue(QStringLiteral("标准租价"), Money::fromUnits(120 * Money::kScale));
    ASSERT_TRUE(listB.post());
    listA.edit();
    listA.setValue(QStringLiteral("标准租价"), Money::fromUnits(110 * Money::kScale));
    try {
        listA.post();
        FAIL() << "saved over another workstation's change";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Changed);
    }
    EXPECT_EQ(a.scalar(QStringLiteral("select 标准租价 from 设备资料表")).toMoney().toString(),
              QStringLiteral("120"));
    ASSERT_TRUE(listA.post());
    EXPECT_EQ(a.scalar(QStringLiteral("select 标准租价 from 设备资料表")).toMoney().toString(),
              QStringLiteral("110"));
}

// A run's read locks its rows until it commits: the other workstation waits, and past its timeout
// is told the data is in use.
TEST_F(ServerEngine, ARunsReadLocksItsRows) {
    Connection::Transaction tx(a);
    Dataset run(a);
    run.setLockRows(true);
    run.setSql(
        QStringLiteral("SELECT 设备资料表.*, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
                       "设备资料表.分类编号 = 设备分类表.类别号 where 设备编码=:c"));
    run.setParam(QStringLiteral("c"), QStringLiteral("FD-001"));
    run.open();
    b.setBusyTimeout(300);
    try {
        b.execute(QStringLiteral("update 设备资料表 set 设备名称='乙' where 设备编码='FD-001'"));
        FAIL() << "changed a row a run holds";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Busy) << e.what();
    }
    tx.commit();
    EXPECT_EQ(b.execute(QStringLiteral("update 设备资料表 set 设备名称='乙' where 设备编码='FD-001'")), 1);
}

// A database made before every table kept the order of its rows: the start-up upgrade gives its
// tables their numbering once (the old rows as the server holds them, later ones after them),
// and their lists then come in that order with rows that can be edited. A table with a numbered
// key keeps its own numbers, and the new row's number still comes back from the server.
TEST_F(ServerEngine, AnEarlierDatabaseIsGivenTheOrderOfItsRowsOnce) {
    a.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2026')"));
    a.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2024')"));
    a.executeNative(QStringLiteral("alter table 历史年份表 drop column zeph_row"));
    const auto years = [&] {
        Dataset d(a);
        d.setSql(QStringLiteral("select * from 历史年份表"));
        d.open();
        QStringList out;
        for (d.first(); !d.eof(); d.next())
            out << d.asString(QStringLiteral("历史年份"));
        return std::make_pair(out, d.field(0).readOnly);
    };
    EXPECT_TRUE(years().second) << "rows that cannot be named are not offered for edits";

    EXPECT_EQ(a.engine().upgradeTables(), QStringList{QStringLiteral("历史年份表")});
    EXPECT_EQ(b.engine().upgradeTables(), QStringList());
    b.execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2025')"));
    b.execute(QStringLiteral("update 历史年份表 set 历史年份='2020' where 历史年份='2026'"));
    const auto [list, readOnly] = years();
    EXPECT_EQ(list, QStringList({"2020", "2024", "2025"}));
    EXPECT_FALSE(readOnly);

    a.execute(QStringLiteral("insert into 设备分类表 (父类号,类名称) values (1,'挖掘机')"));
    EXPECT_EQ(a.lastInsertId(), 2);
    EXPECT_EQ(a.tableDefinition(QStringLiteral("设备分类表")).columns.size(), 5u);
}
