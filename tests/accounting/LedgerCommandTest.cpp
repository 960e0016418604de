// `zephctl ledger`: the ledger window's audit, undo, delete and adjustment over entry IDs, with the
// same protection of audited entries and the same all-or-nothing runs.
#include "accounting/LedgerEntries.h"
#include "support/CtlFolderTest.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

class LedgerCommandTest : public test::CtlFolderTest {
protected:
    void SetUp() override {
        CtlFolderTest::SetUp();
        ASSERT_EQ(test::zephctl({"create", dir}).code, 0);
        sql(ledgerCreateStatement("租金表2012"));
        for (const char* code : {"A-1", "A-2", "A-3"})
            sql(QString("insert into 租金表2012 (日期,设备编码,所在单位,单位类型,本期租价,起租日期,核算日期,本期天数,"
                        "本期租金,本期总额,租金计算) values ('2012-12','%1','甲','租赁单位',10,'2012-12-01',"
                        "'2012-12-31',31,310,310,'含停租日')")
                    .arg(code));
    }
    test::CtlRun ledger(const QStringList& args) { return test::zephctl(QStringList{"ledger", dir} + args); }
};

TEST_F(LedgerCommandTest, AuditDeleteUndoAndAdjustOverIds) {
    test::CtlRun r = ledger({"audit", "--year", "2012", "--user", "会计", "--date", "2013-01-05", "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sql("select 审核日期 from 租金表2012 where ID=2"), "会计 2013-01-05");

    // delete skips the audited entry
    r = ledger({"delete", "--year", "2012", "1", "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "删除账目1条（已审核的不删除）。\n");
    EXPECT_EQ(sql("select group_concat(ID) from 租金表2012"), "2,3");

    // undo, then the entry can go
    ASSERT_EQ(ledger({"unaudit", "--year", "2012", "2"}).code, 0);
    EXPECT_EQ(sql("select count(审核日期) from 租金表2012"), "0");

    // December entries are adjusted into January of the next year, whose table is made
    r = ledger({"adjust", "--year", "2012", "--user", "会计", "2", "3"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "生成调整账目（2条）完毕！（2013-01）\n");
    EXPECT_EQ(sql("select 日期,设备编码,核算日期,停租日期,本期天数,调整标志,损赔说明 from 租金表2013 order by ID"),
              "2013-01\tA-2\t2012-12-31\t2012-12-31\t0\t1\t每月预收调整|"
              "2013-01\tA-3\t2012-12-31\t2012-12-31\t0\t1\t每月预收调整");
    EXPECT_EQ(sql("select count(*) from 历史月份表 where 历史月份='2013-01'"), "1");
}

TEST_F(LedgerCommandTest, AFailingEntryLeavesTheWholeRunUndone) {
    // ID 9 does not exist: neither the audit of 1 nor the adjustment of 1 stays
    test::CtlRun r = ledger({"audit", "--year", "2012", "1", "9"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("9")) << r.err.toStdString();
    EXPECT_EQ(sql("select count(审核日期) from 租金表2012"), "0");
    r = ledger({"adjust", "--year", "2012", "1", "9"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(sql("select count(*) from 历史月份表"), "0");
    EXPECT_EQ(sql("select count(*) from sqlite_master where name='租金表2013'"), "0");

    // refusals before anything is opened
    for (const QStringList& bad : {QStringList{"audit", "--year", "12", "1"}, QStringList{"audit", "--year", "2012"},
                                   QStringList{"approve", "--year", "2012", "1"},
                                   QStringList{"audit", "--year", "2012", "1; drop table 租金表2012"},
                                   QStringList{"audit", "--year", "2030", "1"}}) {
        r = ledger(bad);
        EXPECT_EQ(r.code, 1) << bad.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    EXPECT_EQ(sql("select count(*) from 租金表2012"), "3");
}

} // namespace
