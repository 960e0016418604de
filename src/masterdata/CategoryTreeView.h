#pragma once
// The category tree widget every window with a category tree uses: builds the root and its
// children, loads lazily one level below the deepest expanded node, expands and collapses all,
// edits a node's text in place, and accepts grid rows dropped onto a node.
#include "data/Dataset.h"
#include "masterdata/CategoryTree.h"

#include <QTreeWidget>
#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QAction;
class QMimeData;

namespace zeph {

class CategoryNode : public QTreeWidgetItem {
public:
    explicit CategoryNode(const TBOMRec& rec) : QTreeWidgetItem(UserType), rec(rec) {}
    TBOMRec rec;
};

class CategoryTreeView : public QTreeWidget {
    Q_OBJECT
public:
    CategoryTreeView(Connection& connection, CategoryKind kind, QWidget* parent = nullptr);

    CategoryTree& logic() { return m_logic; }

    // Build: clears the tree and adds the root and its children. False when there is no root.
    bool RefreshTree();
    int rootId() const { return m_rootId; }
    CategoryNode* rootNode() const;
    CategoryNode* selectedNode() const;
    CategoryNode* findNode(int classId) const;
    static CategoryNode* nodeOf(QTreeWidgetItem* item);
    // Adds a node for a row under a parent (nullptr: top level).
    CategoryNode* addNode(CategoryNode* parent, const CategoryRow& row);

    // Selects the first node and expands it one level (what every window does on opening).
    void SelectFirstAndExpand();
    // Lazy expansion: reads the children of the node's children once.
    void TreeView1Expanded(QTreeWidgetItem* item);
    void ExpandAll();   // "全展开"
    void CollapseAll(); // "全闭合"
    // The popup item "全展开" (Ctrl+K) for windows whose tree offers nothing else; the tree
    // carries the action too, so the shortcut works while it has the focus.
    QAction* addExpandAllAction(QMenu* menu);
    // The menu a right click in the tree pops up.
    void setPopupMenu(QMenu* menu);

    // In-place edit of a node's text; nodeEdited tells its end.
    void StartEdit(CategoryNode* node);
    void SetReadOnly(); // ends an edit in progress without keeping its text
    bool editing() const { return m_editNode != nullptr; }
    // Changes a node's shown text without it counting as an edit.
    void SetNodeText(CategoryNode* node, const QString& text);
    // Shows text() on the node: at once when `now`, else (a long list is counted just after its
    // first rows are shown) once the events waiting now have run, while the node is still the
    // selected one.
    void SetNodeTextSoon(CategoryNode* node, bool now, std::function<QString()> text);

    static QIcon leafIcon(int leafFlag);

    // Grid rows dropped at a point of the viewport; false when the data holds no rows.
    bool DropRows(const QMimeData* mime, const QPoint& at);

Q_SIGNALS:
    void nodeEdited(zeph::CategoryNode* node, const QString& newText, const QString& oldText);
    void rowsDropped(zeph::CategoryNode* node, const std::vector<zeph::Dataset::Bookmark>& rows);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void onItemChanged(QTreeWidgetItem* item, int column);

    CategoryTree m_logic;
    int m_rootId = 0;
    CategoryNode* m_editNode = nullptr;
    QMenu* m_popup = nullptr;
    QString m_editOldText;
    bool m_settingText = false;
    bool m_expandingAll = false;
    std::optional<DbError> m_expandError;
};

// A double-click on a node keeps the very next collapse of that tree from happening, so a double
// click selects a node without closing it.
void GuardDoubleClickCollapse(CategoryTreeView& tree);

// A unit tree node's text: "<name>(<units>_<equipment rows>)".
QString UnitNodeText(const QString& name, const Dataset& units, const Dataset& equipment);
// Shows that text on the node; a list whose count the database must be asked for is counted just
// after its first rows are shown (the node says its name until then).
void ShowUnitNodeText(CategoryTreeView& tree, CategoryNode* node, const QString& name, const Dataset& units,
                      const Dataset& equipment);

} // namespace zeph
