// `zephctl move` runs the windows' routines headless: its refusals and its output are a contract
// for administrators' scripts.
#include "MovementFixture.h"
#include "support/Zephctl.h"

using namespace zeph;

namespace {

// The units stand in different states so that each outcome hangs on the condition under test: E1
// to E4 are on rent, W1 is in a warehouse and N1 has no holder yet. The command works on the
// database directory, and the tests then read the tables back through the fixture's own
// connection.
class MoveCommandTest : public test::MovementFixture {
protected:
    void SetUp() override {
        // The command acts as this account when --user is left out, so the cases without that
        // option depend on it.
        addUser(QStringLiteral("ADMIN"), QStringLiteral("11111111111111111"), QStringLiteral("1"),
                QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
        // a clerk for the warehouses and the 城东客户 lessees only, without the scrap right
        addUser(QStringLiteral("小王"), QStringLiteral("1110000000000100"), QStringLiteral("2"),
                QStringLiteral("7"), QString(), QString());
        // This start date is a boundary for both tests: a stop on 2024-03-10 is accepted and bills
        // one day, while a stop on 2024-03-09 is refused.
        addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-10"),
                     QStringLiteral("25"));
        for (const char* code : {"E2", "E3", "E4"})
            addEquipment(QString::fromUtf8(code), QStringLiteral("西城路桥"), QStringLiteral("2024-03-01"));
        addEquipment(QStringLiteral("W1"), QStringLiteral("北区仓库"));
        addEquipment(QStringLiteral("N1"), {});
        // The staff table holds this one person, so another name given to --staff is refused as
        // unknown.
        db.conn().execute(QStringLiteral("insert into 人员资料表 (人员名称) values ('老张')"));
        db.conn().close();
    }
    void addUser(const QString& name, const QString& rights, const QString& store, const QString& lessee,
                 const QString& repair, const QString& scrap) {
        db.conn().execute(
            QStringLiteral("insert into 用户权限表 "
                           "(用户名称,权限字串,内部仓库代码,租赁单位代码,维修单位代码,报废账目代码) "
                           "values (:n,:r,:a,:b,:c,:d)"),
            {{QStringLiteral("n"), name},
             {QStringLiteral("r"), rights},
             {QStringLiteral("a"), store},
             {QStringLiteral("b"), lessee},
             {QStringLiteral("c"), repair},
             {QStringLiteral("d"), scrap}});
    }
    test::CtlRun move(const QStringList& args) {
        return test::zephctl(QStringList{QStringLiteral("move"), db.dir()} + args);
    }
    // The log table goes by the year in which the command runs, not by --date: movements dated
    // 2024 are still logged under the current year.
    QString logTable() const { return QStringLiteral("记录表%1").arg(QDate::currentDate().year()); }
};

TEST_F(MoveCommandTest, StopsReproduceTheWindowsResults) {
    test::CtlRun r = move({"--kind", "1", "--to", "北区仓库", "--date", "2024-03-10", "E1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("E1: 从华东建设->北区仓库\n正常停租完毕,同时生成账目1条！\n"));
    EXPECT_EQ(text(QStringLiteral("select 本期天数 from 租金表2024")), QStringLiteral("1")); // 含停租日
    // No --user was given, so the entry carries the default account.
    EXPECT_EQ(text(QStringLiteral("select 账目生成 from 租金表2024")), QStringLiteral("ADMIN"));

    r = move(
        {"--kind", "2", "--to", "江城机修", "--date", "2024-03-10", "--staff", "老张", "E2", "E3", "E4"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("停租返修完毕,同时生成账目3条！\n"))) << r.out.toStdString();
    // Three unit lines and the closing summary make four line ends.
    EXPECT_EQ(r.out.count(QLatin1Char('\n')), 4);
    // One row from the first stop and three from this one; only the latter three name a staff
    // member, as the first command had no --staff.
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(logTable())), 4);
    EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where 人员名称='老张'").arg(logTable())), 3);
    EXPECT_EQ(entries(), 4);
    // Two commands and four bills leave a single row here; both commands are dated March 2024.
    EXPECT_EQ(count(QStringLiteral("select count(*) from 历史月份表")), 1);

    // N1 has no holder, so the output gives the supplier as its origin, and no entry count follows
    // because no rental period ends. The clerk may deliver to this lessee, whereas the refusal
    // table below has the same clerk turned away from another one.
    r = move({"--kind", "purchase", "--to", "华东建设", "--date", "2024-04-02", "--user", "小王", "N1"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("N1: 从供货单位->华东建设\n购置入库完毕！\n"));
    EXPECT_EQ(column(QStringLiteral("N1"), QStringLiteral("起租日期")), QStringLiteral("2024-04-02"));
    EXPECT_EQ(text(QStringLiteral("select 操作用户 from %1 where 设备编码='N1'").arg(logTable())),
              QStringLiteral("小王"));
}

TEST_F(MoveCommandTest, RefusalsPrintWhyAndChangeNothing) {
    // Each case breaks one rule with the other arguments acceptable. Where E1 is listed before a
    // bad second unit, the whole command must be refused, not just the second unit. The pair E1
    // and e1 shows that codes are compared without regard to case, and the message quotes the
    // repeated spelling.
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--kind", "1", "--to", "北区仓库", "X9"}, "设备\"X9\"不存在！"},
        {{"--kind", "0", "--to", "华东建设", "E2"}, "设备\"E2\"在\"西城路桥\"（租赁单位），不能租赁出库！"},
        {{"--kind", "0", "--to", "华东建设", "N1"}, "设备\"N1\"尚未入库，不能租赁出库！"},
        {{"--kind", "1", "--to", "江城机修", "E1"},
         "目标单位\"江城机修\"是\"维修单位\"，不能作为正常停租的目标！"},
        {{"--kind", "1", "--to", "没有的单位", "E1"}, "目标单位\"没有的单位\"不存在！"},
        {{"--kind", "0", "--to", "西城路桥", "--user", "小王", "W1"},
         "对目标单位\"西城路桥\"权限不足（不在用户\"小王\"的可操作范围内）！"},
        {{"--kind", "4", "--to", "报废库", "--user", "小王", "--staff", "老张", "W1"},
         "用户\"小王\"没有设备报废的权限！"},
        {{"--kind", "2", "--to", "江城机修", "E1"}, "请选择人员！"},
        {{"--kind", "2", "--to", "江城机修", "--staff", "无名氏", "E1"}, "人员\"无名氏\"不存在！"},
        {{"--kind", "1", "--to", "北区仓库", "--date", "2024-03-09", "E1"},
         "\"E1\"要停租，请正确选择停租日期(大于起租日期)！"},
        {{"--kind", "5", "--to", "北区仓库", "E1", "W1"}, "\"W1\"已经在【北区仓库】,不用操作！"},
        {{"--kind", "5", "--to", "北区仓库", "E1", "e1"}, "设备编码重复：e1"},
        {{"--kind", "purchase", "--to", "北区仓库", "W1"},
         "设备\"W1\"已入库（在\"北区仓库\"），不是未入库设备！"},
        {{"--kind", "7", "--to", "北区仓库", "E1"}, "业务种类不正确：7（应为 0 到 5 或 purchase）"},
        {{"--kind", "1", "--to", "北区仓库", "--date", "2024-02-30", "E1"},
         "日期不正确：2024-02-30（应为 yyyy-mm-dd）"},
        {{"--kind", "1", "--to", "北区仓库", "--user", "nobody", "E1"}, "用户\"nobody\"不存在！"},
    };
    // The cases share one database and run in order, so a case that wrote something would also
    // disturb those after it. The error text must match exactly, line end included, with exit code
    // 1 and nothing on standard output.
    for (const auto& c : cases) {
        const test::CtlRun r = move(c.args);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_EQ(r.err, QString::fromUtf8(c.err) + QLatin1Char('\n')) << c.err;
        EXPECT_TRUE(r.out.isEmpty()) << c.err;
    }
    // The table appears only once a movement is logged, so its absence covers all the cases at
    // once.
    EXPECT_FALSE(db.conn().tableExists(logTable()));
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(holderOf(QStringLiteral("E1")), QStringLiteral("华东建设"));
    EXPECT_EQ(holderOf(QStringLiteral("W1")), QStringLiteral("北区仓库"));
}

} // namespace
