/*
 * Keeps an INI document in memory as an ordered list of sections, each with its ordered entries,
 * and moves it from and to disk as a whole. Reads and edits work on that list and reach the file
 * only through save(). Names are matched by sameName(), mostly by way of findSection(), so the
 * first spelling seen of a section or key is the one that stays. Blank lines and comment lines are
 * not part of the document, so save() writes none of them back.
 */
#include "data/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace zeph {

namespace {
// Section and key names compare without ASCII case, as INI readers do.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A line break inside a name or value would start a new line in the file and be parsed as
// something else on the next load. Each break character becomes one space, so "a\r\nb" turns into
// "a" and "b" with two spaces between.
QString oneLine(QString v) {
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}
} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::load() {
    // Cleared before the file is opened, so a failed load leaves an empty document and not the
    // previous contents.
    m_sections.clear();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QString text = QString::fromUtf8(data);
    Section* current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also takes off the '\r' that splitting at '\n' leaves on files with Windows
        // line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A header that appears twice continues the first section, so the entries of both end
            // up together.
            current = findSection(name);
            if (!current) {
                m_sections.push_back({name, {}});
                // push_back may move the sections in memory, so the pointer is taken anew from the
                // list right after it.
                current = &m_sections.back();
            }
            continue;
        }
        // Only the first '=' separates: "a=b=c" gives key "a" and value "b=c".
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' (-1), with nothing before it (0), and entries that come before
        // the first header.
        if (eq <= 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        // A repeated key keeps its first position and spelling but takes the last value.
        for (auto& e : current->entries)
            if (sameName(e.key, key)) {
                e.value = value;
                replaced = true;
            }
        if (!replaced)
            current->entries.push_back({key, value});
    }
    return true;
}

bool IniFile::save() const {
    QString out;
    for (const auto& s : m_sections) {
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto& e : s.entries)
            out += e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    // The text goes to a temporary file that replaces the old one only in commit(); returning
    // earlier leaves the old file as it was.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = out.toUtf8();
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

// The pointer refers into m_sections and holds only until sections are added or removed.
IniFile::Section* IniFile::findSection(const QString& name) {
    for (auto& s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    for (const auto& s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

// The fallback stands in only for an absent entry; a key present with an empty value returns that
// empty value.
QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            if (sameName(e.key, key))
                return e.value;
    return fallback;
}

bool IniFile::contains(const QString& section, const QString& key) const {
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            if (sameName(e.key, key))
                return true;
    return false;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    Section* s = findSection(section);
    if (!s) {
        m_sections.push_back({oneLine(section), {}});
        s = &m_sections.back();
    }
    for (auto& e : s->entries)
        if (sameName(e.key, key)) {
            e.value = oneLine(value);
            return;
        }
    s->entries.push_back({oneLine(key), oneLine(value)});
}

// A section that loses its last entry stays in the list, and save() still writes its header.
void IniFile::remove(const QString& section, const QString& key) {
    if (Section* s = findSection(section))
        std::erase_if(s->entries, [&](const Entry& e) { return sameName(e.key, key); });
}

void IniFile::removeSection(const QString& section) {
    std::erase_if(m_sections, [&](const Section& s) { return sameName(s.name, section); });
}

QStringList IniFile::sections() const {
    QStringList r;
    for (const auto& s : m_sections)
        r << s.name;
    return r;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList r;
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            r << e.key;
    return r;
}

QString IniFile::read(const QString& path, const QString& section, const QString& key, const QString& fallback) {
    IniFile f(path);
    f.load();
    return f.value(section, key, fallback);
}

// Rewrites the whole file for one value; a file that does not exist yet loads as an empty document
// and is created by the save.
bool IniFile::write(const QString& path, const QString& section, const QString& key, const QString& value) {
    IniFile f(path);
    f.load();
    f.setValue(section, key, value);
    return f.save();
}

} // namespace zeph
