/*
 * Checks the category tree of the equipment table against a test database, first through the tree
 * logic and then through the widget that displays it. Tests build rows with the base fixture's
 * helpers, act through the tree or the view, and mostly read the result back with plain SQL, so
 * they check what was stored and not what an object remembers. Nearly everything rests on the
 * stored path, such as -1-5-12-, which lists the ids from the root down to the category. The
 * member-moving tests also need a Dataset opened beforehand, because its bookmarks name the rows
 * to move.
 */
#include "masterdata/CategoryTree.h"
#include "MasterFixture.h"
#include "data/Dataset.h"
#include "masterdata/CategoryTreeView.h"

using namespace zeph;

namespace {

class CategoryTreeTest : public test::MasterFixture {
protected:
    // Built after the base fixture, so db is ready by the time its connection is taken.
    CategoryTree tree{db.conn(), CategoryKind::Equipment};
    QString path(int id) {
        return text(QStringLiteral("select 分类串 from 设备分类表 where 类别号=:i"),
                    {{QStringLiteral("i"), id}});
    }
    // Equipment A, B, C filed under category 2, listed in q: the bookmarks of all three.
    std::vector<Dataset::Bookmark> listThreeMembers(Dataset& q) {
        equipmentTree();
        for (const char* code : {"A", "B", "C"})
            addEquipment(QString::fromUtf8(code), 2);
        // The sort fixes the positions the bookmarks are taken from: rows[0] is A, rows[1] is B
        // and rows[2] is C. The tests that stop a move at B depend on this.
        q.setSql(QStringLiteral("select * from 设备资料表 order by 设备编码"));
        q.open();
        return {q.bookmarkAt(0), q.bookmarkAt(1), q.bookmarkAt(2)};
    }
    // The stored flag is 2 for a category without children and 1 for one that can hold them.
    int leaf(int id) {
        return count(QStringLiteral("select 底标识 from 设备分类表 where 类别号=:i"),
                     {{QStringLiteral("i"), id}});
    }
    int categoryOf(const QString& code) {
        return count(QStringLiteral("select 分类编号 from 设备资料表 where 设备编码=:c"),
                     {{QStringLiteral("c"), code}});
    }
    // Codes of the members a category filter shows, sorted.
    QStringList membersUnder(int id) {
        // The left join keeps equipment whose category id matches no row, with a null 分类串, so it
        // is the filter and not the join that has to drop such rows.
        Dataset q(db.conn());
        q.setSql(QStringLiteral(
            "SELECT 设备资料表.*, 设备分类表.分类串, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 "
            "ON 设备资料表.分类编号 = 设备分类表.类别号"));
        q.open();
        q.setFilter(CategoryFilter(id));
        q.setFiltered(true);
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.asString(QStringLiteral("设备编码"));
        // The query has no order by, so sorting makes the result comparable. It sorts as text: A12
        // comes before A2.
        out.sort();
        return out;
    }
};

TEST_F(CategoryTreeTest, EmptyTableGetsTheRootAllWithItsOwnPath) {
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_FALSE(tree.root().has_value());
    const CategoryRow r = tree.createRoot();
    EXPECT_EQ(r.name, QStringLiteral("全部"));
    EXPECT_EQ(r.parent, 0);
    // The root is stored as a branch from the start, although it has no children yet.
    EXPECT_EQ(r.leaf, 1);
    EXPECT_EQ(path(r.id), QStringLiteral("-%1-").arg(r.id));
    ASSERT_TRUE(tree.root().has_value());
    EXPECT_EQ(tree.root()->id, r.id);
}

TEST_F(CategoryTreeTest, ChildPathAppendsItsIdAndParentStopsBeingALeaf) {
    addCategory(QStringLiteral("设备分类表"), 1, 0, QStringLiteral("全部"), 1);
    addCategory(QStringLiteral("设备分类表"), 5, 1, QStringLiteral("起重设备"), 2);
    // Parent 999 matches no row; this entry serves only to raise the highest id to 11.
    addCategory(QStringLiteral("设备分类表"), 11, 999, QStringLiteral("占位"), 2); // the next id is 12
    const auto child = tree.addChild(5);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->id, 12);
    EXPECT_EQ(path(12), QStringLiteral("-1-5-12-"));
    EXPECT_EQ(leaf(12), 2);
    EXPECT_EQ(leaf(5), 1);
    EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=12")),
              QStringLiteral("新类别"));
    EXPECT_FALSE(tree.addChild(777).has_value());
}

// Ids in a path have a dash on both sides. Category 12 has the path -1-12-, which contains 2- but
// not -2-, so a filter on 2 must leave A12 out. ORPHAN and GONE point at no existing category and
// so do not appear even under the root.
TEST_F(CategoryTreeTest, FilterShowsDescendantsAndIdTwoDoesNotCatchTwelve) {
    equipmentTree();
    addEquipment(QStringLiteral("A2"), 2);
    addEquipment(QStringLiteral("A9"), 9);
    addEquipment(QStringLiteral("A12"), 12);
    addEquipment(QStringLiteral("ORPHAN"), -1);
    addEquipment(QStringLiteral("GONE"), 77);
    EXPECT_EQ(membersUnder(2), QStringList{"A2"});
    EXPECT_EQ(membersUnder(12), QStringList{"A12"});
    EXPECT_EQ(membersUnder(5), QStringList{"A9"});
    EXPECT_EQ(membersUnder(1), (QStringList{"A12", "A2", "A9"}));
}

TEST_F(CategoryTreeTest, DeletingAMiddleCategoryMovesItsWholeSubtreeToTheParent) {
    equipmentTree();
    addCategory(QStringLiteral("设备分类表"), 13, 9, QStringLiteral("塔吊"));
    addEquipment(QStringLiteral("A2"), 2);
    addEquipment(QStringLiteral("A5"), 5);
    addEquipment(QStringLiteral("A9"), 9);
    addEquipment(QStringLiteral("A13"), 13);
    // Category 5 holds 9, which holds 13. All three go, their equipment moves to parent 1, and
    // categories 1, 2 and 12 remain.
    tree.remove(5, 1, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表 where 类别号 in (5,9,13)")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表")), 3);
    for (const char* code : {"A5", "A9", "A13"})
        EXPECT_EQ(categoryOf(QString::fromUtf8(code)), 1) << code;
    EXPECT_EQ(categoryOf(QStringLiteral("A2")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表")), 4);
}

TEST_F(CategoryTreeTest, DeletingTheRootKeepsItAndGathersEveryMember) {
    equipmentTree();
    addEquipment(QStringLiteral("A2"), 2);
    addEquipment(QStringLiteral("A9"), 9);
    addEquipment(QStringLiteral("ORPHAN"), -1);
    tree.remove(1, 1, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表")), 1);
    EXPECT_EQ(path(1), QStringLiteral("-1-"));
    EXPECT_EQ(categoryOf(QStringLiteral("A2")), 1);
    EXPECT_EQ(categoryOf(QStringLiteral("A9")), 1);
    // The root gathers members of the categories below it; equipment filed under -1 belongs to
    // none of them and keeps its value.
    EXPECT_EQ(categoryOf(QStringLiteral("ORPHAN")), -1);
}

TEST_F(CategoryTreeTest, OverlongNamesAndPathsAreRefusedWithNothingWritten) {
    equipmentTree();
    try {
        // The limit counts characters, not bytes: 30 of these are accepted below although they
        // take 90 bytes in UTF-8.
        tree.rename(2, QString(31, QChar(0x6C34)));
        FAIL() << "a 31-character name was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::TooLong);
        EXPECT_TRUE(e.message().contains(QStringLiteral("类名称"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("30"))) << e.message().toStdString();
    }
    EXPECT_EQ(text(QStringLiteral("select 类名称 from 设备分类表 where 类别号=2")),
              QStringLiteral("电动工具"));
    EXPECT_TRUE(tree.rename(2, QString(30, QChar(0x6C34))));

    // deepen the tree until the next path no longer fits 50 characters
    int parent = 12;
    // Category 12 has the 6-character path -1-12-, and each new two-digit id adds 3. Fourteen
    // children reach 48 characters; the fifteenth would need 51 and is refused.
    int made = 0;
    for (;;) {
        const int before = count(QStringLiteral("select count(*) from 设备分类表"));
        try {
            // When addChild throws, the assignment does not happen, so parent still names the
            // deepest category that exists.
            parent = tree.addChild(parent)->id;
            ++made;
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("分类串"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("50"))) << e.message().toStdString();
            EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表")), before);
            EXPECT_EQ(leaf(parent), 2); // the refused child did not turn its parent into a branch
            break;
        }
        // Ends the loop if the length limit is not enforced.
        ASSERT_LT(made, 30);
    }
    EXPECT_GT(made, 5);
}

// A quote could end an SQL literal, and % and _ are wildcards in LIKE. Each name must come back
// unchanged, and the final count shows that no category was added or lost.
TEST_F(CategoryTreeTest, NamesWithQuotesAndWildcardsAreStoredExactly) {
    equipmentTree();
    for (const QString& name :
         {QStringLiteral("O'Neil \"工具\""), QStringLiteral("100%_电机"), QStringLiteral("a;drop table x")}) {
        EXPECT_TRUE(tree.rename(2, name));
        EXPECT_EQ(tree.find(2)->name, name);
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备分类表")), 5);
}

TEST_F(CategoryTreeTest, MovingMembersStopsAtARefusedRowAndIgnoresAGoneTarget) {
    Dataset q(db.conn());
    const std::vector<Dataset::Bookmark> rows = listThreeMembers(q);
    // A target that does not exist gives -1, which differs from 0 rows moved, and all three rows
    // stay in category 2.
    EXPECT_EQ(tree.moveMembers(q, rows, 77), -1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from 设备资料表 where 分类编号=2")), 3);

    // Returning false vetoes the post. A is already moved when B is refused, so the result is 1
    // and C is not tried.
    q.beforePost = [](Dataset& d) { return d.asString(QStringLiteral("设备编码")) != QStringLiteral("B"); };
    EXPECT_EQ(tree.moveMembers(q, rows, 12), 1);
    EXPECT_EQ(categoryOf(QStringLiteral("A")), 12);
    EXPECT_EQ(categoryOf(QStringLiteral("B")), 2);
    EXPECT_EQ(categoryOf(QStringLiteral("C")), 2);
    // The refused edit is not left pending on the dataset.
    EXPECT_EQ(q.state(), Dataset::State::Browse);
}

// Another workstation changed the second of three selected rows after the list was read: the
// first is moved, the changed one stays as the other left it, the move stops there and says why.
TEST_F(CategoryTreeTest, MovingMembersStopsAtARowAnotherWorkstationChanged) {
    Dataset q(db.conn());
    const std::vector<Dataset::Bookmark> rows = listThreeMembers(q);
    Connection other;
    other.sameDatabaseAs(db.conn());
    // This must come after the list is read, so that q still holds the old value of B. The value
    // 13 differs from both the old category 2 and the target 12, which shows whose write survived.
    other.execute(QStringLiteral("update 设备资料表 set 分类编号=13 where 设备编码='B'"));
    QString refusal;
    EXPECT_EQ(tree.moveMembers(q, rows, 12, &refusal), 1);
    EXPECT_EQ(refusal, QStringLiteral("该记录已被其他用户修改，请刷新后重新操作！"));
    // The cursor stays on the refused row, so the user can see which one the message is about.
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("B"));
    EXPECT_EQ(categoryOf(QStringLiteral("A")), 12);
    EXPECT_EQ(categoryOf(QStringLiteral("B")), 13);
    EXPECT_EQ(categoryOf(QStringLiteral("C")), 2);
}

TEST_F(CategoryTreeTest, WidgetLoadsOneLevelBelowTheExpandedNodeAndOnlyOnce) {
    equipmentTree();
    addCategory(QStringLiteral("设备分类表"), 13, 9, QStringLiteral("塔吊"));
    CategoryTreeView view(db.conn(), CategoryKind::Equipment);
    ASSERT_TRUE(view.RefreshTree());
    EXPECT_EQ(view.rootId(), 1);
    CategoryNode* root = view.rootNode();
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(1)->childCount(), 0); // 起重设备's children are not read yet
    // Expanding the root reads the children of its children, one level ahead of what is visible.
    // Category 13, two levels below 起重设备, is still unread, as the empty child list of 9 shows.
    view.SelectFirstAndExpand();
    CategoryNode* lifting = view.findNode(5);
    ASSERT_NE(lifting, nullptr);
    ASSERT_EQ(lifting->childCount(), 1); // 吊车, so 起重设备 shows an expand button
    EXPECT_EQ(lifting->child(0)->childCount(), 0);
    EXPECT_TRUE(root->rec.Loaded);
    EXPECT_EQ(lifting->rec.ClassPath, QStringLiteral("-1-5-"));

    // Collapsing and reopening a loaded node must leave this count of reads unchanged.
    const int reads = view.logic().reads();
    root->setExpanded(false);
    root->setExpanded(true);
    EXPECT_EQ(view.logic().reads(), reads);

    view.ExpandAll();
    ASSERT_NE(view.findNode(13), nullptr);
    EXPECT_EQ(view.findNode(13)->rec.ClassName, QStringLiteral("塔吊"));
    EXPECT_EQ(view.findNode(9)->childCount(), 1);
}

TEST_F(CategoryTreeTest, WidgetOnAnEmptyTableStaysEmpty) {
    CategoryTreeView view(db.conn(), CategoryKind::Units);
    EXPECT_FALSE(view.RefreshTree());
    EXPECT_EQ(view.topLevelItemCount(), 0);
    // With no node to select, the call must do nothing and leave the selection null.
    view.SelectFirstAndExpand();
    EXPECT_EQ(view.selectedNode(), nullptr);
}

} // namespace
