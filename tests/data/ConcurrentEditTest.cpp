// Two workstations on one file: an edit or a delete saved from a list is written only when the
// row still holds what the list read. The other workstation is a second connection, or another
// process (zephctl).
#include "data/Dataset.h"
#include "support/TestDb.h"
#include "support/Zephctl.h"

#include <gtest/gtest.h>

using namespace zeph;
using zeph::test::zephctl;

namespace {

const QString kChanged = QStringLiteral("该记录已被其他用户修改，请刷新后重新操作！");
const QString kDeleted = QStringLiteral("该记录已被其他用户删除！");

class ConcurrentEdit : public ::testing::Test {
protected:
    void SetUp() override {
        a().execute(
            QStringLiteral("insert into 设备分类表 (父类号,类名称,分类串,底标识) values (0,'全部','-1-',1)"));
        for (const char* code : {"FD-001", "FD-002"})
            a().execute(
                QStringLiteral("insert into 设备资料表 (设备编码,分类编号,设备名称,标准租价,规格型号) "
                               "values (:c,1,'柴油发电机',100,null)"),
                {{QStringLiteral("c"), QString::fromLatin1(code)}});
        m_b.sameDatabaseAs(a());
        m_b.setBusyTimeout(10000);
    }
    Connection& a() { return m_db.conn(); }
    Connection& b() { return m_b; }
    // Opens the equipment list of a connection on the row FD-001.
    void openList(Dataset& d) {
        d.setSql(QStringLiteral("select * from 设备资料表 order by 设备编码"));
        d.open();
        ASSERT_TRUE(d.locate(QStringLiteral("设备编码"), QStringLiteral("FD-001")));
    }
    Value stored(const QString& column, const QString& code = QStringLiteral("FD-001")) {
        return a().scalar(QStringLiteral("select %1 from 设备资料表 where 设备编码=:c").arg(column),
                          {{QStringLiteral("c"), code}});
    }
    // Posts and returns the refusal's text (empty when the post went through).
    static QString postError(Dataset& d) {
        try {
            d.post();
        } catch (const DbError& e) {
            return e.message();
        }
        return {};
    }

    test::TestDb m_db;
    Connection m_b;
};

} // namespace

// The lost update: A shows 100, B saves 120, A saves 110. A is refused, sees B's row with its own
// typed 110 still in the box, and a second save (now over what A has seen) goes through.
TEST_F(ConcurrentEdit, ASaveOverAnotherUsersChangeIsRefusedAndKeepsTheTypedValue) {
    for (const bool otherIsProcess : {false, true}) {
        SCOPED_TRACE(otherIsProcess ? "other: zephctl" : "other: second connection");
        a().execute(
            QStringLiteral("update 设备资料表 set 标准租价=100, 备注说明=null where 设备编码='FD-001'"));
        Dataset listA(a());
        openList(listA);
        if (otherIsProcess) {
            const auto r = zephctl({QStringLiteral("sql"), m_db.dir(),
                                    QStringLiteral("update 设备资料表 set 标准租价=120, 备注说明='B改' "
                                                   "where 设备编码='FD-001'")});
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        } else {
            Dataset listB(b());
            openList(listB);
            listB.edit();
            listB.setValue(QStringLiteral("标准租价"), Money::fromUnits(120 * Money::kScale));
            listB.setValue(QStringLiteral("备注说明"), QStringLiteral("B改"));
            ASSERT_TRUE(listB.post());
        }
        listA.edit();
        listA.setValue(QStringLiteral("标准租价"), Money::fromUnits(110 * Money::kScale));
        EXPECT_EQ(postError(listA), kChanged);
        EXPECT_EQ(stored(QStringLiteral("标准租价")).toMoney().toString(), QStringLiteral("120"));
        // Still editing, the typed value kept, the other user's remark shown.
        EXPECT_EQ(listA.state(), Dataset::State::Edit);
        EXPECT_TRUE(listA.isModified());
        EXPECT_EQ(listA.asMoney(QStringLiteral("标准租价")).toString(), QStringLiteral("110"));
        EXPECT_EQ(listA.asString(QStringLiteral("备注说明")), QStringLiteral("B改"));
        EXPECT_EQ(postError(listA), QString());
        EXPECT_EQ(stored(QStringLiteral("标准租价")).toMoney().toString(), QStringLiteral("110"));
        EXPECT_EQ(stored(QStringLiteral("备注说明")).toString(), QStringLiteral("B改"));
    }
}

// Only the columns a save writes are compared: another user's change of other columns is kept, and
// does not stand in the way.
TEST_F(ConcurrentEdit, AChangeOfOtherColumnsIsKeptAndDoesNotRefuse) {
    Dataset listA(a());
    openList(listA);
    b().execute(QStringLiteral("update 设备资料表 set 规格型号='B型' where 设备编码='FD-001'"));
    listA.edit();
    listA.setValue(QStringLiteral("标准租价"), Money::fromUnits(110 * Money::kScale));
    EXPECT_EQ(postError(listA), QString());
    EXPECT_EQ(stored(QStringLiteral("规格型号")).toString(), QStringLiteral("B型"));
    EXPECT_EQ(stored(QStringLiteral("标准租价")).toMoney().toString(), QStringLiteral("110"));
}

// Empty values count: a column read empty that another user filled is a change; and a row deleted
// by another user is not made again by a save.
TEST_F(ConcurrentEdit, AnEmptyValueFilledAndARowDeletedMeanwhile) {
    Dataset listA(a());
    openList(listA);
    b().execute(QStringLiteral("update 设备资料表 set 规格型号='B型' where 设备编码='FD-001'"));
    b().execute(QStringLiteral("delete from 设备资料表 where 设备编码='FD-002'"));
    listA.edit();
    listA.setValue(QStringLiteral("规格型号"), QStringLiteral("A型"));
    EXPECT_EQ(postError(listA), kChanged);
    EXPECT_EQ(stored(QStringLiteral("规格型号")).toString(), QStringLiteral("B型"));
    listA.cancel();

    ASSERT_TRUE(listA.locate(QStringLiteral("设备编码"), QStringLiteral("FD-002")));
    listA.edit();
    listA.setValue(QStringLiteral("设备名称"), QStringLiteral("改名"));
    EXPECT_EQ(postError(listA), kDeleted);
    EXPECT_EQ(a().scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码='FD-002'")).toInt(),
              0);
}

// A delete removes the row only as it was read: a row changed meanwhile stays (shown as it is
// now), a row deleted meanwhile leaves the list with the other user named as its remover.
TEST_F(ConcurrentEdit, ADeleteOfAChangedOrDeletedRow) {
    Dataset listA(a());
    openList(listA);
    b().execute(QStringLiteral("update 设备资料表 set 设备名称='已改' where 设备编码='FD-001'"));
    b().execute(QStringLiteral("delete from 设备资料表 where 设备编码='FD-002'"));
    try {
        listA.remove();
        FAIL() << "deleted a row another user had changed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), kChanged);
    }
    EXPECT_EQ(stored(QStringLiteral("设备名称")).toString(), QStringLiteral("已改"));
    EXPECT_EQ(listA.asString(QStringLiteral("设备名称")), QStringLiteral("已改"));
    EXPECT_NO_THROW(listA.remove()); // now over what the user has seen
    EXPECT_TRUE(stored(QStringLiteral("设备名称")).isNull());

    ASSERT_TRUE(listA.locate(QStringLiteral("设备编码"), QStringLiteral("FD-002")));
    try {
        listA.remove();
        FAIL() << "reported a delete of a row that was gone";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), kDeleted);
    }
    EXPECT_EQ(listA.rowCount(), 0);
}

// An edit of a row of a join that writes two tables writes both or neither.
TEST_F(ConcurrentEdit, AnEditOfTwoTablesIsWrittenWholeOrNotAtAll) {
    Dataset listA(a());
    listA.setSql(QStringLiteral("SELECT 设备资料表.*, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 "
                                "ON 设备资料表.分类编号 = 设备分类表.类别号 order by 设备编码"));
    listA.open();
    b().execute(QStringLiteral("update 设备分类表 set 类名称='B类' where 类别号=1"));
    listA.edit();
    listA.setValue(QStringLiteral("设备名称"), QStringLiteral("A名"));
    listA.setValue(QStringLiteral("类名称"), QStringLiteral("A类"));
    EXPECT_EQ(postError(listA), kChanged);
    EXPECT_EQ(stored(QStringLiteral("设备名称")).toString(), QStringLiteral("柴油发电机"));
    EXPECT_EQ(a().scalar(QStringLiteral("select 类名称 from 设备分类表 where 类别号=1")).toString(),
              QStringLiteral("B类"));
}

// A list's own saves never pass for another user's: every kind of column saved twice in a row,
// and a row inserted and then edited, go through.
TEST_F(ConcurrentEdit, SavesOfTheListItselfNeverConflict) {
    struct Case {
        const char* column;
        Value first;
        Value second;
    } cases[] = {
        {"起租日期", Value(QDateTime(QDate(2026, 3, 1), QTime(0, 0))),
         Value(QDateTime(QDate(2026, 4, 2), QTime(0, 0)))},
        {"标准租价", Value(*Money::parse(QStringLiteral("12.3456"))),
         Value(*Money::parse(QStringLiteral("0.1")))},
        {"本期天数", Value(std::int64_t(31)), Value(std::int64_t(-2))},
        {"设备名称", Value(QStringLiteral("名 ' \" 称")), Value(QStringLiteral("NAME"))},
        {"规格型号", Value(QStringLiteral("x")), Value()},
    };
    Dataset list(a());
    openList(list);
    for (const Case& c : cases) {
        const QString column = QString::fromUtf8(c.column);
        SCOPED_TRACE(c.column);
        for (const Value& v : {c.first, c.second, c.first}) {
            list.edit();
            list.setValue(column, v);
            EXPECT_EQ(postError(list), QString());
        }
        EXPECT_EQ(stored(column).toString(), list.value(column).toString());
    }
    list.append();
    list.setValue(QStringLiteral("设备编码"), QStringLiteral("NEW-1"));
    list.setValue(QStringLiteral("起租日期"), Value(QDateTime(QDate(2026, 5, 5), QTime(0, 0))));
    ASSERT_TRUE(list.post());
    list.edit();
    list.setValue(QStringLiteral("起租日期"), Value(QDateTime(QDate(2026, 6, 6), QTime(0, 0))));
    EXPECT_EQ(postError(list), QString());
    EXPECT_NO_THROW(list.remove());
    EXPECT_EQ(a().scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码='NEW-1'")).toInt(),
              0);
}

// A table without a key: its list comes in the order its rows were made whatever was changed in
// between, and its rows are named by the database's own row numbers, so that a row the list made
// is edited again and a stale edit or delete is refused as in any other table.
TEST_F(ConcurrentEdit, ATableWithoutAKeyKeepsItsOrderAndRefusesStaleEdits) {
    for (const char* year : {"2026", "2024", "2025", "2023"})
        a().execute(QStringLiteral("insert into 历史年份表 (历史年份) values (:y)"),
                    {{QStringLiteral("y"), QString::fromLatin1(year)}});
    b().execute(QStringLiteral("update 历史年份表 set 历史年份='2020' where 历史年份='2024'"));
    b().execute(QStringLiteral("delete from 历史年份表 where 历史年份='2025'"));
    b().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2019')"));
    b().execute(QStringLiteral("update 历史年份表 set 历史年份='2027' where 历史年份='2026'"));
    const auto years = [](Dataset& d) {
        QStringList out;
        for (d.first(); !d.eof(); d.next())
            out << d.asString(QStringLiteral("历史年份"));
        return out;
    };
    Dataset listA(a()), listB(b());
    for (Dataset* d : {&listA, &listB}) {
        d->setSql(QStringLiteral("select * from 历史年份表"));
        d->open();
        ASSERT_EQ(d->fieldCount(), 1) << "no hidden column shows";
        EXPECT_EQ(years(*d), QStringList({"2027", "2020", "2023", "2019"}));
    }

    // A row the list made is named from then on.
    listA.append();
    listA.setValue(QStringLiteral("历史年份"), QStringLiteral("2030"));
    ASSERT_TRUE(listA.post());
    listA.edit();
    listA.setValue(QStringLiteral("历史年份"), QStringLiteral("2031"));
    EXPECT_EQ(postError(listA), QString());
    EXPECT_EQ(a().scalar(QStringLiteral("select count(*) from 历史年份表 where 历史年份='2031'")).toInt(), 1);

    // B saves first; A's edit of the same row, read before, is refused, and so is its delete.
    ASSERT_TRUE(listB.locate(QStringLiteral("历史年份"), QStringLiteral("2020")));
    listB.edit();
    listB.setValue(QStringLiteral("历史年份"), QStringLiteral("2021"));
    ASSERT_TRUE(listB.post());
    ASSERT_TRUE(listA.locate(QStringLiteral("历史年份"), QStringLiteral("2020")));
    listA.edit();
    listA.setValue(QStringLiteral("历史年份"), QStringLiteral("2022"));
    EXPECT_EQ(postError(listA), kChanged);
    EXPECT_EQ(listA.asString(QStringLiteral("历史年份")), QStringLiteral("2022")) << "the typed value stays";
    listA.cancel();
    EXPECT_EQ(listA.asString(QStringLiteral("历史年份")), QStringLiteral("2021"));
    ASSERT_TRUE(listB.locate(QStringLiteral("历史年份"), QStringLiteral("2019")));
    listB.edit();
    listB.setValue(QStringLiteral("历史年份"), QStringLiteral("2018"));
    ASSERT_TRUE(listB.post());
    ASSERT_TRUE(listA.locate(QStringLiteral("历史年份"), QStringLiteral("2019")));
    try {
        listA.remove();
        FAIL() << "deleted a row another user had changed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), kChanged);
    }
    listA.requery();
    EXPECT_EQ(years(listA), QStringList({"2027", "2021", "2023", "2018", "2031"}));
}
