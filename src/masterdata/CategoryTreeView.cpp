/*
 * Shows a category table as a tree that is read as the user opens it. RefreshTree() adds the root
 * and its children; after that each expand signal reads one level further down than what becomes
 * visible, so a node shows that it can be opened before anyone opens it. Edited texts and dropped
 * rows are only passed on by signals, and saving them is left to the receivers. Texts set by the
 * code itself go in under m_settingText, so that they are not mistaken for the end of an edit.
 */
#include "masterdata/CategoryTreeView.h"

#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStyle>
#include <QTimer>

namespace zeph {

namespace {
// Visits the items depth first in display order, each before its children. An item's children
// are looked at only after its visit, so a visit that loads them has them walked too. Stops at
// the first item the visit returns true for and returns it.
template <class Visit> QTreeWidgetItem* walkItems(const QTreeWidget& tree, Visit visit) {
    // Filled from last to first so that the first item is popped first. An item's children land on
    // top of its next sibling and so come before it.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = tree.topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(tree.topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* it = stack.back();
        stack.pop_back();
        if (visit(it)) return it;
        for (int i = it->childCount() - 1; i >= 0; --i)
            stack.push_back(it->child(i));
    }
    return nullptr;
}
} // namespace

CategoryTreeView::CategoryTreeView(Connection& connection, CategoryKind kind, QWidget* parent)
    : QTreeWidget(parent), m_logic(connection, kind) {
    setObjectName(QStringLiteral("TreeView1"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(23);
    // With no triggers, an editor opens only through editItem() in StartEdit(), although each node
    // is flagged editable.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    viewport()->setAcceptDrops(true);
    header()->setStretchLastSection(true);
    // Lazy expansion reads the database inside Qt's expand signal: an error is shown (or handed
    // to ExpandAll) there, never let into Qt's code.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        try {
            TreeView1Expanded(item);
        } catch (const DbError& e) {
            if (m_expandingAll) {
                if (!m_expandError) m_expandError = e;
            } else {
                ShowWarning(QStringLiteral("读取分类出错：") + e.message());
            }
        }
    });
    connect(this, &QTreeWidget::itemChanged, this, &CategoryTreeView::onItemChanged);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (m_popup) m_popup->popup(viewport()->mapToGlobal(p));
    });
}

// Goes by the stored flag alone, not by whether the node has children just now; any value but 1
// gives the file icon.
QIcon CategoryTreeView::leafIcon(int leafFlag) {
    return QApplication::style()->standardIcon(leafFlag == 1 ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

// CategoryNode passes UserType to its base class, and that check is what makes the cast valid.
// Null gives null, so callers can pass the result of topLevelItem(0) on an empty tree.
CategoryNode* CategoryTreeView::nodeOf(QTreeWidgetItem* item) {
    return item && item->type() == QTreeWidgetItem::UserType ? static_cast<CategoryNode*>(item) : nullptr;
}

CategoryNode* CategoryTreeView::rootNode() const {
    return nodeOf(topLevelItem(0));
}

CategoryNode* CategoryTreeView::selectedNode() const {
    return nodeOf(currentItem());
}

// Searches only the nodes read so far: a category below a branch not yet opened gives nullptr even
// though it is in the table.
CategoryNode* CategoryTreeView::findNode(int classId) const {
    return nodeOf(walkItems(*this, [classId](QTreeWidgetItem* it) {
        const CategoryNode* n = nodeOf(it);
        return n && n->rec.ClassId == classId;
    }));
}

CategoryNode* CategoryTreeView::addNode(CategoryNode* parent, const CategoryRow& row) {
    auto* n = new CategoryNode(row.record());
    n->setText(0, row.name);
    n->setIcon(0, leafIcon(row.leaf));
    n->setFlags(n->flags() | Qt::ItemIsEditable);
    m_settingText = true;
    if (parent)
        parent->addChild(n);
    else
        addTopLevelItem(n);
    m_settingText = false;
    return n;
}

bool CategoryTreeView::RefreshTree() {
    // Must come before clear(), which deletes the nodes and would leave m_editNode pointing at a
    // deleted one.
    SetReadOnly();
    // Listeners hear nothing of the selection changes during the rebuild; a caller that wants them
    // to react selects a node afterwards, as SelectFirstAndExpand() does.
    const QSignalBlocker block(this);
    clear();
    m_rootId = 0;
    const std::optional<CategoryRow> root = m_logic.root();
    if (!root) return false;
    m_rootId = root->id;
    CategoryNode* r = addNode(nullptr, *root);
    // The root's Loaded stays false here, so its first expansion reads the level below these
    // children.
    for (const CategoryRow& c : m_logic.children(root->id))
        addNode(r, c);
    return true;
}

void CategoryTreeView::SelectFirstAndExpand() {
    QTreeWidgetItem* first = topLevelItem(0);
    if (!first) return;
    setCurrentItem(first);
    // Just after RefreshTree() the root is closed, so this emits itemExpanded, and
    // TreeView1Expanded() does the loading.
    first->setExpanded(true);
}

// Costs one read for each child that has no nodes yet, five for a node with five such children,
// and nothing on later expansions.
void CategoryTreeView::TreeView1Expanded(QTreeWidgetItem* item) {
    CategoryNode* node = nodeOf(item);
    if (!node || node->rec.Loaded) return;
    for (int i = 0; i < node->childCount(); ++i) {
        CategoryNode* c = nodeOf(node->child(i));
        // Children that already have nodes are passed over, so repeating the work after a failed
        // read adds no duplicates.
        if (!c || c->childCount() > 0) continue;
        for (const CategoryRow& row : m_logic.children(c->rec.ClassId))
            addNode(c, row);
    }
    // Set only when every child has been read. If a read throws, it stays false and the next
    // expansion carries on.
    node->rec.Loaded = true;
}

void CategoryTreeView::ExpandAll() {
    setUpdatesEnabled(false);
    m_expandingAll = true;
    m_expandError.reset();
    // Each expansion loads the level below the next, so walking down expands the whole tree.
    // The first error stops the walk and is thrown once, after it.
    try {
        walkItems(*this, [this](QTreeWidgetItem* it) {
            // An item that is already open emits no signal, so its loading is called directly. An
            // error from that call leaves through the catch below, while one raised inside the
            // signal arrives in m_expandError.
            if (it->isExpanded())
                TreeView1Expanded(it);
            else
                it->setExpanded(true);
            return m_expandError.has_value();
        });
    } catch (...) {
        m_expandingAll = false;
        setUpdatesEnabled(true);
        throw;
    }
    m_expandingAll = false;
    setUpdatesEnabled(true);
    if (m_expandError) {
        const DbError e = *m_expandError;
        m_expandError.reset();
        throw e;
    }
}

void CategoryTreeView::CollapseAll() {
    collapseAll();
}

QAction* CategoryTreeView::addExpandAllAction(QMenu* menu) {
    QAction* a = menu->addAction(QStringLiteral("全展开"));
    a->setObjectName(QStringLiteral("N1"));
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, [this] {
        try {
            ExpandAll();
        } catch (const DbError& e) {
            ShowWarning(QStringLiteral("读取分类出错：") + e.message());
        }
    });
    addAction(a);
    return a;
}

void CategoryTreeView::setPopupMenu(QMenu* menu) {
    m_popup = menu;
    // Qt emits customContextMenuRequested only under the custom policy; a null menu restores the
    // default.
    setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
}

void CategoryTreeView::StartEdit(CategoryNode* node) {
    if (!node) return;
    // Drops an edit still open on another node. The node and its old text are then recorded before
    // editItem(), because onItemChanged() needs both.
    SetReadOnly();
    m_editNode = node;
    m_editOldText = node->text(0);
    scrollToItem(node);
    editItem(node, 0);
}

void CategoryTreeView::SetReadOnly() {
    if (!m_editNode) return;
    CategoryNode* n = m_editNode;
    // Cleared before the editor closes, so that a change arriving meanwhile is ignored by
    // onItemChanged().
    m_editNode = nullptr;
    // an editor still open is closed without keeping its text
    if (QWidget* ed = indexWidget(indexFromItem(n))) closeEditor(ed, QAbstractItemDelegate::NoHint);
}

void CategoryTreeView::SetNodeText(CategoryNode* node, const QString& text) {
    m_settingText = true;
    node->setText(0, text);
    m_settingText = false;
}

void CategoryTreeView::SetNodeTextSoon(CategoryNode* node, bool now, std::function<QString()> text) {
    if (now) {
        SetNodeText(node, text());
        return;
    }
    // The id is kept instead of the pointer, since the tree may be rebuilt before the timer fires.
    // Passing this as context drops the call if the widget is destroyed first.
    const int id = node->rec.ClassId;
    QTimer::singleShot(0, this, [this, id, text = std::move(text)] {
        CategoryNode* n = findNode(id);
        // When the user has moved on to another node, text() is not even called, which spares a
        // count nobody would see.
        if (!n || selectedNode() != n) return;
        RunGuarded(QStringLiteral("统计记录数失败"), [&] { SetNodeText(n, text()); });
    });
}

void CategoryTreeView::onItemChanged(QTreeWidgetItem* item, int column) {
    if (m_settingText || column != 0 || !m_editNode || item != m_editNode) return;
    CategoryNode* node = m_editNode;
    // Cleared before the signal, so a receiver may set the node's text or start another edit
    // straight away.
    m_editNode = nullptr;
    const QString old = m_editOldText;
    Q_EMIT nodeEdited(node, node->text(0), old);
}

void CategoryTreeView::dragEnterEvent(QDragEnterEvent* e) {
    dragMoveEvent(e);
}

void CategoryTreeView::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasFormat(QString::fromLatin1(DataGrid::kDragMimeType)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CategoryTreeView::dropEvent(QDropEvent* e) {
    if (DropRows(e->mimeData(), e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

bool CategoryTreeView::DropRows(const QMimeData* mime, const QPoint& at) {
    const std::vector<Dataset::Bookmark> rows = DataGrid::draggedRows(mime);
    if (rows.empty()) return false;
    // The node is null when the rows land on empty space below the tree, so receivers must check
    // it.
    Q_EMIT rowsDropped(nodeOf(itemAt(at)), rows);
    return true;
}

// Qt emits itemDoubleClicked before it toggles the node, so the flag is already set when the
// collapse is reported.
void GuardDoubleClickCollapse(CategoryTreeView& tree) {
    // The flag lives on the tree: set by a double-click, cleared at every collapse request.
    QObject::connect(&tree, &QTreeWidget::itemDoubleClicked, &tree,
                     [&tree](QTreeWidgetItem*, int) { tree.setProperty("zephNoCollapse", true); });
    QObject::connect(&tree, &QTreeWidget::itemCollapsed, &tree, [&tree](QTreeWidgetItem* item) {
        const bool refuse = tree.property("zephNoCollapse").toBool();
        tree.setProperty("zephNoCollapse", false);
        // The node is already closed when this signal comes, so refusing means opening it again.
        // The flag was cleared first, so only one collapse is undone.
        if (refuse) item->setExpanded(true);
    });
}

// For example, a node named 一组 with 12 units and 340 equipment rows reads "一组(12_340)".
QString UnitNodeText(const QString& name, const Dataset& units, const Dataset& equipment) {
    return QStringLiteral("%1(%2_%3)").arg(name).arg(units.countRows()).arg(equipment.countRows());
}

void ShowUnitNodeText(CategoryTreeView& tree, CategoryNode* node, const QString& name, const Dataset& units,
                      const Dataset& equipment) {
    const bool now = units.rowCountKnown() && equipment.rowCountKnown();
    if (!now) tree.SetNodeText(node, name); // until the lists are counted
    tree.SetNodeTextSoon(
        node, now, [name, u = QPointer<const Dataset>(&units), e = QPointer<const Dataset>(&equipment)] {
            // A dataset may be closed or deleted before the delayed call runs. The guarded
            // pointers detect the deletion, and the node then keeps its plain name.
            return u && e && u->isOpen() && e->isOpen() ? UnitNodeText(name, *u, *e) : name;
        });
}

} // namespace zeph
