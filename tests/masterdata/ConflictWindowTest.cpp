// A maintenance window saving a row that another workstation changed or deleted after the window
// read it: the save is refused with the reason, the row as it is now is shown with the typed value
// still in its box, closing asks about the unsaved value, and a second save goes through.
#include "EditPanelFixture.h"
#include "support/ChoicePrompter.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace zeph;
using zeph::test::EditPanelFixture;
using zeph::test::Window;

namespace {

const QString kChanged = QStringLiteral("该记录已被其他用户修改，请刷新后重新操作！");
const QString kDeleted = QStringLiteral("该记录已被其他用户删除！");

class ConflictWindowTest : public EditPanelFixture {
protected:
    ConflictWindowTest() {
        other.sameDatabaseAs(db.conn());
        other.open();
    }
    // A column each window shows in a box and writes, and another one the other user changes.
    static QString typedColumn(Window w) {
        switch (w) {
        case Window::Equipment:
            return QStringLiteral("设备名称");
        case Window::Units:
            return QStringLiteral("单位全称");
        case Window::Staff:
            return QStringLiteral("姓名");
        }
        return {};
    }
    static QString otherColumn(Window w) {
        return w == Window::Units ? QStringLiteral("地址") : dateColumn(w);
    }
    static QString otherValue(Window w) {
        return w == Window::Units ? QStringLiteral("乙方地址") : QStringLiteral("2001-02-03");
    }
    bool hasWarning(const QString& text) const {
        for (const QString& t : choice.texts())
            if (t.contains(text)) return true;
        return false;
    }

    test::ChoicePrompter choice; // over the fixture's prompter
    Connection other;            // the other workstation
};

} // namespace

TEST_F(ConflictWindowTest, ASaveOverAnotherWorkstationsChangeIsRefusedAndKeepsTheTypedValue) {
    for (Window w : {Window::Equipment, Window::Units, Window::Staff}) {
        SCOPED_TRACE(int(w));
        auto f = openOnSavedRow(w);
        // The other workstation changes the typed column and another one after the window read them.
        other.execute(QStringLiteral("update %1 set %2='乙方改的', %3=:v where %4=:k")
                          .arg(table(w), typedColumn(w), otherColumn(w), keyColumn(w)),
                      {{QStringLiteral("v"), otherValue(w)}, {QStringLiteral("k"), savedKey(w)}});
        QLineEdit* box = f->editFor(typedColumn(w));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(box, QStringLiteral("甲方新值"));
        choice.clear();
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_TRUE(hasWarning(kChanged)) << choice.texts().join(u'|').toStdString();
        EXPECT_EQ(stored(w, typedColumn(w)), QStringLiteral("乙方改的"));
        // The typed value is still there, the other user's change of the other column is shown.
        EXPECT_EQ(box->text(), QStringLiteral("甲方新值"));
        EXPECT_NE(f->ADOQuery1->state(), Dataset::State::Browse);
        EXPECT_EQ(f->ADOQuery1->asString(otherColumn(w)).left(10), otherValue(w));
        // Closing now asks about the typed value (and stays open on 取消).
        choice.clear();
        choice.choices = {SaveAnswer::Cancel};
        f->close();
        ASSERT_FALSE(choice.texts().isEmpty());
        EXPECT_EQ(choice.texts().first(), PendingEditQuestion());
        EXPECT_TRUE(f->isVisible());
        // A second save, over what the user has now seen, goes through.
        choice.clear();
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_FALSE(hasWarning(kChanged)) << choice.texts().join(u'|').toStdString();
        EXPECT_EQ(stored(w, typedColumn(w)), QStringLiteral("甲方新值"));
        EXPECT_EQ(stored(w, otherColumn(w)).left(10), otherValue(w));
    }
}

TEST_F(ConflictWindowTest, ASaveOfARowAnotherWorkstationDeletedIsRefused) {
    for (Window w : {Window::Equipment, Window::Units, Window::Staff}) {
        SCOPED_TRACE(int(w));
        auto f = openOnSavedRow(w);
        other.execute(QStringLiteral("delete from %1 where %2=:k").arg(table(w), keyColumn(w)),
                      {{QStringLiteral("k"), savedKey(w)}});
        QLineEdit* box = f->editFor(typedColumn(w));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        test::typeKeys(box, QStringLiteral("甲方新值"));
        choice.clear();
        QTest::mouseClick(f->ToolButton4, Qt::LeftButton);
        EXPECT_TRUE(hasWarning(kDeleted)) << choice.texts().join(u'|').toStdString();
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2=:k").arg(table(w), keyColumn(w)),
                        {{QStringLiteral("k"), savedKey(w)}}),
                  0);
        EXPECT_EQ(box->text(), QStringLiteral("甲方新值"));
        // Leaving asks first; 不保存 closes without writing anything.
        choice.clear();
        choice.choices = {SaveAnswer::Discard};
        f->close();
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where %2=:k").arg(table(w), keyColumn(w)),
                        {{QStringLiteral("k"), savedKey(w)}}),
                  0);
    }
}
