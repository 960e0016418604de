// `zephctl ledger`: the ledger window's audit, undo, delete and adjustment over entry IDs, with the
// same protection of audited entries, the same all-or-nothing runs, and the rights and lessee scope
// of the user it acts for.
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
        // unit categories 1 全部 { 3 租赁单位 { 7 城东客户, 8 城西客户 } }; 甲 in 城东, 乙 in 城西
        sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)");
        sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (3,1,'租赁单位','-1-3-',1)");
        sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values "
            "(7,3,'城东客户','-1-3-7-',2)");
        sql("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values "
            "(8,3,'城西客户','-1-3-8-',2)");
        sql("insert into 单位资料表 (单位简称,分类编号,单位类型) values ('甲',7,'租赁单位')");
        sql("insert into 单位资料表 (单位简称,分类编号,单位类型) values ('乙',8,'租赁单位')");
        // rights: 9 账目管理, 16 账目审核; lessee scope by category id
        addUser("ADMIN", "11111111111111111", "1");
        addUser("会计", "00000000100000010", "1");
        addUser("小王", "1110000000000100", "7");  // no ledger right
        addUser("小李", "00000000100000000", "7"); // ledger, no audit right, 城东 only
        sql(ledgerCreateStatement("租金表2012"));
        for (const char* code : {"A-1", "A-2", "A-3"})
            addEntry(code, "甲");
        addEntry("B-1", "乙"); // ID 4
    }
    void addUser(const QString& name, const QString& rights, const QString& lesseeScope) {
        sql(QString("insert into 用户权限表 (用户名称,权限字串,租赁单位,租赁单位代码) values "
                    "('%1','%2','x','%3')")
                .arg(name, rights, lesseeScope));
    }
    void addEntry(const char* code, const char* lessee) {
        sql(QString(
                "insert into 租金表2012 (日期,设备编码,所在单位,单位类型,本期租价,起租日期,核算日期,本期天数,"
                "本期租金,本期总额,租金计算) values ('2012-12','%1','%2','租赁单位',10,'2012-12-01',"
                "'2012-12-31',31,310,310,'含停租日')")
                .arg(code, lessee));
    }
    test::CtlRun ledger(const QStringList& args) { return test::zephctl(QStringList{"ledger", dir} + args); }
    QString state() { return sql("select ID, coalesce(审核日期,'-') from 租金表2012 order by ID"); }
};

TEST_F(LedgerCommandTest, AuditDeleteUndoAndAdjustOverIds) {
    test::CtlRun r = ledger({"audit", "--year", "2012", "--user", "会计", "--date", "2013-01-05", "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sql("select 审核日期 from 租金表2012 where ID=2"), "会计 2013-01-05");

    // delete skips the audited entry and says so
    r = ledger({"delete", "--year", "2012", "1", "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "删除账目1条（已审核的不删除）。\n已审核未删除：ID 2\n");
    EXPECT_EQ(sql("select ID from 租金表2012 order by ID"), "2|3|4");

    // undo, then the entry can go
    ASSERT_EQ(ledger({"unaudit", "--year", "2012", "2"}).code, 0);
    EXPECT_EQ(sql("select count(审核日期) from 租金表2012"), "0");

    // December entries are adjusted into January of the next year, whose table is made
    r = ledger({"adjust", "--year", "2012", "--user", "会计", "2", "3"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "生成调整账目（2条）完毕！（2013-01）\n");
    EXPECT_TRUE(tableExists("租金表2013"));
    EXPECT_EQ(sql("select 日期,设备编码,核算日期,停租日期,本期天数,调整标志,损赔说明,账目生成 from "
                  "租金表2013 order by ID"),
              "2013-01\tA-2\t2012-12-31\t2012-12-31\t0\t1\t每月预收调整\t会计|"
              "2013-01\tA-3\t2012-12-31\t2012-12-31\t0\t1\t每月预收调整\t会计");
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
    EXPECT_FALSE(tableExists("租金表2013"));

    // refusals before anything is opened; no ID or an unknown action is wrong usage (status 2)
    for (const auto& [bad, code] :
         {std::pair{QStringList{"audit", "--year", "12", "1"}, 1},
          std::pair{QStringList{"audit", "--year", "2012"}, 2},
          std::pair{QStringList{"approve", "--year", "2012", "1"}, 2},
          std::pair{QStringList{"audit", "--year", "2012", "1; drop table 租金表2012"}, 1},
          std::pair{QStringList{"audit", "--year", "2030", "1"}, 1}}) {
        r = ledger(bad);
        EXPECT_EQ(r.code, code) << bad.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    EXPECT_EQ(sql("select count(*) from 租金表2012"), "4");
}

// Every subcommand acts for --user with the ledger window's rights and lessee scope; IDs that name
// nothing or name an entry twice are refused, naming them; nothing is ever called done that was not.
TEST_F(LedgerCommandTest, RefusalsNameWhatIsWrongAndChangeNothing) {
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"audit", "--year", "2012", "--user", "没有的人", "1"}, "用户\"没有的人\"不存在！"},
        {{"delete", "--year", "2012", "--user", "", "1"}, "用户\"\"不存在！"},
        {{"delete", "--year", "2012", "--user", "小王", "1"}, "用户\"小王\"没有账目管理的权限！"},
        {{"adjust", "--year", "2012", "--user", "小王", "1"}, "用户\"小王\"没有账目管理的权限！"},
        {{"audit", "--year", "2012", "--user", "小李", "1"}, "用户\"小李\"没有账目审核的权限！"},
        {{"unaudit", "--year", "2012", "--user", "小李", "1"}, "用户\"小李\"没有账目审核的权限！"},
        // 小李 may change 城东's entries only
        {{"delete", "--year", "2012", "--user", "小李", "1", "4"},
         "删除失败：对账目(ID 4)的租赁单位\"乙\"权限不足（不在可操作范围内）！"},
        {{"adjust", "--year", "2012", "--user", "小李", "4"},
         "生成调整账目出错：对账目(ID 4)的租赁单位\"乙\"权限不足（不在可操作范围内）！"},
        // unknown IDs are named, all of them
        {{"delete", "--year", "2012", "99999999"},
         "删除失败：账目(ID 99999999)不存在，可能已被删除，请刷新后再试"},
        {{"delete", "--year", "2012", "1", "77", "2", "78"},
         "删除失败：账目(ID 77、78)不存在，可能已被删除，请刷新后再试"},
        {{"unaudit", "--year", "2012", "5"}, "反审核失败：账目(ID 5)不存在，可能已被删除，请刷新后再试"},
        // one entry given twice, as `move` refuses a repeated code
        {{"adjust", "--year", "2012", "3", "3", "3"}, "账目ID重复：3"},
        {{"audit", "--year", "2012", "1", "2", "1"}, "账目ID重复：1"},
        {{"delete", "--year", "2012", "2", "2"}, "账目ID重复：2"},
    };
    const QString before = state();
    for (const auto& c : cases) {
        const test::CtlRun r = ledger(c.args);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_EQ(r.err, QString::fromUtf8(c.err) + '\n') << c.err;
        EXPECT_TRUE(r.out.isEmpty()) << c.err;
    }
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(tableExists("租金表2013"));
    EXPECT_EQ(sql("select count(*) from 历史月份表"), "0");

    // a delete that deletes nothing, every entry audited, is refused like the window's
    ASSERT_EQ(ledger({"audit", "--year", "2012", "--user", "会计", "1", "2"}).code, 0);
    test::CtlRun r = ledger({"delete", "--year", "2012", "--user", "小李", "2", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "账目(ID 2、1)已经审核，不能删除！\n");
    EXPECT_EQ(sql("select count(*) from 租金表2012"), "4");

    // within the scope the clerk's work is done and signed with his name
    r = ledger({"adjust", "--year", "2012", "--user", "小李", "3"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(sql("select 账目生成 from 租金表2013"), "小李");
}

} // namespace
