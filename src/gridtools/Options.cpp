#include "gridtools/Options.h"

#include "data/AppDir.h"
#include "data/IniFile.h"

namespace zeph {

namespace {
const QString kSection = QStringLiteral("系统选项");
}

QString optionFilePath() { return appDir() + QStringLiteral("DBOption.ini"); }

QString ReadOption(const QString& key) { return IniFile::read(optionFilePath(), kSection, key); }

void WriteOption(const QString& key, const QString& value) {
    IniFile::write(optionFilePath(), kSection, key, value);
}

} // namespace zeph
