/*
 * Writes log lines into one table per calendar year, creating the table when its first line
 * arrives. Both ways in derive the stamp, the year and the table name from the time they are
 * given, then call ensureLogTable before insertLine. They differ in failure: AppendLogLine lets an
 * exception reach its caller, while WriteLog gives up the line.
 */
#include "core/OperationLog.h"

#include "core/AppContext.h"
#include "data/Connection.h"
#include "data/DbError.h"

namespace zeph {

namespace {

void insertLine(Connection& c, const QString& table, const QString& stamp, const QString& code,
                const QString& type, const QString& person, const QString& description, const QString& user) {
    // A table name cannot be a bound parameter, so it goes in through arg(). The values are bound,
    // so quotes or percent signs in a description do no harm.
    c.execute(QStringLiteral("insert into %1 (发生时间,设备编码,事件类型,人员名称,事件描述,操作用户) "
                             "values (:stamp,:code,:type,:person,:descr,:user)")
                  .arg(table),
              {{QStringLiteral("stamp"), stamp},
               {QStringLiteral("code"), code},
               {QStringLiteral("type"), type},
               {QStringLiteral("person"), person},
               {QStringLiteral("descr"), description},
               {QStringLiteral("user"), user}});
}

void createLogTable(Connection& c, const QString& table) {
    c.execute(QStringLiteral("Create Table %1 (发生时间 String(50) null \n"
                             ",设备编码 String(50) null,事件类型 String(50) null,事件描述 String(200) null\n"
                             ",人员名称 String(50) null,操作用户 String(50) null)")
                  .arg(table));
    c.execute(QStringLiteral("Create INDEX %1_index ON %1(发生时间,设备编码)").arg(table));
}

// The year's table, made on its first line; two programs starting a year at once take turns, and
// the second writes into the table the first made.
void ensureLogTable(Connection& c, const QString& table, const QString& year) {
    // The usual case, answered without a transaction or a lock.
    if (c.tableExists(table)) return;
    Connection::Transaction tx(c);
    c.lockName(table);
    // Asked again under the lock, since another program may have made the table after the first
    // test.
    if (!c.tableExists(table)) {
        createLogTable(c, table);
        const Params y{{QStringLiteral("year"), year}};
        // The year may already be listed although its table was not there, so it is added only
        // when absent.
        if (c.scalar(QStringLiteral("select count(*) from 历史年份表 where 历史年份=:year"), y).toInt() == 0)
            c.execute(QStringLiteral("insert into 历史年份表 (历史年份) values (:year)"), y);
    }
    tx.commit();
}

} // namespace

void AppendLogLine(Connection& c, const QString& user, const QDateTime& when, const QString& EquipmentCode,
                   const QString& EventType, const QString& PersonName, const QString& Description) {
    // The fixed-width stamp sorts as text in time order, and its first four characters pick the
    // table: 2024-03-05 08:07:09 goes into 记录表2024.
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString year = stamp.left(4);
    const QString table = QStringLiteral("记录表") + year;
    ensureLogTable(c, table, year);
    insertLine(c, table, stamp, EquipmentCode, EventType, PersonName, Description, user);
}

void WriteLog(AppContext& ctx, const QString& EquipmentCode, const QString& EventType,
              const QString& PersonName, const QString& Description) {
    WriteLog(ctx.connection(), ctx.CurrentUser, QDateTime::currentDateTime(), EquipmentCode, EventType,
             PersonName, Description);
}

void WriteLog(Connection& c, const QString& user, const QDateTime& when, const QString& EquipmentCode,
              const QString& EventType, const QString& PersonName, const QString& Description) {
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString year = stamp.left(4);
    // Code, type and description are required; a line lacking one is dropped silently, before a
    // table is made for it. The person's name may be blank.
    if (EquipmentCode.trimmed().isEmpty() || EventType.trimmed().isEmpty() || Description.trimmed().isEmpty())
        return;
    const QString table = QStringLiteral("记录表") + year;
    try {
        // Kept inside the try, so a year's table that cannot be made costs the line but not the
        // caller's work.
        ensureLogTable(c, table, year);
        insertLine(c, table, stamp, EquipmentCode, EventType, PersonName, Description, user);
    } catch (const std::exception&) {
        // The log never stops the work it records: a line that cannot be written is lost.
    }
}

} // namespace zeph
