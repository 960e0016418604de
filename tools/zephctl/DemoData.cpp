/*
 * Fills databases with generated rental data and recalculates the stored short codes. Creating a
 * demo database commits the units, equipment, staff and users first, then runs two month-end
 * renewals over them to get a ledger. The two seeding routines add bulk instead: equipment first,
 * then ledger months copied from whatever equipment is rented at that moment, so seeding a ledger
 * with nothing rented writes no entries. Both ways of making equipment share the category helper,
 * the kind table and one insert statement. The random generators have fixed seeds, but dates count
 * back from today, so results repeat only within the same day.
 */
#include "DemoData.h"

#include "accounting/LedgerEntries.h"
#include "accounting/Renewal.h"
#include "accounting/RentComputation.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "gridtools/CommonProcs.h"
#include "stocktake/StockTakeTables.h"

#include <QDate>
#include <QRandomGenerator>
#include <QStringList>
#include <array>

namespace zeph {

namespace {

// Adds a category under parent (0 for the root) and returns its id; the path follows the parent's.
int addCategory(Connection& c, const QString& table, int parent, const QString& name, const QString& parentPath) {
    // A new category starts with 底标识 2, the mark of a leaf; it turns to 1 when a child is added
    // under it. SeedEquipment relies on this to find the leaves again.
    c.execute(QStringLiteral("insert into %1 (父类号,类名称,底标识) values (:p,:n,2)").arg(table),
              {{QStringLiteral("p"), parent}, {QStringLiteral("n"), name}});
    // The path contains the category's own id, which exists only after the insert, hence insert
    // first and update second. A root with id 1 gets "-1-", and a child with id 5 under it gets
    // "-1-5-".
    const int id = int(c.lastInsertId());
    const QString path = (parentPath.isEmpty() ? QStringLiteral("-") : parentPath) + QString::number(id) + QLatin1Char('-');
    c.execute(QStringLiteral("update %1 set 分类串=:s where 类别号=:id").arg(table),
              {{QStringLiteral("s"), path}, {QStringLiteral("id"), id}});
    // The parent now has a child; a root marks itself.
    c.execute(QStringLiteral("update %1 set 底标识=1 where 类别号=:id").arg(table),
              {{QStringLiteral("id"), parent != 0 ? parent : id}});
    return id;
}

// Reads the path back from the table, so the category must already have gone through addCategory.
// Callers fetch it once per parent and pass it on for each child.
QString pathOf(Connection& c, const QString& table, int id) {
    return c.scalar(QStringLiteral("select 分类串 from %1 where 类别号=:id").arg(table), {{QStringLiteral("id"), id}}).toString();
}

// The type has to be one of the names makeUnitTree creates. Another text would find no category in
// its map and give the unit category 0.
struct Unit {
    const char* name;
    const char* full;
    const char* type;
    const char* rule;
};

// The order counts: lessees are dealt to the two regions in turn, and the random draws follow the
// rows. Warehouses, lessees, repair shops and customer stores each need at least one row, because
// FillDemoData picks from those lists without checking for an empty one.
const Unit kUnits[] = {
    {"一号仓库", "本公司一号仓库", "内部仓库", " "},
    {"二号仓库", "本公司二号仓库", "内部仓库", " "},
    {"南区仓库", "本公司南区仓库", "内部仓库", " "},
    {"北区仓库", "本公司北区仓库", "内部仓库", " "},
    {"东郊仓库", "本公司东郊仓库", "内部仓库", " "},
    {"宏达建筑", "宏达建筑工程有限公司", "租赁单位", "含停租日"},
    {"中建三局项目部", "中建三局第二工程公司项目部", "租赁单位", "不含停租日"},
    {"华城路桥", "华城路桥建设集团有限公司", "租赁单位", "不含停租日"},
    {"东方市政", "东方市政工程有限公司", "租赁单位", "含停租日"},
    {"远大钢构", "远大钢结构工程有限公司", "租赁单位", " "},
    {"新世纪装饰", "新世纪装饰工程有限公司", "租赁单位", "不含停租日"},
    {"城东机修厂", "城东机械修理厂", "维修单位", " "},
    {"恒力维修中心", "恒力工程机械维修中心", "维修单位", " "},
    {"金工修理部", "金工机电修理部", "维修单位", " "},
    {"顺达机电", "顺达机电设备维修有限公司", "维修单位", " "},
    {"利民修配厂", "利民汽车修配厂", "维修单位", " "},
    {"宏达项目仓库", "宏达建筑工程项目仓库", "客户仓库", " "},
    {"中建临时仓库", "中建三局临时仓库", "客户仓库", " "},
    {"华城工地仓库", "华城路桥工地仓库", "客户仓库", " "},
    {"东方材料库", "东方市政材料库", "客户仓库", " "},
    {"远大堆场", "远大钢构堆场", "客户仓库", " "},
    {"报废账户", "设备报废账户", "报废账户", " "},
    {"报废待处理", "报废设备待处理", "报废账户", " "},
    {"报废拆解", "报废设备拆解", "报废账户", " "},
    {"报废回收", "报废设备回收", "报废账户", " "},
    {"报废封存", "报废设备封存", "报废账户", " "},
};

// One index picks both name and spec, so names[1] belongs with specs[1]. The prefix must differ
// between kinds, because demo equipment codes are the prefix plus a number that restarts at 1 for
// each kind. Both ends of the price ranges can be drawn.
struct Kind {
    const char* group;
    const char* category;
    const char* prefix;
    const char* names[3];
    const char* specs[3];
    const char* measure;
    int priceLow, priceHigh; // daily rent in yuan
    int valueLow, valueHigh; // purchase price in yuan
};

const Kind kKinds[] = {
    {"发电设备", "柴油发电机", "FD", {"柴油发电机组", "静音柴油发电机", "移动柴油发电机"}, {"50kW", "120kW", "300kW"}, "台", 180, 900, 40000, 260000},
    {"发电设备", "汽油发电机", "QF", {"汽油发电机", "便携汽油发电机", "变频汽油发电机"}, {"3kW", "5kW", "8kW"}, "台", 40, 120, 3000, 12000},
    {"土方机械", "挖掘机", "WJ", {"履带挖掘机", "小型挖掘机", "轮式挖掘机"}, {"PC60", "PC200", "PC360"}, "台", 600, 2600, 250000, 1600000},
    {"土方机械", "装载机", "ZZ", {"轮式装载机", "滑移装载机", "侧卸装载机"}, {"ZL30", "ZL50", "S650"}, "台", 500, 1600, 180000, 700000},
    {"脚手架", "钢管脚手架", "JS", {"钢管脚手架", "扣件式脚手架", "碗扣式脚手架"}, {"48×3.5", "48×3.2", "60×3.2"}, "套", 15, 60, 2000, 9000},
    {"脚手架", "门式脚手架", "MS", {"门式脚手架", "轻型门架", "重型门架"}, {"1219×1930", "1219×1700", "914×1700"}, "套", 10, 45, 1500, 6000},
    {"起重设备", "塔式起重机", "TD", {"塔式起重机", "平头塔吊", "动臂塔吊"}, {"QTZ63", "QTZ80", "QTZ125"}, "台", 1200, 4800, 350000, 1800000},
    {"起重设备", "汽车吊", "QC", {"汽车起重机", "全地面起重机", "随车吊"}, {"25吨", "50吨", "8吨"}, "台", 1500, 6000, 500000, 2600000},
    {"混凝土设备", "搅拌机", "JB", {"混凝土搅拌机", "砂浆搅拌机", "强制式搅拌机"}, {"JZC350", "JS500", "HJ325"}, "台", 80, 300, 8000, 60000},
    {"混凝土设备", "振动棒", "ZD", {"插入式振动棒", "平板振动器", "附着式振动器"}, {"ZN50", "ZB11", "ZF15"}, "个", 8, 30, 400, 2500},
    {"泵类", "水泵", "SB", {"潜水泵", "污水泵", "离心水泵"}, {"QDX15", "WQ50", "IS80"}, "台", 20, 120, 1200, 9000},
    {"泵类", "混凝土泵", "HB", {"拖式混凝土泵", "车载混凝土泵", "细石混凝土泵"}, {"HBT60", "HBT80", "HBT40"}, "台", 800, 3000, 300000, 900000},
};

// The placeholders are filled by equipmentParams; a column added here needs its entry there as
// well.
const QString kInsertEquipment = QStringLiteral(
    "insert into 设备资料表 (设备编码,分类编号,标示编号,设备名称,规格型号,备注说明,购置日期,计量单位,名称简码,所在单位,"
    "标准租价,购置价格,设备价值,本期租价,起租日期,预定维修) values (:code,:cat,:tag,:name,:spec,:remark,:bought,"
    ":measure,:short,:holder,:price,:cost,:value,:current,:start,:repair)");

Params equipmentParams(const QString& code, int cat, const QString& name, const QString& spec, const QString& measure,
                       const QDate& bought, const Value& holder, Money price, Money cost, const Value& start,
                       const QString& repair, const QString& remark) {
    // A start date is what makes a piece count as rented: with one, the current rent is the
    // standard price; without one, both columns are stored as null.
    const bool rented = !start.isNull();
    // The tag takes the last five characters of the code: FD-0007 gives BQ-0007 and S0000012 gives
    // BQ00012. The present value is eight tenths of the cost, divided before multiplying so that
    // the intermediate never exceeds the cost.
    return {{QStringLiteral("code"), code},
            {QStringLiteral("cat"), cat},
            {QStringLiteral("tag"), QStringLiteral("BQ") + code.right(5)},
            {QStringLiteral("name"), name},
            {QStringLiteral("spec"), spec},
            {QStringLiteral("remark"), remark},
            {QStringLiteral("bought"), bought.toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("measure"), measure},
            {QStringLiteral("short"), MakeNameShortCode(name).left(10)},
            {QStringLiteral("holder"), holder},
            {QStringLiteral("price"), price},
            {QStringLiteral("cost"), cost},
            {QStringLiteral("value"), Money::fromUnits(cost.units() / 10 * 8)},
            {QStringLiteral("current"), rented ? Value(price) : Value()},
            {QStringLiteral("start"), start},
            {QStringLiteral("repair"), repair}};
}

// The unit categories of the demo: root and one category per unit type.
QHash<QString, int> makeUnitTree(Connection& c) {
    // Maps each unit type to its category id. The root is not in the map, so callers can look up a
    // unit's type directly.
    QHash<QString, int> cats;
    const int root = addCategory(c, QStringLiteral("单位分类表"), 0, QStringLiteral("全部"), QString());
    // Read after the root is stored, since the paths of the five children start with it.
    const QString rootPath = pathOf(c, QStringLiteral("单位分类表"), root);
    for (const char* t : {"内部仓库", "租赁单位", "维修单位", "客户仓库", "报废账户"})
        cats.insert(QString::fromUtf8(t), addCategory(c, QStringLiteral("单位分类表"), root, QString::fromUtf8(t), rootPath));
    return cats;
}

// Runs the month-end renewal at the given date over every lessee's unit started before it, as the
// firm's month-end run would have: one entry per unit in the date's month, periods advanced.
void renewDemoUnits(Connection& c, const QDate& date) {
    Dataset equipment(c);
    equipment.setSql(rentEquipmentBaseSql() + QStringLiteral(" where (单位资料表.单位类型=:type)") +
                     rentEquipmentOrder());
    equipment.setParam(QStringLiteral("type"), QStringLiteral("租赁单位"));
    equipment.open();
    // The codes are collected first and renewed in one call. A unit must have started before the
    // date itself: for a run on 31 March, one started on the 30th is taken and one started on the
    // 31st is not.
    QStringList codes;
    for (equipment.first(); !equipment.eof(); equipment.next()) {
        const QDateTime start = equipment.asDate(QStringLiteral("起租日期"));
        if (start.isValid() && start.date() < date) codes << equipment.asString(QStringLiteral("设备编码"));
    }
    // With nothing to bill, the renewal is not called at all.
    if (codes.isEmpty()) return;
    const RunResult result =
        RenewUnits(c, RenewalRequest{EquipmentScope::ofCodes(codes), date, QStringLiteral("ADMIN"), {}});
    // An incomplete run becomes an exception, so the caller does not carry on with a partly
    // written ledger.
    if (!result.complete) throw DbError(DbError::Code::Generic, result.warning);
}

} // namespace

void CreateDatabaseIn(const QString& dir, bool demo) {
    // The demo rows go in before the file gets its real name: all of it or nothing. A new file has
    // the stock-take's tables already, as the start-up upgrade would add them.
    CreateDeliveredDatabase(dir, DatabasePassword(), [demo](Connection& c) {
        // Done for a plain database as well as for a demo one; only the rows below depend on the
        // flag.
        EnsureStockTakeTables(c);
        if (demo) FillDemoData(c);
    });
}

// Expects a database without units, equipment, staff or these users, since it inserts them with
// fixed names and codes and checks for none of them.
void FillDemoData(Connection& c) {
    Connection::Transaction tx(c);
    // With a fixed seed the same draws come in the same order on each run. Adding or removing a
    // single draw shifts the values of everything generated after it.
    QRandomGenerator rng(20261215);
    c.execute(QStringLiteral("update 基础定义表 set 项目名称=:n where 项目编码='0000'"),
              {{QStringLiteral("n"), QStringLiteral("华东工程设备租赁有限公司")}});

    // units
    const QHash<QString, int> unitCats = makeUnitTree(c);
    // lessees split into two regions, so scopes can be narrower than "all lessees"
    const QString lesseePath = pathOf(c, QStringLiteral("单位分类表"), unitCats.value(QStringLiteral("租赁单位")));
    // Adding these two children turns the lessee category from a leaf into a parent, so the
    // lessees themselves are filed under the regions and not directly under it.
    const int east = addCategory(c, QStringLiteral("单位分类表"), unitCats.value(QStringLiteral("租赁单位")), QStringLiteral("城东客户"), lesseePath);
    const int west = addCategory(c, QStringLiteral("单位分类表"), unitCats.value(QStringLiteral("租赁单位")), QStringLiteral("城西客户"), lesseePath);
    // These lists collect the unit names by type while the units are inserted, and the equipment
    // loop draws its holders from them.
    QStringList warehouses, lessees, repairs, customers;
    int lesseeNo = 0;
    for (const Unit& u : kUnits) {
        const QString type = QString::fromUtf8(u.type);
        int cat = unitCats.value(type);
        // Even numbers go east and odd ones west: 宏达建筑 east, 中建三局项目部 west, and so on, which gives
        // three of the six lessees to each region.
        if (type == QStringLiteral("租赁单位"))
            cat = (lesseeNo++ % 2 == 0) ? east : west;
        const QString name = QString::fromUtf8(u.name);
        c.execute(QStringLiteral("insert into 单位资料表 (单位简称,名称简码,分类编号,单位全称,地址,联系人,电话,Email,单位类型,租金计算) "
                                 "values (:n,:s,:c,:f,:a,:p,:t,:e,:ty,:r)"),
                  {{QStringLiteral("n"), name},
                   {QStringLiteral("s"), MakeNameShortCode(name).left(10)},
                   {QStringLiteral("c"), cat},
                   {QStringLiteral("f"), QString::fromUtf8(u.full)},
                   {QStringLiteral("a"), QStringLiteral("江城市%1路%2号").arg(QStringList{"建设", "解放", "人民", "中山", "滨江"}[int(rng.bounded(5))]).arg(rng.bounded(1, 300))},
                   {QStringLiteral("p"), QStringList{"张经理", "李主任", "王工", "赵师傅", "陈会计"}[int(rng.bounded(5))]},
                   {QStringLiteral("t"), QStringLiteral("0571-8%1").arg(rng.bounded(1000000, 9999999))},
                   {QStringLiteral("e"), QStringLiteral("contact%1@example.cn").arg(rng.bounded(100, 999))},
                   {QStringLiteral("ty"), type},
                   {QStringLiteral("r"), QString::fromUtf8(u.rule)}});
        // Scrap accounts match no branch, so no demo equipment is held by one.
        if (type == QStringLiteral("内部仓库"))
            warehouses << name;
        else if (type == QStringLiteral("租赁单位"))
            lessees << name;
        else if (type == QStringLiteral("维修单位"))
            repairs << name;
        else if (type == QStringLiteral("客户仓库"))
            customers << name;
    }

    // equipment categories: groups, then kinds
    const int eqRoot = addCategory(c, QStringLiteral("设备分类表"), 0, QStringLiteral("全部"), QString());
    const QString eqRootPath = pathOf(c, QStringLiteral("设备分类表"), eqRoot);
    QHash<QString, int> groups;
    // Filled in the order of kKinds, so kindCat[ki] is the category of kKinds[ki].
    QVector<int> kindCat;
    for (const Kind& k : kKinds) {
        const QString g = QString::fromUtf8(k.group);
        // A group is created when its first kind comes up and reused by later ones, so kinds of
        // one group need not stand next to each other in the table.
        if (!groups.contains(g))
            groups.insert(g, addCategory(c, QStringLiteral("设备分类表"), eqRoot, g, eqRootPath));
        const int gid = groups.value(g);
        kindCat << addCategory(c, QStringLiteral("设备分类表"), gid, QString::fromUtf8(k.category), pathOf(c, QStringLiteral("设备分类表"), gid));
    }

    // equipment: about 320 pieces
    const QDate today = QDate::currentDate();
    int serial = 0;
    for (int ki = 0; ki < int(std::size(kKinds)); ++ki) {
        const Kind& k = kKinds[ki];
        // Between 20 and 31 pieces for each of the 12 kinds, so 240 to 372 in all.
        const int count = 20 + int(rng.bounded(12));
        for (int i = 0; i < count; ++i) {
            ++serial;
            const int variant = int(rng.bounded(3));
            // For example FD-0001, FD-0002, then QF-0001 for the next kind.
            const QString code = QStringLiteral("%1-%2").arg(QString::fromUtf8(k.prefix)).arg(i + 1, 4, 10, QLatin1Char('0'));
            const QString name = QString::fromUtf8(k.names[variant]);
            // The +1 makes the upper price reachable: for 180 to 900 the draw is 0 to 720. Half of
            // the pieces get a further 5000 money units on top.
            const Money price = Money::fromInt(k.priceLow + int(rng.bounded(k.priceHigh - k.priceLow + 1))) +
                                Money::fromUnits(rng.bounded(2) ? 5000 : 0);
            // Cut down to whole hundreds: 41234 becomes 41200. The lower bounds in kKinds are all
            // multiples of 100, so the cut never goes below them.
            const Money cost = Money::fromInt((k.valueLow + int(rng.bounded(k.valueHigh - k.valueLow + 1))) / 100 * 100);
            const QDate bought = today.addDays(-int(rng.bounded(30, 1500)));
            // One roll from 0 to 99 decides where the piece is: 12 in 100 are not in stock, 40 in
            // a warehouse, 32 with a lessee, 8 in repair and 8 in a customer's store.
            const int where = int(rng.bounded(100));
            // Both stay null unless a branch below sets them. Only the lessee branch sets a start
            // date, and so only those pieces are rented.
            Value holder;
            Value start;
            QString remark;
            if (where < 12) { // not yet in stock
                remark = QStringLiteral("待入库");
            } else if (where < 52) {
                holder = warehouses[int(rng.bounded(warehouses.size()))];
            } else if (where < 84) {
                holder = lessees[int(rng.bounded(lessees.size()))];
                // 1 to 74 days ago. The older of the two ledger runs below is dated at most 62
                // days back (31 days of this month plus 31 of the last), so the range reaches past
                // it and both months can get entries.
                start = Value(today.addDays(-int(rng.bounded(1, 75))));
            } else if (where < 92) {
                holder = repairs[int(rng.bounded(repairs.size()))];
                remark = QStringLiteral("返修中");
            } else {
                holder = customers[int(rng.bounded(customers.size()))];
            }
            // Every piece gets a planned repair shop, also when it is not in repair now.
            const QString repair = repairs[int(rng.bounded(repairs.size()))];
            c.execute(kInsertEquipment, equipmentParams(code, kindCat[ki], name, QString::fromUtf8(k.specs[variant]),
                                                        QString::fromUtf8(k.measure), bought, holder, price, cost, start,
                                                        repair, remark));
        }
    }

    // staff
    const int staffRoot = addCategory(c, QStringLiteral("人员分类表"), 0, QStringLiteral("全部"), QString());
    const QString staffPath = pathOf(c, QStringLiteral("人员分类表"), staffRoot);
    // The order matters: the dept field of the people below is an index into this array, 0 for
    // 仓储部, 1 for 业务部 and 2 for 财务部.
    const int depts[] = {addCategory(c, QStringLiteral("人员分类表"), staffRoot, QStringLiteral("仓储部"), staffPath),
                         addCategory(c, QStringLiteral("人员分类表"), staffRoot, QStringLiteral("业务部"), staffPath),
                         addCategory(c, QStringLiteral("人员分类表"), staffRoot, QStringLiteral("财务部"), staffPath)};
    struct Person {
        const char* shortName;
        const char* name;
        const char* sex;
        const char* born;
        const char* joined;
        int dept;
    } people[] = {{"老张", "张建国", "男", "1972-03-14", "2003-07-01", 0}, {"小李", "李晓燕", "女", "1990-11-02", "2015-03-16", 0},
                  {"王师傅", "王德明", "男", "1968-06-21", "1999-09-01", 0}, {"刘经理", "刘志强", "男", "1980-01-30", "2008-05-12", 1},
                  {"陈红", "陈红", "女", "1986-08-08", "2011-02-20", 1},     {"赵斌", "赵斌", "男", "1992-12-12", "2018-06-01", 1},
                  {"孙会计", "孙丽华", "女", "1978-04-05", "2005-10-10", 2}, {"周出纳", "周敏", "女", "1994-09-19", "2020-04-01", 2}};
    // The short code comes from the full name and not from the familiar one, the same column
    // RecomputeShortCodes uses for staff.
    for (const Person& p : people)
        c.execute(QStringLiteral("insert into 人员资料表 (人员名称,名称简码,分类编号,姓名,性别,出生年月,入司时间,住址) values (:a,:b,:c,:d,:e,:f,:g,:h)"),
                  {{QStringLiteral("a"), QString::fromUtf8(p.shortName)},
                   {QStringLiteral("b"), MakeNameShortCode(QString::fromUtf8(p.name)).left(10)},
                   {QStringLiteral("c"), depts[p.dept]},
                   {QStringLiteral("d"), QString::fromUtf8(p.name)},
                   {QStringLiteral("e"), QString::fromUtf8(p.sex)},
                   {QStringLiteral("f"), QString::fromUtf8(p.born)},
                   {QStringLiteral("g"), QString::fromUtf8(p.joined)},
                   {QStringLiteral("h"), QStringLiteral("江城市滨江路%1号").arg(rng.bounded(1, 200))}});

    // users: the administrator with every right, a clerk with fewer rights and narrower scopes
    struct Scope {
        QString name, code;
    };
    // Each scope is stored as a pair of columns, the category's name and its code, so the two must
    // be passed together. The password is stored only as a hash.
    const auto addUser = [&](const QString& name, const QString& password, const QString& rights, const Scope& store,
                             const Scope& lessee, const Scope& repair, const Scope& scrap) {
        c.execute(QStringLiteral("insert into 用户权限表 (用户名称,用户口令,权限字串,内部仓库,内部仓库代码,租赁单位,租赁单位代码,"
                                 "维修单位,维修单位代码,报废账目,报废账目代码) values (:n,:p,:r,:w,:wc,:l,:lc,:m,:mc,:s,:sc)"),
                  {{QStringLiteral("n"), name},        {QStringLiteral("p"), HashUserPassword(password)},
                   {QStringLiteral("r"), rights},      {QStringLiteral("w"), store.name},
                   {QStringLiteral("wc"), store.code}, {QStringLiteral("l"), lessee.name},
                   {QStringLiteral("lc"), lessee.code}, {QStringLiteral("m"), repair.name},
                   {QStringLiteral("mc"), repair.code}, {QStringLiteral("s"), scrap.name},
                   {QStringLiteral("sc"), scrap.code}});
    };
    // Scope codes are unit category ids kept as text, as the clerk's scopes below show. The 1 is a
    // literal that goes with the root's name, so it depends on the unit root being the first row
    // numbered in 单位分类表.
    const Scope all{QStringLiteral("全部"), QString::number(1)};
    // No scope is written as a single space in both columns, not as null or an empty text.
    const Scope none{QStringLiteral(" "), QStringLiteral(" ")};
    addUser(QStringLiteral("ADMIN"), QStringLiteral("admin123"), QStringLiteral("11111111111111111111"), all, all, all, all);
    // The clerk's lessee scope is one region, so it covers half of the lessees.
    addUser(QStringLiteral("小王"), QStringLiteral("xw123"), QStringLiteral("1110000000000100"),
            {QStringLiteral("内部仓库"), QString::number(unitCats.value(QStringLiteral("内部仓库")))},
            {QStringLiteral("城东客户"), QString::number(east)}, none, none);
    // Everything up to here is kept or lost together. The ledger runs come after the commit, so a
    // failure in them leaves these rows in the file and reaches the caller as an exception.
    tx.commit();

    // Two months of rent ledger: the last two month-end runs, the older one audited, so that a
    // first look at the ledger windows shows entries of both kinds.
    const QDate thisMonth(today.year(), today.month(), 1);
    // The last day of the month before last: on 15 March, thisMonth is 1 March, going back a month
    // gives 1 February, and a day less gives 31 January.
    const QDate older = thisMonth.addMonths(-1).addDays(-1);
    // The older month has to run first, because each run moves the start dates on and the next one
    // bills from there.
    renewDemoUnits(c, older);
    renewDemoUnits(c, thisMonth.addDays(-1));
    const QString olderMonth = older.toString(QStringLiteral("yyyy-MM"));
    // The filter on 日期 confines the audit mark to the older month, so the newer month's entries
    // stay unaudited.
    c.execute(QStringLiteral("update %1 set 审核日期=:a where 日期=:m").arg(LedgerTableNameOf(olderMonth)),
              {{QStringLiteral("a"), QStringLiteral("ADMIN ") + today.toString(QStringLiteral("yyyy-MM-dd"))},
               {QStringLiteral("m"), olderMonth}});
}

// Adds n pieces to an empty database or on top of existing rows, creating categories and units
// where they are lacking. With n at 0 or below, only those are added.
void SeedEquipment(Connection& c, int n) {
    Connection::Transaction tx(c);
    QRandomGenerator rng(4242);
    // 500 equipment categories: 20 groups of 24 kinds under the root
    QVector<int> cats;
    // One root, 20 groups and 480 kinds make 501 rows, so a second run finds at least 500 and
    // reuses them. The demo tree has only 19 rows (1 root, 6 groups, 12 kinds) and gets the new
    // groups added beside its own.
    if (const int existing = c.scalar(QStringLiteral("select count(*) from 设备分类表")).toInt(); existing < 500) {
        // An existing tree keeps its root, and the new groups hang under it; a second root is not
        // made.
        const int root = existing == 0
                             ? addCategory(c, QStringLiteral("设备分类表"), 0, QStringLiteral("全部"), QString())
                             : int(c.scalar(QStringLiteral("select top 1 类别号 from 设备分类表 where 父类号=0 order by 类别号")).toInt());
        const QString rootPath = pathOf(c, QStringLiteral("设备分类表"), root);
        for (int g = 0; g < 20; ++g) {
            const int gid = addCategory(c, QStringLiteral("设备分类表"), root, QStringLiteral("类别组%1").arg(g + 1), rootPath);
            const QString gpath = pathOf(c, QStringLiteral("设备分类表"), gid);
            for (int k = 0; k < 24; ++k)
                cats << addCategory(c, QStringLiteral("设备分类表"), gid, QStringLiteral("类别%1-%2").arg(g + 1).arg(k + 1), gpath);
        }
    } else {
        Dataset q(c);
        // Leaves only, as addCategory marks them; the root and the groups carry 1 and never
        // receive equipment.
        q.setSql(QStringLiteral("select 类别号 from 设备分类表 where 底标识=2"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            cats << int(q.asInteger(QStringLiteral("类别号")));
    }
    // units of every type when there are none
    QStringList holders;
    {
        Dataset q(c);
        // Scrap accounts are left out here and in the insert loop below, so none of them is drawn
        // as a holder.
        q.setSql(QStringLiteral("select 单位简称 from 单位资料表 where 单位类型<>'报废账户'"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            holders << q.asString(QStringLiteral("单位简称"));
    }
    QStringList lessees;
    if (holders.isEmpty()) {
        const QHash<QString, int> unitCats = makeUnitTree(c);
        for (const Unit& u : kUnits) {
            // Unlike in the demo, lessees are filed directly under their type's category, and
            // address and contact columns are not given.
            c.execute(QStringLiteral("insert into 单位资料表 (单位简称,名称简码,分类编号,单位全称,单位类型,租金计算) values (:n,:s,:c,:f,:t,:r)"),
                      {{QStringLiteral("n"), QString::fromUtf8(u.name)},
                       {QStringLiteral("s"), MakeNameShortCode(QString::fromUtf8(u.name)).left(10)},
                       {QStringLiteral("c"), unitCats.value(QString::fromUtf8(u.type))},
                       {QStringLiteral("f"), QString::fromUtf8(u.full)},
                       {QStringLiteral("t"), QString::fromUtf8(u.type)},
                       {QStringLiteral("r"), QString::fromUtf8(u.rule)}});
            if (QString::fromUtf8(u.type) != QStringLiteral("报废账户"))
                holders << QString::fromUtf8(u.name);
        }
    }
    {
        // Read after the insert above, so it covers both units found and units just created. It
        // can still be empty when the existing units include no lessee.
        Dataset q(c);
        q.setSql(QStringLiteral("select 单位简称 from 单位资料表 where 单位类型='租赁单位'"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            lessees << q.asString(QStringLiteral("单位简称"));
    }
    // Numbering goes on from the number of rows already there: with 306 pieces the first new code
    // is S0000307. This keeps codes apart as long as no seeded rows are deleted between runs.
    const int base = int(c.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt());
    const QDate today = QDate::currentDate();
    for (int i = 0; i < n; ++i) {
        const Kind& k = kKinds[rng.bounded(int(std::size(kKinds)))];
        const int variant = int(rng.bounded(3));
        const QString name = QString::fromUtf8(k.names[variant]);
        // 10 in 100 have no holder, 30 are rented to a lessee, and 60 go to a holder of whatever
        // type. Without lessees, the 30 go to that last group too.
        const int where = int(rng.bounded(100));
        Value holder, start;
        if (where >= 10) {
            if (where < 40 && !lessees.isEmpty()) {
                holder = lessees[int(rng.bounded(lessees.size()))];
                start = Value(today.addDays(-int(rng.bounded(1, 90))));
            } else {
                // The holders include lessees, but no start date is set here, so such a piece does
                // not count as rented and SeedLedger passes it over.
                holder = holders[int(rng.bounded(holders.size()))];
            }
        }
        const Money price = Money::fromInt(k.priceLow + int(rng.bounded(k.priceHigh - k.priceLow + 1)));
        // The category is drawn separately from the kind, so the name of a piece says nothing
        // about its category. Planned repair and remark are left empty.
        c.execute(kInsertEquipment,
                  equipmentParams(QStringLiteral("S%1").arg(base + i + 1, 7, 10, QLatin1Char('0')), cats[int(rng.bounded(cats.size()))],
                                  name, QString::fromUtf8(k.specs[variant]), QString::fromUtf8(k.measure),
                                  today.addDays(-int(rng.bounded(30, 2000))), holder, price,
                                  Money::fromInt(k.valueLow + int(rng.bounded(k.valueHigh - k.valueLow + 1))), start,
                                  QString(), QString()));
    }
    tx.commit();
}

// Writes one entry per rented piece for each of the given number of months, ending with the month
// of lastMonth, and returns how many were written. Zero or negative months touch nothing.
int SeedLedger(Connection& c, int months, const QDate& lastMonth) {
    if (months <= 0) return 0;
    Dataset rented(c);
    rented.setSql(rentEquipmentBaseSql() +
                  QStringLiteral(" where (单位资料表.单位类型=:type) and 设备资料表.起租日期 is not null") +
                  rentEquipmentOrder());
    rented.setParam(QStringLiteral("type"), QStringLiteral("租赁单位"));
    rented.open();

    // The equipment columns an entry copies, in the order of the insert below.
    static const char16_t* const kCopied[] = {u"设备编码", u"分类编号", u"标示编号", u"设备名称",
                                              u"规格型号", u"备注说明", u"购置日期", u"计量单位",
                                              u"标准租价", u"购置价格", u"设备价值", u"名称简码",
                                              u"所在单位", u"单位类型", u"租金计算"};
    // Two positions are used by number further down: 8 is the standard price, and the last is the
    // rent rule. Reordering kCopied or adding to its end means changing those too.
    constexpr int kCopiedCount = int(std::size(kCopied));
    struct Source {
        // Values in the order of kCopied. The current price is kept apart because it goes through
        // ComputeRent before it is stored.
        std::array<Value, kCopiedCount> values;
        Value price;
    };
    // The equipment is read once into memory and used again for each month, so all months show it
    // as it is now.
    std::vector<Source> sources;
    sources.reserve(size_t(rented.rowCount()));
    for (rented.first(); !rented.eof(); rented.next()) {
        Source s;
        for (int i = 0; i < kCopiedCount; ++i)
            s.values[size_t(i)] = rented.value(QString::fromUtf16(kCopied[i]));
        s.price = rented.value(QStringLiteral("本期租价"));
        sources.push_back(std::move(s));
    }

    QStringList columns;
    for (const char16_t* name : kCopied)
        columns << QString::fromUtf16(name);
    // These nine follow the copied fifteen. The inserts bind by position, so the values assigned
    // in the month loop must keep exactly this order.
    columns << QStringLiteral("日期") << QStringLiteral("账目生成") << QStringLiteral("本期租价")
            << QStringLiteral("起租日期") << QStringLiteral("核算日期") << QStringLiteral("本期天数")
            << QStringLiteral("本期租金") << QStringLiteral("本期总额") << QStringLiteral("生成时间");
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");

    int written = 0;
    Connection::Transaction tx(c);
    // Whatever day is passed, counting starts from the first of its month.
    const QDate last(lastMonth.year(), lastMonth.month(), 1);
    // Oldest month first: 3 months up to May gives March, April, May.
    for (int back = months - 1; back >= 0; --back) {
        const QDate first = last.addMonths(-back);
        // Stepping to the next month and back a day finds the last day whatever the month's
        // length, also in a leap year.
        const QDate end = first.addMonths(1).addDays(-1);
        const QString month = first.toString(QStringLiteral("yyyy-MM"));
        const QString table = LedgerTableNameOf(month);
        // A table is made only if it is lacking. If that fails, the exception leaves before the
        // commit, which covers all the months at once.
        if (!LedgerTableExists(c, table) && !CreateLedgerTable(c, table))
            throw DbError(DbError::Code::Generic, QStringLiteral("无法建立租金账目表：") + table);
        const QString insert = QStringLiteral("insert into %1 (%2) values (%3)")
                                   .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        const QString stamp = end.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:00:00");
        const QDateTime accountingDate(end, QTime(0, 0));
        // One buffer serves all rows of the month; each row overwrites every slot, so nothing
        // carries over.
        std::vector<Value> values(size_t(columns.size()));
        for (const Source& s : sources) {
            // a whole month billed at the unit's price, as a month-end run writes it
            RentRow rent;
            // The period starts on the first of the billed month and not on the piece's own start
            // date, so earlier months are billed in full even if the piece went out later.
            rent.startDate = Value(QDateTime(first, QTime(0, 0)));
            rent.rule = s.values[kCopiedCount - 1];
            rent.price = s.price;
            rent.standardPrice = s.values[8];
            ComputeRent(rent, accountingDate);
            int k = 0;
            for (const Value& v : s.values)
                values[size_t(k++)] = v;
            values[size_t(k++)] = month;
            values[size_t(k++)] = QStringLiteral("ADMIN");
            // Price and start date are taken from rent after the computation, so the entry agrees
            // with the days and totals stored beside them.
            values[size_t(k++)] = rent.price;
            values[size_t(k++)] = rent.startDate;
            values[size_t(k++)] = Value(accountingDate);
            values[size_t(k++)] = rent.days;
            values[size_t(k++)] = rent.rent;
            values[size_t(k++)] = rent.total;
            values[size_t(k++)] = stamp;
            c.executePositional(insert, values);
            ++written;
        }
        // Done once per month, also when nothing is rented: the month then has its table but no
        // entries.
        AddHistoryMonth(c, month);
    }
    tx.commit();
    return written;
}

// Brings 名称简码 in line with the present names and returns the number of rows changed. Copies of the
// code in ledger entries are not touched.
int RecomputeShortCodes(Connection& c) {
    struct Target {
        const char* table;
        const char* key;
        const char* name;
    } targets[] = {{"设备资料表", "设备编码", "设备名称"}, {"单位资料表", "单位简称", "单位简称"}, {"人员资料表", "人员名称", "姓名"}};
    int changed = 0;
    Connection::Transaction tx(c);
    for (const Target& t : targets) {
        Dataset q(c);
        const QString key = QString::fromUtf8(t.key);
        const QString name = QString::fromUtf8(t.name);
        // For units the name is also the key, and it is selected only once: 单位简称,名称简码 against
        // 设备编码,设备名称,名称简码 for equipment.
        const QString cols = key == name ? key : key + u',' + name;
        q.setSql(QStringLiteral("select %1,名称简码 from %2").arg(cols, QString::fromUtf8(t.table)));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            // the column holds 10 characters; a longer code is cut, never refused
            const QString code = MakeNameShortCode(q.asString(name)).left(10);
            // Rows already right are not written or counted, so a second run over unchanged names
            // returns 0.
            if (code == q.asString(QStringLiteral("名称简码")))
                continue;
            changed += c.execute(QStringLiteral("update %1 set 名称简码=:s where %2=:k").arg(QString::fromUtf8(t.table), key),
                                 {{QStringLiteral("s"), code}, {QStringLiteral("k"), q.asString(key)}});
        }
    }
    tx.commit();
    return changed;
}

} // namespace zeph
