/*
 * Reads and changes the category tables with SQL built from the table names of one kind. A
 * category's place is stored twice: 父类号 names its parent, and 分类串 lists the ids from the root down
 * to the category itself, so a single LIKE finds a whole subtree. Levels are read through two
 * datasets that are kept and reopened, while a lookup by id uses one of its own. Changes that take
 * several statements run in a transaction, because a row without its path would be missed by every
 * subtree search.
 */
#include "masterdata/CategoryTree.h"

#include "data/DbError.h"

namespace zeph {

namespace {
const QString kId = QStringLiteral("类别号");
const QString kParent = QStringLiteral("父类号");
const QString kName = QStringLiteral("类名称");
const QString kPath = QStringLiteral("分类串");
const QString kLeaf = QStringLiteral("底标识");
} // namespace

CategoryTables CategoryTables::of(CategoryKind kind) {
    switch (kind) {
    case CategoryKind::Equipment:
        return {QStringLiteral("设备分类表"), QStringLiteral("设备资料表"), QStringLiteral("设备编码"),
                QStringLiteral("设备")};
    case CategoryKind::Units:
        return {QStringLiteral("单位分类表"), QStringLiteral("单位资料表"), QStringLiteral("单位简称"),
                QStringLiteral("单位")};
    // Staff leaves the switch for the return below it, so a value outside the three kinds gets the
    // staff tables too.
    case CategoryKind::Staff:
        break;
    }
    return {QStringLiteral("人员分类表"), QStringLiteral("人员资料表"), QStringLiteral("人员名称"),
            QStringLiteral("人员")};
}

// The LEFT JOIN keeps members whose 分类编号 matches no category. Their 分类串 is null, so
// CategoryFilter() does not select them.
QString CategoryTables::memberSql() const {
    return QStringLiteral("SELECT %1.*, %2.分类串, %2.类名称 FROM %1 LEFT JOIN %2 ON %1.分类编号 = %2.类别号")
        .arg(memberTable, categoryTable);
}

// The dashes on both sides keep ids apart: for 12 the pattern %-12-% matches the path "-1-12-40-"
// but not "-1-112-".
QString CategoryFilter(int classId) {
    return QStringLiteral("分类串 like '%-%1-%'").arg(classId);
}

// Relies on the parent's path ending in "-": "-1-" and child 12 give "-1-12-". createRoot() passes
// a lone "-", which gives every path its leading dash.
QString ChildPath(const QString& parentPath, int childId) {
    return parentPath + QString::number(childId) + QLatin1Char('-');
}

CategoryTree::CategoryTree(Connection& connection, CategoryKind kind)
    : m_conn(connection), m_kind(kind), m_tables(CategoryTables::of(kind)), m_tree(connection),
      m_child(connection) {
    m_tree.setSql(
        QStringLiteral("select * From %1 where 父类号=0 Order by 类别号").arg(m_tables.categoryTable));
    // A table name cannot be a bound parameter, so it goes into the text; the parent's id can, so
    // one statement serves every level.
    m_child.setSql(
        QStringLiteral("select * From %1 where 父类号=:父类号 Order by 类别号").arg(m_tables.categoryTable));
}

CategoryRow CategoryTree::readRow(const Dataset& q) const {
    CategoryRow r;
    r.id = int(q.value(kId).toInt());
    r.parent = int(q.value(kParent).toInt());
    r.name = q.value(kName).toString();
    r.path = q.value(kPath).toString();
    r.leaf = int(q.value(kLeaf).toInt());
    return r;
}

std::optional<CategoryRow> CategoryTree::root() {
    ++m_reads;
    // Reopened on each call, so changes made since the last read are seen.
    m_tree.close();
    m_tree.open();
    if (m_tree.isEmpty()) return std::nullopt;
    m_tree.first();
    return readRow(m_tree);
}

// The rows are copied out, so a caller may ask for the next level, which reopens m_child, while
// still looping over this one.
std::vector<CategoryRow> CategoryTree::children(int parentId) {
    ++m_reads;
    m_child.close();
    m_child.setParam(QStringLiteral("父类号"), parentId);
    m_child.open();
    std::vector<CategoryRow> out;
    out.reserve(size_t(m_child.rowCount()));
    for (m_child.first(); !m_child.eof(); m_child.next())
        out.push_back(readRow(m_child));
    return out;
}

// A local dataset leaves the results of root() and children() alone, and the lookup is not counted
// in reads().
std::optional<CategoryRow> CategoryTree::find(int id) {
    Dataset q(m_conn);
    q.setSql(QStringLiteral("select * From %1 where 类别号=:id").arg(m_tables.categoryTable));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.isEmpty()) return std::nullopt;
    return readRow(q);
}

bool CategoryTree::isEmpty() {
    return m_conn.scalar(QStringLiteral("select count(*) From %1").arg(m_tables.categoryTable)).toInt() == 0;
}

// The path contains the new row's own id, known only once the row is inserted, hence an insert
// followed by an update. Under a parent with path "-1-3-" a row that gets id 27 ends up with
// "-1-3-27-".
std::optional<CategoryRow> CategoryTree::addChild(int parentId, const QString& name) {
    Connection::Transaction tx(m_conn);
    const std::optional<CategoryRow> parent = find(parentId);
    if (!parent) return std::nullopt;
    // Only the first child changes the parent's flag; a parent already at 1 is not written again.
    if (parent->leaf == 2)
        m_conn.execute(QStringLiteral("update %1 set 底标识=1 where 类别号=:id").arg(m_tables.categoryTable),
                       {{QStringLiteral("id"), parentId}});
    m_conn.execute(
        QStringLiteral("insert into %1 (父类号,类名称,底标识) values (:p,:n,2)").arg(m_tables.categoryTable),
        {{QStringLiteral("p"), parentId}, {QStringLiteral("n"), name}});
    CategoryRow row;
    row.id = int(m_conn.lastInsertId());
    row.parent = parentId;
    row.name = name;
    row.leaf = 2;
    row.path = ChildPath(parent->path, row.id);
    // A path longer than the column is refused by the engine; the transaction then takes the
    // half-made row back with it.
    m_conn.execute(QStringLiteral("update %1 set 分类串=:s where 类别号=:id").arg(m_tables.categoryTable),
                   {{QStringLiteral("s"), row.path}, {QStringLiteral("id"), row.id}});
    tx.commit();
    return row;
}

// Leaves the check for an empty table to the caller. The flag starts at 1, so the root has the
// folder icon before it has any child.
CategoryRow CategoryTree::createRoot() {
    Connection::Transaction tx(m_conn);
    m_conn.execute(
        QStringLiteral("insert into %1 (父类号,类名称,底标识) values (0,:n,1)").arg(m_tables.categoryTable),
        {{QStringLiteral("n"), QStringLiteral("全部")}});
    CategoryRow row;
    row.id = int(m_conn.lastInsertId());
    row.parent = 0;
    row.name = QStringLiteral("全部");
    row.leaf = 1;
    row.path = ChildPath(QStringLiteral("-"), row.id);
    m_conn.execute(QStringLiteral("update %1 set 分类串=:s where 类别号=:id").arg(m_tables.categoryTable),
                   {{QStringLiteral("s"), row.path}, {QStringLiteral("id"), row.id}});
    tx.commit();
    return row;
}

// Paths are made of ids, not names, so nothing below the category has to change. The number of
// rows updated tells whether the category was still there.
bool CategoryTree::rename(int id, const QString& name) {
    return m_conn.execute(
               QStringLiteral("update %1 set 类名称=:n where 类别号=:id").arg(m_tables.categoryTable),
               {{QStringLiteral("n"), name}, {QStringLiteral("id"), id}}) > 0;
}

// The target must lie outside the subtree or be the root, since any other category matched by the
// pattern is deleted below. The members have to move first: the subquery finds them through the
// category rows that the delete removes.
void CategoryTree::remove(int id, int target, int rootId) {
    const QString pattern = QStringLiteral("%-%1-%").arg(id);
    Connection::Transaction tx(m_conn);
    // Members left behind would stand under a category that no longer exists and vanish from
    // every tree: a failed move undoes the whole delete (the error leaves with the transaction).
    m_conn.execute(
        QStringLiteral(
            "Update %1 set 分类编号=:t where 分类编号 in (select 类别号 from %2 where 分类串 like :p)")
            .arg(m_tables.memberTable, m_tables.categoryTable),
        {{QStringLiteral("t"), target}, {QStringLiteral("p"), pattern}});
    // With id equal to rootId the pattern matches the whole tree, and this condition is what keeps
    // the root.
    m_conn.execute(QStringLiteral("Delete From %1 Where (分类串 like :p) and (类别号<>:root)")
                       .arg(m_tables.categoryTable),
                   {{QStringLiteral("p"), pattern}, {QStringLiteral("root"), rootId}});
    tx.commit();
}

int CategoryTree::moveMembers(Dataset& members, const std::vector<Dataset::Bookmark>& rows, int targetId,
                              QString* refusal) {
    if (!find(targetId)) return -1;
    int moved = 0;
    members.disableControls();
    try {
        Connection::Transaction tx(m_conn);
        for (Dataset::Bookmark b : rows) {
            // A bookmark that can no longer be reached is skipped and not counted as moved.
            if (!members.gotoBookmark(b)) continue;
            bool ok = false;
            try {
                members.edit();
                members.setValue(QStringLiteral("分类编号"), targetId);
                ok = members.post();
            } catch (const DbError& e) {
                // Another workstation changed or deleted the row since the list was read: that row
                // stays as it is, the rows before it are moved.
                if (refusal) *refusal = e.message();
            }
            // Reached when post() returned false or an error was caught. Cancelling drops the
            // unsaved value but leaves the cursor on the refused row.
            if (!ok) {
                if (members.state() != Dataset::State::Browse) members.cancel();
                break;
            }
            ++moved;
        }
        // Runs after a refused row too, so the rows before it stay moved: if the third of five is
        // refused, the result is 2.
        tx.commit();
    } catch (const DbError& e) {
        // Nothing was moved after all.
        if (refusal) *refusal = e.message();
        moved = 0;
    }
    members.enableControls();
    return moved;
}

} // namespace zeph
