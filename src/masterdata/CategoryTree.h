#pragma once
// Category trees of equipment, units and staff, apart from any widget: the path string, reading
// the tree level by level, adding, renaming and deleting categories, and moving member rows
// between categories. The tree widget (CategoryTreeView.h) and the windows call these.
#include "data/Connection.h"
#include "data/Dataset.h"

#include <QString>
#include <optional>
#include <vector>

namespace zeph {

// The record each tree node carries.
struct TBOMRec {
    int ClassId = 0;
    bool Loaded = false; // the children of this node's children have been read
    int LeafFlag = 2;    // 底标识: 1 has been given subcategories, 2 leaf as created
    QString ClassName;   // 类名称 as stored, never decorated with a count
    QString ClassPath;   // 分类串
};

// One row of a category table.
struct CategoryRow {
    int id = 0;
    int parent = 0;
    QString name;
    QString path;
    int leaf = 2;

    TBOMRec record() const { return TBOMRec{id, false, leaf, name, path}; }
};

// The three kinds of tree, with their tables and the texts that differ.
enum class CategoryKind { Equipment, Units, Staff };

struct CategoryTables {
    QString categoryTable; // 设备分类表 ...
    QString memberTable;   // 设备资料表 ...
    QString memberKey;     // 设备编码 ...
    QString kindText;      // 设备 / 单位 / 人员, in the drop question
    static CategoryTables of(CategoryKind kind);
    // The members with their category's 分类串 and 类名称 joined on.
    QString memberSql() const;
};

// "分类串 like '%-<id>-%'": category id and everything below it.
QString CategoryFilter(int classId);
// The path of a child: the parent's path, the child's id and "-".
QString ChildPath(const QString& parentPath, int childId);

class CategoryTree {
public:
    CategoryTree(Connection& connection, CategoryKind kind);

    CategoryKind kind() const { return m_kind; }
    const CategoryTables& tables() const { return m_tables; }
    Connection& connection() const { return m_conn; }

    // The root: the first category in 类别号 order whose 父类号 is 0.
    std::optional<CategoryRow> root();
    // The categories whose 父类号 is the given id, in 类别号 order.
    std::vector<CategoryRow> children(int parentId);
    std::optional<CategoryRow> find(int id);
    bool isEmpty();
    // Number of database reads made by root()/children(), for the lazy-expansion checks.
    int reads() const { return m_reads; }

    // Adds "新类别" under the parent (which becomes a non-leaf) and returns the new row, or
    // nothing when the parent no longer exists. Throws DbError (nothing written) when the path
    // would not fit 分类串.
    std::optional<CategoryRow> addChild(int parentId, const QString& name = QStringLiteral("新类别"));
    // Creates the root "全部" in an empty table and returns it.
    CategoryRow createRoot();
    // Writes a new 类名称; false when the category is gone. Throws DbError when the name is too
    // long for the column (nothing written).
    bool rename(int id, const QString& name);
    // Moves the members of the category and of everything below it to `target`, then deletes
    // the category and everything below it except the root, in one transaction. Throws DbError
    // when the members cannot move; nothing is changed then.
    void remove(int id, int target, int rootId);

    // The members of a grid (bookmarks of `members`) filed under `targetId` one by one through
    // the dataset, so its checks run on every row. Stops at the first refused row (the dataset's
    // cursor on it; the reason in `refusal` when the save failed with an error rather than being
    // stopped by the dataset's own checks) and returns how many rows were moved; -1 when the
    // target category does not exist.
    int moveMembers(Dataset& members, const std::vector<Dataset::Bookmark>& rows, int targetId,
                    QString* refusal = nullptr);

private:
    CategoryRow readRow(const Dataset& q) const;

    Connection& m_conn;
    CategoryKind m_kind;
    CategoryTables m_tables;
    Dataset m_tree;  // ADOQueryTree
    Dataset m_child; // ADOQueryChildTree
    int m_reads = 0;
};

} // namespace zeph
