#include "gridtools/Options.h"

#include "data/AppDir.h"

namespace zeph {

namespace {
const QString kSection = QStringLiteral("系统选项");

QString hexEscape(QChar c) {
    return u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
}
} // namespace

QString OptionKeyInFile(const QString& key) {
    // An INI line ends its key at the first '='; a reader also trims the key, takes a line that
    // starts with ';' or '#' for a comment and one that starts with '[' for a section. Those
    // characters are written as %XX, and '%' itself too, so the key reads back as written.
    QString out;
    out.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        const bool edge = i == 0 || i == key.size() - 1;
        if (c == u'%' || c == u'=' || c == u'\r' || c == u'\n' || (edge && c.isSpace()) ||
            (i == 0 && (c == u';' || c == u'#' || c == u'[')))
            out += hexEscape(c);
        else
            out += c;
    }
    return out;
}

QString optionFilePath() {
    return appDir() + QStringLiteral("DBOption.ini");
}

QString ReadOption(const QString& key) {
    return IniFile::read(optionFilePath(), kSection, OptionKeyInFile(key));
}

void WriteOption(const QString& key, const QString& value) {
    IniFile::write(optionFilePath(), kSection, OptionKeyInFile(key), value);
}

OptionFile::OptionFile() : m_ini(optionFilePath()) {
    m_ini.load();
}

QString OptionFile::read(const QString& key) const {
    return m_ini.value(kSection, OptionKeyInFile(key));
}

void OptionFile::write(const QString& key, const QString& value) {
    m_ini.setValue(kSection, OptionKeyInFile(key), value);
    m_changed = true;
}

void OptionFile::save() {
    if (!m_changed) return;
    m_ini.save();
    m_changed = false;
}

} // namespace zeph
