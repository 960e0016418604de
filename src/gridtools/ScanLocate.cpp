/*
 * Turns a code typed or scanned into a search box into the current row of a list. An event filter
 * on the box catches Enter, trims the text, locates the code and passes the outcome to the status
 * callback. A separate path selects several rows at once from a list of codes, matching them
 * through a hash of the column.
 */
#include "gridtools/ScanLocate.h"

#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/DataGrid.h"

#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>

namespace zeph {

namespace {
const QString kCode = QStringLiteral("设备编码");

// Besides blanks, this covers control characters such as a carriage return and invisible format
// characters such as a zero-width joiner.
bool isCut(QChar ch) {
    return ch.isSpace() || ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format;
}

// Folds the letters a to z alone: "ab-1é" becomes "AB-1é".
QString fold(QString s) {
    for (QChar& ch : s)
        if (ch.unicode() >= 'a' && ch.unicode() <= 'z') ch = QChar(ch.unicode() - 'a' + 'A');
    return s;
}
} // namespace

QString TrimScannedText(const QString& typed) {
    qsizetype from = 0, to = typed.size();
    while (from < to && isCut(typed.at(from)))
        ++from;
    while (to > from && isCut(typed.at(to - 1)))
        --to;
    // Blanks inside the code stay: tab, "A 01", carriage return gives "A 01".
    return typed.mid(from, to - from);
}

QString LocateScannedCode(Dataset& list, const QString& typed) {
    const QString code = TrimScannedText(typed);
    if (code.isEmpty() || !list.isOpen()) return {};
    bool found = false;
    try {
        // A list without the code column counts as not found, and locate() is not called.
        found = list.findField(kCode) && list.locate(kCode, code);
    } catch (const DbError&) {
        found = false; // a text no code column can hold (too long) is no code of the list
    }
    return found ? QString() : QStringLiteral("未找到设备编码“%1”").arg(code);
}

namespace {
// Takes Enter in the quick search before the window sees it: a window's default button must not
// run because a code was scanned.
class ScanEnter : public QObject {
public:
    // The search box owns the filter, so both end together; the list is held by reference and must
    // outlive them.
    ScanEnter(QLineEdit* search, Dataset& list, std::function<void(const QString&)> status)
        : QObject(search), m_search(search), m_list(list), m_status(std::move(status)) {}

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != m_search || e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // The box filters as it is typed: a scanner's prefix or suffix would hide the very row.
        const QString code = TrimScannedText(m_search->text());
        // Set only when it differs, since setText signals a change and would run the box's
        // filtering again.
        if (code != m_search->text()) m_search->setText(code);
        const QString said = LocateScannedCode(m_list, code);
        if (m_status) m_status(said);
        m_search->selectAll();
        // True ends the key event here.
        return true;
    }

private:
    QLineEdit* m_search;
    Dataset& m_list;
    std::function<void(const QString&)> m_status;
};
} // namespace

void InstallScanLocate(QLineEdit* search, Dataset& list, std::function<void(const QString&)> status) {
    search->installEventFilter(new ScanEnter(search, list, std::move(status)));
}

int SelectRowsByCode(DataGrid& grid, Dataset& list, const QStringList& codes) {
    if (!list.isOpen() || codes.isEmpty()) return 0;
    const int col = list.fieldIndex(kCode);
    if (col < 0) return 0;
    // When two rows fold to the same code, the later one replaces the earlier in the hash.
    QHash<QString, int> rowOf;
    for (int r = 0; r < list.rowCount(); ++r)
        rowOf.insert(fold(list.valueAt(r, col).toString()), r);
    std::vector<Dataset::Bookmark> chosen;
    for (const QString& code : codes) {
        const auto it = rowOf.constFind(fold(code));
        if (it != rowOf.constEnd()) chosen.push_back(list.bookmarkAt(*it));
    }
    // With no match, the current row and the selection stay as they were.
    if (!chosen.empty()) {
        list.gotoBookmark(chosen.front());
        grid.setSelectedBookmarks(chosen);
    }
    return int(chosen.size());
}

} // namespace zeph
