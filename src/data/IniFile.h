#pragma once
// Plain INI files (DBOption.ini, PrintOption.ini, Database.ini): UTF-8, "key=value" lines under
// "[section]" headers, keys written exactly as given. Qt's QSettings percent-encodes non-ASCII keys,
// which other INI readers cannot read, hence this small reader/writer.
#include <QString>
#include <QStringList>
#include <vector>

namespace zeph {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(QString path);

    // Reads the file; a missing or unreadable file gives an empty document. Never throws.
    bool load();
    // Writes the whole document atomically; false on failure (callers decide whether to care).
    bool save() const;

    QString path() const { return m_path; }
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    bool contains(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);
    void removeSection(const QString& section);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // One-shot helpers: read a value from a file, or write one value and save.
    static QString read(const QString& path, const QString& section, const QString& key,
                        const QString& fallback = {});
    static bool write(const QString& path, const QString& section, const QString& key, const QString& value);

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;

    QString m_path;
    std::vector<Section> m_sections;
};

} // namespace zeph
