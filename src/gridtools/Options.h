#pragma once
// The option file AppDir + "DBOption.ini", section "系统选项".
#include <QString>

namespace zeph {

QString optionFilePath();
// Value of the key, empty when missing or unreadable.
QString ReadOption(const QString& key);
// Writes the key; a failure is ignored.
void WriteOption(const QString& key, const QString& value);

} // namespace zeph
