/*
 * Decides whether register rows may be deleted and deletes them as one unit. The kind of register
 * picks the check: equipment is tested for being on rent, units for equipment still standing under
 * their name, and staff rows pass untested. A check answers with a ready message for the user, and
 * an empty string means no objection. DeleteMembers runs the check first and turns a message into
 * an exception before any row is touched.
 */
#include "masterdata/MemberDelete.h"

#include "data/Dataset.h"
#include "data/DbError.h"

namespace zeph {

namespace {
// A refusal names this many rows at most; the count says how many there are.
constexpr int kNamed = 5;

// The left join keeps equipment whose 所在单位 matches no unit, so its start date is still looked at.
// Keys that find no row are skipped. With 7 of the keys on rent, the text says 7, names the first
// 5 and ends in 等.
QString RentedEquipment(Connection& c, const QStringList& keys) {
    Dataset q(c);
    q.setLockRows(true);
    q.setSql(QStringLiteral(
        "select 设备资料表.设备编码, 设备资料表.所在单位, 设备资料表.起租日期, 单位资料表.单位类型 "
        "from 设备资料表 left join 单位资料表 on 设备资料表.所在单位 = 单位资料表.单位简称 "
        "where 设备资料表.设备编码=:k"));
    QStringList named;
    int rented = 0;
    for (const QString& key : keys) {
        q.close();
        q.setParam(QStringLiteral("k"), key);
        q.open();
        if (q.isEmpty()) continue;
        q.first();
        const QString holder = q.asString(QStringLiteral("所在单位")).trimmed();
        // at a lessee, or billed from a start date that no stop has cleared yet
        const bool atLessee = q.asString(QStringLiteral("单位类型")).trimmed() == QStringLiteral("租赁单位");
        const bool started = !q.asString(QStringLiteral("起租日期")).trimmed().isEmpty();
        if (!atLessee && !started) continue;
        ++rented;
        if (named.size() < kNamed)
            named << (holder.isEmpty()
                          ? q.asString(QStringLiteral("设备编码"))
                          : QStringLiteral("%1（%2）").arg(q.asString(QStringLiteral("设备编码")), holder));
    }
    if (rented == 0) return {};
    QString list = named.join(QStringLiteral("、"));
    if (rented > named.size()) list += QStringLiteral("等");
    return QStringLiteral("设备在租，不能删除！\n在租%1台：%2").arg(QString::number(rented), list);
}

// Lines are gathered for every key before the cut, so the remainder is exact: 7 units with
// equipment give 5 lines and then 另有2个.
QString UnitsHoldingEquipment(Connection& c, const QStringList& keys) {
    QStringList lines;
    for (const QString& key : keys) {
        const qint64 held = c.scalar(QStringLiteral("select count(*) from 设备资料表 where 所在单位=:u"),
                                     {{QStringLiteral("u"), key}})
                                .toInt();
        if (held == 0) continue;
        if (keys.size() == 1) return QStringLiteral("该单位下还有%1台设备，不能删除！").arg(held);
        // Both values go into one arg call, so a key that itself contains %2 is not filled in a
        // second time.
        lines << QStringLiteral("单位“%1”下还有%2台设备，不能删除！").arg(key, QString::number(held));
    }
    if (lines.size() > kNamed) {
        const qsizetype more = lines.size() - kNamed;
        lines.resize(kNamed);
        lines << QStringLiteral("另有%1个单位下还有设备。").arg(more);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString MembersDeleteRefusal(Connection& connection, CategoryKind kind, const QStringList& keys) {
    switch (kind) {
    case CategoryKind::Equipment:
        return RentedEquipment(connection, keys);
    case CategoryKind::Units:
        return UnitsHoldingEquipment(connection, keys);
    case CategoryKind::Staff:
        break;
    }
    return {};
}

// An empty key list passes the check, deletes nothing and returns 0.
int DeleteMembers(Connection& connection, CategoryKind kind, const QStringList& keys) {
    const CategoryTables t = CategoryTables::of(kind);
    Connection::Transaction tx(connection);
    const QString refusal = MembersDeleteRefusal(connection, kind, keys);
    if (!refusal.isEmpty()) throw DbError(DbError::Code::Generic, refusal);
    int deleted = 0;
    // Table and column names cannot be bound as parameters, so they come from CategoryTables; the
    // key values are bound.
    const QString sql = QStringLiteral("Delete From %1 Where %2=:key").arg(t.memberTable, t.memberKey);
    for (const QString& key : keys)
        deleted += connection.execute(sql, {{QStringLiteral("key"), key}});
    tx.commit();
    return deleted;
}

} // namespace zeph
