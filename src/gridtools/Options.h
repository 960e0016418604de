#pragma once
// The option file AppDir + "DBOption.ini", section "系统选项".
#include "data/IniFile.h"

#include <QString>

namespace zeph {

QString optionFilePath();
// A key as it stands in the file: '%', '=' and line breaks, blanks at either end, and a leading
// ';', '#' or '[' are written as %XX (upper-case hex of the character), so that any INI reader
// finds every key, a user name with "=" in it included.
QString OptionKeyInFile(const QString& key);
// Value of the key, empty when missing or unreadable.
QString ReadOption(const QString& key);
// Writes the key; a failure is ignored.
void WriteOption(const QString& key, const QString& value);

// The option file read once, for a caller with many keys to read or write: reads and writes go
// to the copy in memory, and save() writes the file back when anything was written.
class OptionFile {
public:
    OptionFile();

    // Value of the key, empty when missing or the file is unreadable.
    QString read(const QString& key) const;
    void write(const QString& key, const QString& value);
    // Writes the file if a key was written since it was read; a failure is ignored.
    void save();

private:
    IniFile m_ini;
    bool m_changed = false;
};

} // namespace zeph
