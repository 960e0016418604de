// Closing a maintenance window while a row is being typed asks whether to save it.
#include "EditPanelFixture.h"
#include "gridtools/PendingEdit.h"
#include "support/ChoicePrompter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <deque>

using namespace zeph;
using zeph::test::EditPanelFixture;
using zeph::test::Window;

namespace {

using test::ChoicePrompter;

class CloseWithEditTest : public EditPanelFixture {
protected:
    ChoicePrompter choice; // installed over the fixture's prompter
};

// Runs 3 windows by 3 ways of closing by 7 cases, 63 openings in all. They share one database, so
// each pass has to undo what it stored before the next one opens its window.
TEST_F(CloseWithEditTest, ClosingWithAnUnsavedRowAsksFirst) {
    enum Way { BackButton, CloseBox, Escape };
    // RefusedRow also edits the saved row, but with a key the save turns down. Answering Save must
    // then leave the window open and nothing written.
    enum Row { NewRow, SavedRow, RefusedRow };
    const struct {
        Row row;
        SaveAnswer answer;
        bool closes;
        bool savedAfter; // the typed value is in the file afterwards
    } cases[] = {
        {NewRow, SaveAnswer::Save, true, true},       {NewRow, SaveAnswer::Discard, true, false},
        {NewRow, SaveAnswer::Cancel, false, false},   {SavedRow, SaveAnswer::Save, true, true},
        {SavedRow, SaveAnswer::Discard, true, false}, {SavedRow, SaveAnswer::Cancel, false, false},
        {RefusedRow, SaveAnswer::Save, false, false},
    };
    for (Window w : {Window::Equipment, Window::Units, Window::Staff})
        for (Way way : {BackButton, CloseBox, Escape})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << int(w) << ' ' << int(way) << ' ' << int(c.row) << ' ' << int(c.answer));
                auto f = openOnSavedRow(w);
                // The apostrophe is what gets this key refused; K-9 is accepted.
                const QString value = c.row == RefusedRow ? QStringLiteral("O'K") : QStringLiteral("K-9");
                QLineEdit* key = f->editFor(keyColumn(w));
                if (c.row == NewRow) {
                    QTest::mouseClick(f->ToolButton12, Qt::LeftButton);
                } else {
                    key->setFocus();
                }
                // Selects the whole text first, so that on a saved row the typed value replaces
                // the old key instead of being added to it.
                QTest::keyClick(key, Qt::Key_A, Qt::ControlModifier);
                test::typeKeys(key, value);
                // Drops anything recorded while opening and typing, so the first text checked
                // below comes from the attempt to close.
                choice.clear();
                choice.choices = {c.answer};
                switch (way) {
                case BackButton:
                    QTest::mouseClick(f->ToolButton11, Qt::LeftButton);
                    break;
                case CloseBox:
                    f->close();
                    break;
                case Escape:
                    QTest::keyClick(key, Qt::Key_Escape);
                    break;
                }
                // Stops here if nothing was asked, because first() must not be called on an empty
                // list.
                ASSERT_FALSE(choice.texts().isEmpty());
                EXPECT_EQ(choice.texts().first(), PendingEditQuestion());
                EXPECT_EQ(f->isVisible(), !c.closes);
                // The value is bound as :k rather than put into the SQL text, where the apostrophe
                // in O'K would end the literal early.
                EXPECT_EQ(
                    count(QStringLiteral("select count(*) from %1 where %2=:k").arg(table(w), keyColumn(w)),
                          {{QStringLiteral("k"), value}}),
                    c.savedAfter ? 1 : 0);
                // The edited box is the key itself, so saving renames the row: K-9 is then found
                // once and the old key not at all. After Discard or Cancel it is the other way
                // round.
                if (c.row == SavedRow)
                    EXPECT_EQ(
                        count(
                            QStringLiteral("select count(*) from %1 where %2=:k").arg(table(w), keyColumn(w)),
                            {{QStringLiteral("k"), savedKey(w)}}),
                        c.savedAfter ? 0 : 1);
                if (!c.closes) {
                    // the edit is still there
                    EXPECT_NE(f->ADOQuery1->state(), Dataset::State::Browse);
                    EXPECT_EQ(key->text(), value);
                }
                // back to the rows the next case starts from
                f.reset();
                // Renames the row back after a Save. After Discard or Cancel no row has the typed
                // key, so the update matches nothing.
                if (c.row == SavedRow)
                    db.conn().execute(
                        QStringLiteral("update %1 set %2=:s where %2=:k").arg(table(w), keyColumn(w)),
                        {{QStringLiteral("k"), value}, {QStringLiteral("s"), savedKey(w)}});
                else
                    db.conn().execute(
                        QStringLiteral("delete from %1 where %2=:k").arg(table(w), keyColumn(w)),
                        {{QStringLiteral("k"), value}});
            }
}

// The counterpart of the test above: with nothing typed, Escape closes at once. Nothing is
// written, so no rows need restoring.
TEST_F(CloseWithEditTest, ClosingWithoutAnEditAsksNothing) {
    for (Window w : {Window::Equipment, Window::Units, Window::Staff}) {
        auto f = openOnSavedRow(w);
        choice.clear();
        QTest::keyClick(f->editFor(keyColumn(w)), Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible());
        EXPECT_TRUE(choice.texts().isEmpty());
    }
}

} // namespace
