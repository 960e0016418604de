#include "gridtools/Options.h"

#include "data/AppDir.h"

namespace zeph {

namespace {
const QString kSection = QStringLiteral("系统选项");
}

QString optionFilePath() { return appDir() + QStringLiteral("DBOption.ini"); }

QString ReadOption(const QString& key) { return IniFile::read(optionFilePath(), kSection, key); }

void WriteOption(const QString& key, const QString& value) {
    IniFile::write(optionFilePath(), kSection, key, value);
}

OptionFile::OptionFile() : m_ini(optionFilePath()) { m_ini.load(); }

QString OptionFile::read(const QString& key) const { return m_ini.value(kSection, key); }

void OptionFile::write(const QString& key, const QString& value) {
    m_ini.setValue(kSection, key, value);
    m_changed = true;
}

void OptionFile::save() {
    if (!m_changed) return;
    m_ini.save();
    m_changed = false;
}

} // namespace zeph
