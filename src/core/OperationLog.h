#pragma once
// The operation log: one line per change of an equipment's holder, in the year's table
// 记录表YYYY. Writing a line never shows a message and never stops the caller.
#include <QDateTime>
#include <QString>

namespace zeph {

class AppContext;
class Connection;

// Writes a line stamped now, with CurrentUser as 操作用户.
void WriteLog(AppContext& ctx, const QString& EquipmentCode, const QString& EventType,
              const QString& PersonName, const QString& Description);

// The same with an explicit time and user (the year's table follows the time stamp).
void WriteLog(Connection& c, const QString& user, const QDateTime& when, const QString& EquipmentCode,
              const QString& EventType, const QString& PersonName, const QString& Description);

// A line that belongs to a larger unit of work (a movement of one row): the year's table is made
// when missing, and any failure is raised, so that the caller's transaction takes back the unit.
void AppendLogLine(Connection& c, const QString& user, const QDateTime& when, const QString& EquipmentCode,
                   const QString& EventType, const QString& PersonName, const QString& Description);

} // namespace zeph
