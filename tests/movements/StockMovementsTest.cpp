/*
 * Checks how equipment moves between units, from the texts that refuse or confirm a move to the
 * rows it leaves in the database, and does the same for purchases and splits. A move starts as a
 * MoveRequest that carries the rows as they were read; CheckMove and MoveQuestion work on that
 * request without a connection, and ExecuteMove then runs it against the database. A moved row
 * gets its new holder and a line in the year's log table, and stopping a lease also writes a
 * ledger entry and registers its month. Equipment has to be added before the request is built,
 * because later changes do not reach it.
 */
#include "MovementFixture.h"

#include "data/Connection.h"

using namespace zeph;
using zeph::test::MovementFixture;

namespace {

class StockMovementsTest : public MovementFixture {};

// Two rules are checked apart and their texts joined: a holder without a unit type is wrong, and a
// start date must be present exactly when the type is 租赁单位. The unit 无名单位 with a start date breaks
// both and gets both texts, in that order.
TEST_F(StockMovementsTest, RowCheckTextsAndColours) {
    const struct {
        const char* holder;
        const char* type;
        const char* start;
        const char* expected;
    } cases[] = {
        {"华东建设", "租赁单位", "2024-03-10", ""},
        {"北区仓库", "内部仓库", "", ""},
        {"", "", "", "设备所在单位不正确；"},
        {"无名单位", "", "2024-01-01", "设备所在单位不正确；设备不在租赁单位，但有起租日期；"},
        {"华东建设", "租赁单位", "", "设备在租赁单位，但没有起租日期；"},
        {"北区仓库", "内部仓库", "2024-03-10", "设备不在租赁单位，但有起租日期；"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getErrorSBmessage(QString::fromUtf8(c.holder), QString::fromUtf8(c.type),
                                    QString::fromUtf8(c.start)),
                  QString::fromUtf8(c.expected))
            << c.holder << c.start;
}

TEST_F(StockMovementsTest, ScopesPermitTargetsByKind) {
    // The first two codes are set and the other two left empty. The paths "-1-4-" and "-1-6-"
    // contain neither "-2-" nor "-7-" and are refused, so an empty code must not count as a match
    // for every path.
    ScopeCodes s{QStringLiteral("2"), QStringLiteral("7"), QString(), QString()};
    const struct {
        // The number picks the operation, as the messages further down show: 0 rents out, 1 stops
        // a lease, 2 stops it and sends the equipment to repair, 3 takes it back from repair, 4
        // scraps and 5 transfers between warehouses.
        int kind;
        const char* path;
        bool permitted;
    } cases[] = {
        {0, "-1-3-7-", true}, {0, "-1-3-8-", false}, {0, "-1-2-", false},  {1, "-1-2-", true},
        {1, "-1-3-7-", true}, {2, "-1-4-", false},   {3, "-1-2-", true},   {4, "-1-6-", false},
        {5, "-1-3-7-", true}, {5, "", false},        {5, "-1-27-", false}, // id 2 must be enclosed in "-"
    };
    // Kind 0 accepts a path through 7 but not through 2, whereas kind 1 accepts either. The digits
    // alone are not enough: "-1-27-" holds both and is still refused.
    for (const auto& c : cases)
        EXPECT_EQ(TargetPermitted(c.kind, QString::fromUtf8(c.path), s), c.permitted) << c.kind << c.path;
    EXPECT_FALSE(PurchaseTargetPermitted(QStringLiteral("-1-3-8-"), s));
    EXPECT_TRUE(PurchaseTargetPermitted(QStringLiteral("-1-3-7-"), s));
    // Unit types are a filter of their own beside the paths, and sources and targets have separate
    // rules: a transfer may start from a scrap account but not from a deleted unit.
    EXPECT_TRUE(SourceTypeAllowed(5, kScrapAccount));
    EXPECT_FALSE(SourceTypeAllowed(5, kDeletedUnit));
    EXPECT_FALSE(TargetTypeAllowed(4, QStringLiteral("报废账目")));
}

TEST_F(StockMovementsTest, ClickChecksInTheirOrder) {
    // Each row stands for one state: E1 leased since 2024-03-10, E2 with a lessee but without a
    // start date, E3 in an internal warehouse, E4 in a customer's warehouse.
    addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-10"));
    addEquipment(QStringLiteral("E2"), QStringLiteral("西城路桥"));
    addEquipment(QStringLiteral("E3"), QStringLiteral("北区仓库"));
    addEquipment(QStringLiteral("E4"), QStringLiteral("甲方仓库"));
    const QString q = QStringLiteral("\"");
    struct Case {
        const char* name;
        MoveRequest req;
        // Empty when the move may go ahead; otherwise the one message the user sees.
        QString expected;
    };
    std::vector<Case> cases;
    {
        MoveRequest r = request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")});
        r.target.clear();
        cases.push_back({"no target", r, QStringLiteral("请在右边选择目标单位！")});
    }
    cases.push_back({"no row", request(1, QStringLiteral("北区仓库"), {}),
                     QStringLiteral("请在左边选择要正常停租的设备！")});
    cases.push_back({"no staff", request(2, QStringLiteral("江城机修"), {QStringLiteral("E1")}),
                     QStringLiteral("请选择人员！")});
    // E3 alone could move, so the check has to go on to the second row, and it names E4 as the one
    // that stops the run.
    cases.push_back({"already there",
                     request(0, QStringLiteral("甲方仓库"), {QStringLiteral("E3"), QStringLiteral("E4")}),
                     q + QStringLiteral("E4\"已经在【甲方仓库】,不用操作！")});
    // With the lease starting on 2024-03-10, a stop on 03-09 is refused; the next case shows that
    // the start day itself is accepted, which makes it the earliest stop date.
    cases.push_back(
        {"one day early",
         request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")}, QStringLiteral("2024-03-09")),
         q + QStringLiteral("E1\"要停租，请正确选择停租日期(大于起租日期)！")});
    cases.push_back(
        {"stop on the start day", request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")}), QString()});
    cases.push_back({"no start date", request(1, QStringLiteral("北区仓库"), {QStringLiteral("E2")}),
                     q + QStringLiteral("E2\"不能停租！请先在<租金核算>中设置其\"起租日期\"")});
    {
        MoveRequest r = request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")});
        // Clearing the label is enough to count as no date chosen; the date in the request is left
        // alone.
        r.dateLabel.clear();
        cases.push_back({"no stop date", r, q + QStringLiteral("E1\"要停租，请选择停租日期！")});
    }
    {
        MoveRequest r = request(0, QStringLiteral("华东建设"), {QStringLiteral("E3")});
        r.dateLabel.clear();
        cases.push_back(
            {"no start date for a lessee", r, QStringLiteral("目标是租赁单位，请选择起租日期！")});
    }
    // E4 has no start date either, yet passes where E2 was refused: the date is demanded for a row
    // held by a lessee, not for one in a customer's warehouse.
    cases.push_back({"from a customer's warehouse",
                     request(1, QStringLiteral("北区仓库"), {QStringLiteral("E4")}), QString()});
    cases.push_back({"scrap needs staff", request(4, QStringLiteral("报废库"), {QStringLiteral("E3")}),
                     QStringLiteral("请选择人员！")});
    // CheckMove returns a single text, so where a request breaks several rules their order decides
    // which one the user reads.
    for (const Case& c : cases)
        EXPECT_EQ(CheckMove(c.req), c.expected) << c.name;

    // the question names the current row and ends with the date suffix
    MoveRequest stop = request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1"), QStringLiteral("E4")});
    EXPECT_EQ(stop.dateLabel, QStringLiteral("停租日期"));
    EXPECT_EQ(
        MoveQuestion(stop, QStringLiteral("E4")),
        QStringLiteral("确认将所选设备（\"E4\"等 2条）转到\"北区仓库\"吗?\r（并设停租日期:2024-03-10）"));
    // With E4 among the rows the suffix spoke of setting the stop date; with the leased E1 alone
    // it announces a ledger entry. The count in the text follows stop.rows, while the quoted code
    // is the one passed in.
    stop.rows = {rowOf(QStringLiteral("E1"))};
    EXPECT_EQ(
        MoveQuestion(stop, QStringLiteral("E1")),
        QStringLiteral(
            "确认将所选设备（\"E1\"等 1条）转到\"北区仓库\"吗?\r（并按停租日期:2024-03-10生成租金账）"));
    // A transfer carries no date, so the question ends without a suffix.
    EXPECT_EQ(
        MoveQuestion(request(5, QStringLiteral("南区仓库"), {QStringLiteral("E3")}), QStringLiteral("E3")),
        QStringLiteral("确认将所选设备（\"E3\"等 1条）转到\"南区仓库\"吗?"));
    // a customer's warehouse as a rent-out target needs no date
    EXPECT_TRUE(request(0, QStringLiteral("甲方仓库"), {QStringLiteral("E3")}).dateLabel.isEmpty());
}

TEST_F(StockMovementsTest, OneStopOnTheStartDayBillsOneDay) {
    // The lease starts on the default date of request(), 2024-03-10, so start and stop fall on the
    // same day. This lessee counts the stop day, which turns a difference of 0 days into 1.
    addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-10"),
                 QStringLiteral("25"));
    db.conn().execute(
        QStringLiteral("update 设备资料表 set 损赔金额=5, 损赔说明='划伤', 调整天数=2 where 设备编码='E1'"));
    const MoveResult r =
        ExecuteMove(db.conn(), request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")}));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.message, QStringLiteral("正常停租完毕,同时生成账目1条！"));
    EXPECT_EQ(r.lines, QStringList{QStringLiteral("E1: 从华东建设->北区仓库")});
    // the entry holds the lessee and the computed period: 1 day (含停租日) + 2 adjustment days
    EXPECT_EQ(entries(), 1);
    // The entry must name the unit that pays, so the holder has to be taken from the row before
    // the move overwrites it.
    EXPECT_EQ(text(QStringLiteral("select 所在单位 from 租金表2024")), QStringLiteral("华东建设"));
    // The adjustment is not added into the stored days: 本期天数 stays 1 although 3 days are charged.
    EXPECT_EQ(text(QStringLiteral("select 本期天数 from 租金表2024")), QStringLiteral("1"));
    // (1 + 2) days at 25 give 75; the damage amount of 5 comes on top only in the total below, 75
    // + 5 = 80.
    EXPECT_EQ(text(QStringLiteral("select 本期租金 from 租金表2024")), QStringLiteral("75"));
    EXPECT_EQ(text(QStringLiteral("select 本期总额 from 租金表2024")), QStringLiteral("80"));
    // The entry is filed by month, and that same text is what 历史月份表 must list once.
    EXPECT_EQ(text(QStringLiteral("select 日期 from 租金表2024")), QStringLiteral("2024-03"));
    // the row: moved, period cleared, price kept
    EXPECT_EQ(holderOf(QStringLiteral("E1")), QStringLiteral("北区仓库"));
    // These figures now belong to the ledger entry. A start date left behind would also make the
    // row fail getErrorSBmessage, as it no longer stands with a lessee.
    for (const char* col :
         {"起租日期", "本期天数", "调整天数", "本期租金", "损赔金额", "损赔说明", "本期总额"})
        EXPECT_TRUE(column(QStringLiteral("E1"), QString::fromUtf8(col)).isEmpty()) << col;
    EXPECT_EQ(column(QStringLiteral("E1"), QStringLiteral("本期租价")), QStringLiteral("25"));
    EXPECT_EQ(logLines(QStringLiteral("E1")), 1);
    EXPECT_EQ(text(QStringLiteral("select 事件类型 from 记录表2024")), QStringLiteral("正常停租"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表 where 历史月份='2024-03'")), 1);
}

TEST_F(StockMovementsTest, ThreeStopsGiveThreeLinesThreeEntriesOneMonth) {
    // Another month is already listed, so the run has to look for 2024-03 itself and not merely
    // for an empty table.
    db.conn().execute(QStringLiteral("insert into 历史月份表 (历史月份) values ('2024-02')"));
    for (const char* code : {"E1", "E2", "E3"})
        addEquipment(QString::fromUtf8(code), QStringLiteral("西城路桥"), QStringLiteral("2024-03-01"));
    // Kind 2 needs a staff name, and the one given here must reach the log line of each of the
    // three rows.
    const MoveResult r =
        ExecuteMove(db.conn(), request(2, QStringLiteral("江城机修"), {"E1", "E2", "E3"},
                                       QStringLiteral("2024-03-10"), QStringLiteral("老张")));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.moved, 3);
    EXPECT_EQ(r.message, QStringLiteral("停租返修完毕,同时生成账目3条！"));
    EXPECT_EQ(logLines(), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 记录表2024 where 人员名称='老张'")), 3);
    EXPECT_EQ(entries(), 3);
    // no end day without 含停租日: 9 days at 10
    EXPECT_EQ(count(QStringLiteral("select count(*) from 租金表2024 where 本期天数=9 and 本期租金=90")), 3);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表 where 历史月份='2024-03'")), 1);

    // a second run in the same month adds no second month row
    addEquipment(QStringLiteral("E4"), QStringLiteral("西城路桥"), QStringLiteral("2024-03-01"));
    // E4 is stopped by a separate run with another kind, so the check for an existing month must
    // read the table and not rely on what one run remembers.
    ASSERT_TRUE(ExecuteMove(db.conn(), request(1, QStringLiteral("北区仓库"), {QStringLiteral("E4")})).ok());
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表 where 历史月份='2024-03'")), 1);
}

TEST_F(StockMovementsTest, WhatEachKindWrites) {
    // W1, W2 and W3 start alike with 标准租价 12.5 and 本期租价 3, so the price found afterwards tells
    // whether the move replaced it. Renting to a lessee gives 12.5; a customer's warehouse and
    // scrapping leave 3.
    addEquipment(QStringLiteral("W1"), QStringLiteral("北区仓库"), {}, QStringLiteral("12.5"),
                 QStringLiteral("3"));
    addEquipment(QStringLiteral("W2"), QStringLiteral("北区仓库"), {}, QStringLiteral("12.5"),
                 QStringLiteral("3"));
    addEquipment(QStringLiteral("W3"), QStringLiteral("北区仓库"), {}, QStringLiteral("12.5"),
                 QStringLiteral("3"));
    addEquipment(QStringLiteral("R1"), QStringLiteral("华东建设"), QStringLiteral("2024-02-01"));
    addEquipment(QStringLiteral("C1"), QStringLiteral("甲方仓库"));
    addEquipment(QStringLiteral("M1"), QStringLiteral("江城机修"));
    const struct {
        int kind;
        const char* target;
        const char* code;
        const char* staff;
        const char* start; // 起租日期 afterwards
        const char* price; // 本期租价 afterwards
        const char* message;
    } cases[] = {
        {0, "华东建设", "W1", "", "2024-03-10", "12.5", "租赁出库完毕！"},
        {0, "甲方仓库", "W2", "", "", "3", "租赁出库完毕！"},
        {1, "北区仓库", "C1", "", "", "", "正常停租完毕！"}, // from a customer's warehouse: nothing billed
        {3, "南区仓库", "M1", "王师傅", "", "", "返修入库完毕！"},
        {5, "南区仓库", "R1", "", "2024-02-01", "", "设备转库完毕！"}, // a transfer keeps the start date
        {4, "报废库", "W3", "王师傅", "", "3", "设备报废完毕！"},
    };
    // Each case moves a row of its own, so no case depends on the result of an earlier one.
    for (const auto& c : cases) {
        const QString code = QString::fromUtf8(c.code);
        const MoveResult r =
            ExecuteMove(db.conn(), request(c.kind, QString::fromUtf8(c.target), {code},
                                           QStringLiteral("2024-03-10"), QString::fromUtf8(c.staff)));
        ASSERT_TRUE(r.ok()) << c.code << r.error.toStdString();
        EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << c.code;
        EXPECT_EQ(holderOf(code), QString::fromUtf8(c.target)) << c.code;
        EXPECT_EQ(column(code, QStringLiteral("起租日期")), QString::fromUtf8(c.start)) << c.code;
        EXPECT_EQ(column(code, QStringLiteral("本期租价")), QString::fromUtf8(c.price)) << c.code;
    }
    // Neither the stop from a customer's warehouse nor the transfer of the leased R1 bills
    // anything, and without an entry no month is registered.
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表")), 0);
    // The staff name is kept in the log line; a rent-out without one leaves that column empty.
    EXPECT_EQ(text(QStringLiteral("select 人员名称 from 记录表2024 where 设备编码='M1'")),
              QStringLiteral("王师傅"));
    EXPECT_EQ(text(QStringLiteral("select 人员名称 from 记录表2024 where 设备编码='W1'")), QString());
    // the transferred rented row is now inconsistent
    EXPECT_EQ(getErrorSBmessage(rowOf(QStringLiteral("R1")).holder, rowOf(QStringLiteral("R1")).sourceType,
                                rowOf(QStringLiteral("R1")).startDate),
              QStringLiteral("设备不在租赁单位，但有起租日期；"));
}

TEST_F(StockMovementsTest, AFailingRowIsUndoneAloneAndEndsTheRun) {
    for (const char* code : {"E1", "E2", "E3"})
        addEquipment(QString::fromUtf8(code), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
    // the save of E2 fails after its log line and its ledger entry were written
    test::RefuseRows(db.conn(), QStringLiteral("refuse_e2"), QStringLiteral("BEFORE UPDATE ON 设备资料表"),
                     QStringLiteral("old.设备编码='E2'"), QStringLiteral("disk says no"));
    // Each row is saved in a unit of its own. E1 is finished when the trigger refuses E2, so
    // undoing E2 must take back its log line and ledger entry without touching E1, and E3 is not
    // tried.
    const MoveResult r = ExecuteMove(db.conn(), request(1, QStringLiteral("北区仓库"), {"E1", "E2", "E3"}));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QStringLiteral("\"E2\""))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("disk says no"))) << r.error.toStdString();
    // A failed result can still report work done: moved and entries count the rows that were kept,
    // so a caller must not read an error as "nothing changed".
    EXPECT_EQ(r.moved, 1);
    EXPECT_EQ(r.entries, 1);
    EXPECT_EQ(holderOf(QStringLiteral("E1")), QStringLiteral("北区仓库"));
    EXPECT_EQ(holderOf(QStringLiteral("E2")), QStringLiteral("华东建设"));
    EXPECT_EQ(holderOf(QStringLiteral("E3")), QStringLiteral("华东建设"));
    // The start date would be gone if the clearing of the row had outlived the refused save.
    EXPECT_EQ(column(QStringLiteral("E2"), QStringLiteral("起租日期")), QStringLiteral("2024-03-01"));
    EXPECT_EQ(logLines(), 1);
    EXPECT_EQ(entries(), 1);
    // The month stays because the entry of E1 needs it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表 where 历史月份='2024-03'")), 1);
}

TEST_F(StockMovementsTest, RefusalsChangeNothing) {
    addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
    addEquipment(QStringLiteral("E2"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
    // Run after each refusal; it looks at the holders and at all three tables a stop would write
    // to.
    const auto unchanged = [&] {
        EXPECT_EQ(holderOf(QStringLiteral("E1")), QStringLiteral("华东建设"));
        EXPECT_EQ(holderOf(QStringLiteral("E2")), QStringLiteral("华东建设"));
        EXPECT_EQ(logLines(), 0);
        EXPECT_EQ(entries(), 0);
        EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表")), 0);
    };
    {
        // the target was deleted on another workstation after the list was read
        const MoveRequest req = request(1, QStringLiteral("南区仓库"), {"E1", "E2"});
        // The request was built while the unit still existed, so ExecuteMove has to look the
        // target up again before it touches a row.
        db.conn().execute(QStringLiteral("delete from 单位资料表 where 单位简称='南区仓库'"));
        const MoveResult r = ExecuteMove(db.conn(), req);
        EXPECT_EQ(r.error, QStringLiteral("正常停租未能进行：目标单位\"南区仓库\"已不存在（可能已被其他工作站"
                                          "删除），请刷新后重新选择！"));
        EXPECT_EQ(r.moved, 0);
        unchanged();
    }
    {
        // another workstation holds the row past the timeout: the whole file, whose run cannot
        // begin, or on a server the row itself, which the run names
        Connection other;
        PrepareConnection(other);
        other.open();
        // Never committed: it holds its lock until the end of the block, and being declared after
        // the connection it is destroyed before it.
        Connection::Transaction hold(other);
        other.execute(QStringLiteral("update 设备资料表 set 备注说明='x' where 设备编码='E1'"));
        // Keeps the wait for the lock to a fifth of a second; the move must then give up with an
        // error.
        db.conn().setBusyTimeout(200);
        const MoveResult r = ExecuteMove(db.conn(), request(1, QStringLiteral("北区仓库"), {"E1"}));
        // A locked file stops the run before any row, so the text names only the operation. A
        // server locks just the row, so the run begins and the text names E1.
        EXPECT_TRUE(r.error.startsWith(
            db.onServer() ? QStringLiteral("\"E1\"正常停租出错，该设备未作改动，操作在此中止：")
                          : QStringLiteral("正常停租未能进行：")))
            << r.error.toStdString();
        EXPECT_EQ(r.moved, 0);
    }
    // Called after the block, when the other connection and its lock are gone, so the reads here
    // do not wait and the uncommitted remark does not count.
    unchanged();
}

TEST_F(StockMovementsTest, ARowMovedMeanwhileIsNotMovedTwice) {
    addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
    addEquipment(QStringLiteral("E2"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
    // both instances read their lists, then the second one moves E2 first
    const MoveRequest mine = request(1, QStringLiteral("北区仓库"), {"E1", "E2"});
    Connection other;
    PrepareConnection(other);
    const MoveResult theirs = ExecuteMove(other, request(1, QStringLiteral("南区仓库"), {"E2"}));
    ASSERT_TRUE(theirs.ok());
    // E1 comes first and goes through. For E2 the holder stored in the database no longer agrees
    // with the request, so the run ends there and the message names the unit that has it now.
    const MoveResult r = ExecuteMove(db.conn(), mine);
    EXPECT_EQ(r.moved, 1);
    EXPECT_TRUE(r.error.contains(QStringLiteral("\"E2\""))) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("南区仓库"))) << r.error.toStdString();
    EXPECT_EQ(holderOf(QStringLiteral("E2")), QStringLiteral("南区仓库"));
    // One line, from the other instance; a second would mean that E2 had been logged and billed
    // twice.
    EXPECT_EQ(logLines(QStringLiteral("E2")), 1);
    EXPECT_EQ(entries(), 2); // one for E1 here, one for E2 there
}

TEST_F(StockMovementsTest, AwkwardNamesTravelAsValues) {
    // Nine characters and 41 more make 50, and the code is built to the same length from 5 and 45.
    // The quote would break a name pasted into SQL, while % and _ would act as wildcards in a like
    // comparison.
    const QString unit = QStringLiteral("O'Neil%_仓") + QString(41, u'库'); // 50 characters
    const QString code = QStringLiteral("A'1%_") + QString(45, u'x');
    ASSERT_EQ(unit.size(), 50);
    addUnit(unit, 2, kWarehouse);
    addUnit(QStringLiteral("李'记%_"), 8, kLessee);
    addEquipment(code, QStringLiteral("李'记%_"), QStringLiteral("2024-03-01"));
    addEquipment(QStringLiteral("A%"), QStringLiteral("李'记%_"), QStringLiteral("2024-03-01"));
    const MoveResult r = ExecuteMove(db.conn(), request(1, unit, {code}));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(holderOf(code), unit);
    EXPECT_EQ(holderOf(QStringLiteral("A%")),
              QStringLiteral("李'记%_")); // a like-pattern would have matched it
    // The log and the ledger must hold the names character for character, with no doubled quotes.
    EXPECT_EQ(text(QStringLiteral("select 事件描述 from 记录表2024")), QStringLiteral("从李'记%_->") + unit);
    EXPECT_EQ(text(QStringLiteral("select 所在单位 from 租金表2024")), QStringLiteral("李'记%_"));
}

TEST_F(StockMovementsTest, PurchaseGivesHolderDateAndPrice) {
    // Not yet stocked: the rows have no holder, only the standard price that the purchase takes
    // over as 本期租价.
    addEquipment(QStringLiteral("N1"), {}, {}, QStringLiteral("12.5"));
    addEquipment(QStringLiteral("N2"), {}, {}, QStringLiteral("8"));
    addEquipment(QStringLiteral("N3"), {}, {}, QStringLiteral("8"));
    PurchaseRequest req;
    req.target = QStringLiteral("华东建设");
    req.targetType = kLessee;
    // Whether a start date is written is told by this flag, together with the date; it is switched
    // off further down for a warehouse.
    req.setStartDate = true;
    req.date = QDate(2024, 3, 10);
    req.user = QStringLiteral("ADMIN");
    req.stamp = QDateTime(QDate(2024, 3, 10), QTime(8, 0));
    req.codes = QStringList{QStringLiteral("N1"), QStringLiteral("N2")};
    EXPECT_EQ(
        PurchaseQuestion(req, QStringLiteral("N2")),
        QStringLiteral("确认将所选设备（\"N2\"等 2条）转到\"华东建设\"吗?\r（并设置起租日期:2024-03-10）"));
    MoveResult r = ExecutePurchase(db.conn(), req);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.moved, 2);
    EXPECT_EQ(column(QStringLiteral("N1"), QStringLiteral("起租日期")), QStringLiteral("2024-03-10"));
    EXPECT_EQ(column(QStringLiteral("N1"), QStringLiteral("本期租价")), QStringLiteral("12.5"));
    // A bought row has no earlier holder, so the log line uses 供货单位 as its source.
    EXPECT_EQ(text(QStringLiteral("select 事件描述 from 记录表2024 where 设备编码='N2'")),
              QStringLiteral("从供货单位->华东建设"));
    EXPECT_EQ(text(QStringLiteral("select 事件类型 from 记录表2024 where 设备编码='N2'")),
              QStringLiteral("购置入库"));

    // to a warehouse: no start date, the price all the same; a row stocked meanwhile ends the run
    req.target = QStringLiteral("北区仓库");
    req.targetType = kWarehouse;
    req.setStartDate = false;
    // N1 was stocked by the first run. Placed second, it shows that N3 is kept although the run
    // then ends with an error.
    req.codes = QStringList{QStringLiteral("N3"), QStringLiteral("N1")};
    EXPECT_EQ(
        PurchaseQuestion(
            PurchaseRequest{req.target, req.targetType, false, req.date, {}, {}, {QStringLiteral("N3")}},
            QStringLiteral("N3")),
        QStringLiteral("确认将所选设备（\"N3\"等 1条）转到\"北区仓库\"吗?"));
    r = ExecutePurchase(db.conn(), req);
    EXPECT_EQ(r.moved, 1);
    EXPECT_TRUE(r.error.contains(QStringLiteral("\"N1\""))) << r.error.toStdString();
    EXPECT_TRUE(column(QStringLiteral("N3"), QStringLiteral("起租日期")).isEmpty());
    EXPECT_EQ(column(QStringLiteral("N3"), QStringLiteral("本期租价")), QStringLiteral("8"));
    EXPECT_EQ(holderOf(QStringLiteral("N1")), QStringLiteral("华东建设"));
    // Two lines from the first run and one for N3; the refused N1 adds none.
    EXPECT_EQ(logLines(), 3);
}

TEST_F(StockMovementsTest, HalvesAreExact) {
    // Halving must not round: 0.05 gives 0.025, and 0.0001 gives 0.00005, one decimal more than
    // went in. Trailing zeros are dropped, and a null value counts as 0.
    const struct {
        Value in;
        const char* out;
    } cases[] = {{Value(Money::fromInt(25)), "12.5"},
                 {Value(*Money::parse("0.05")), "0.025"},
                 {Value(), "0"},
                 {Value(*Money::parse("-3")), "-1.5"},
                 {Value(*Money::parse("0.0001")), "0.00005"},
                 {Value(*Money::parse("123456789.1")), "61728394.55"}};
    for (const auto& c : cases)
        EXPECT_EQ(HalfText(c.in), QString::fromUtf8(c.out)) << c.out;
}

TEST_F(StockMovementsTest, SplitWritesBothHalvesOrNeither) {
    addEquipment(QStringLiteral("A001"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"),
                 QStringLiteral("0.05"), QStringLiteral("25"));
    Dataset row(db.conn());
    row.setSql(SourceEquipmentSql() + QStringLiteral(" Where (设备资料表.设备编码='A001')"));
    row.open();
    // Only a proposal, nothing is written yet. The first line keeps the code, the second gets "-1"
    // added, and the prices are halved: 0.05 becomes 0.025 and 25 becomes 12.5.
    auto [l1, l2] = ProposeSplit(row);
    EXPECT_EQ(l1.code, QStringLiteral("A001"));
    EXPECT_EQ(l1.name, QStringLiteral("发电机-拆1"));
    EXPECT_EQ(l2.code, QStringLiteral("A001-1"));
    EXPECT_EQ(l2.name, QStringLiteral("发电机-拆2"));
    EXPECT_EQ(l1.standardPrice, QStringLiteral("0.025"));
    EXPECT_EQ(l2.price, QStringLiteral("12.5"));
    EXPECT_EQ(l2.remark, QStringLiteral("新-分拆2"));
    l1.unit = QStringLiteral("套"); // each line's unit box decides its own row
    SplitResult r = SplitEquipment(db.conn(), SplitSource::of(row), l1, l2);
    ASSERT_TRUE(r.done) << r.warning.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表")), 2);
    // Both halves must stay with the lessee and keep the start date, otherwise one of them would
    // fail the row check.
    for (const char* code : {"A001", "A001-1"}) {
        const QString c = QString::fromUtf8(code);
        EXPECT_EQ(holderOf(c), QStringLiteral("华东建设")) << code;
        EXPECT_EQ(column(c, QStringLiteral("起租日期")), QStringLiteral("2024-03-01")) << code;
        EXPECT_EQ(column(c, QStringLiteral("标准租价")), QStringLiteral("0.025")) << code;
        EXPECT_EQ(column(c, QStringLiteral("设备价值")), QStringLiteral("400")) << code;
        EXPECT_TRUE(getErrorSBmessage(rowOf(c).holder, rowOf(c).sourceType, rowOf(c).startDate).isEmpty())
            << code;
    }
    EXPECT_EQ(column(QStringLiteral("A001"), QStringLiteral("计量单位")), QStringLiteral("套"));
    EXPECT_EQ(column(QStringLiteral("A001-1"), QStringLiteral("计量单位")), QStringLiteral("台"));
    EXPECT_EQ(column(QStringLiteral("A001-1"), QStringLiteral("名称简码")), QStringLiteral("FDJ-C2"));

    // a second split proposes A001-1 again
    row.requery();
    // The proposal does not look for codes already taken: it offers A001-1 once more, and the
    // clash is found only by SplitEquipment.
    std::tie(l1, l2) = ProposeSplit(row);
    // Taken after the requery, so it describes the row as the first split left it. The attempts
    // below can share it because none of them changes the row.
    const SplitSource shown = SplitSource::of(row);
    r = SplitEquipment(db.conn(), shown, l1, l2);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.warning, QStringLiteral("分拆后的编码(A001-1)重复！"));

    // a line-2 value that does not fit leaves neither half written
    const QString before = column(QStringLiteral("A001"), QStringLiteral("设备名称"));
    // A free code gets this attempt past the duplicate check, so that it fails on the overlong
    // name instead.
    l2.code = QStringLiteral("A001-2");
    l2.name = QString(300, u'长');
    r = SplitEquipment(db.conn(), shown, l1, l2);
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.warning.startsWith(QStringLiteral("分拆出错："))) << r.warning.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表")), 2);
    // The first half would have renamed A001, so an unchanged name shows that it was not kept on
    // its own.
    EXPECT_EQ(column(QStringLiteral("A001"), QStringLiteral("设备名称")), before);
    // The name is made short again to leave the price as the only bad value; the warning has to
    // name its column.
    l2.name = QStringLiteral("x");
    l2.price = QStringLiteral("abc");
    r = SplitEquipment(db.conn(), shown, l1, l2);
    EXPECT_TRUE(r.warning.contains(QStringLiteral("本期租价"))) << r.warning.toStdString();
    // an empty line-2 code does nothing at all
    l2.code = QStringLiteral("  ");
    // Blanks count as empty. This is a third outcome, not done and without a warning, so a caller
    // cannot take an empty warning for success.
    r = SplitEquipment(db.conn(), shown, l1, l2);
    EXPECT_FALSE(r.done);
    EXPECT_TRUE(r.warning.isEmpty());
}

} // namespace
