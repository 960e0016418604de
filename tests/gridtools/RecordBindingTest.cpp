// The record binding on a real dataset with a box the user types into, wired as a window wires it.
#include "gridtools/RecordBinding.h"

#include "GridFixture.h"
#include "data/DbError.h"
#include "gridtools/Messages.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zeph::test {
namespace {

const QString kName = QStringLiteral("设备名称");

struct BoundBox {
    explicit BoundBox(GridFixture& f)
        : ds(*f.ds), box(new QLineEdit(f.owner.get())), save(new QToolButton(f.owner.get())),
          cancel(new QToolButton(f.owner.get())),
          binding(
              ds,
              [this] {
                  ++fills;
                  box->setText(ds.recNo() >= 0 ? ds.asString(kName) : QString());
              },
              [this] { EnableSaveCancel(ds, save, cancel); }) {
        binding.Follow(f.owner.get());
        QObject::connect(box, &QLineEdit::textEdited, f.owner.get(), [this](const QString& t) {
            if (binding.StartUserEdit()) binding.Write([&] { ds.setValue(kName, t); });
        });
        EnableSaveCancel(ds, save, cancel);
        binding.Show();
    }
    Dataset& ds;
    QLineEdit* box;
    QToolButton* save;
    QToolButton* cancel;
    int fills = 0;
    RecordBinding binding;
};

TEST(RecordBinding, TypingStartsTheEditAndTheStoredRowIsNotShownOverIt) {
    GridFixture f;
    ScriptedPrompter p;
    BoundBox b(f);
    ASSERT_EQ(b.box->text(), QStringLiteral("水泵"));
    EXPECT_FALSE(b.save->isEnabled());
    const int fillsBefore = b.fills;

    b.box->setFocus();
    b.box->end(false);
    QTest::keyClicks(b.box, QStringLiteral("XY"));
    EXPECT_EQ(b.ds.state(), Dataset::State::Edit);
    EXPECT_EQ(b.ds.asString(kName), QStringLiteral("水泵XY"));
    EXPECT_EQ(b.box->text(), QStringLiteral("水泵XY"));
    EXPECT_EQ(b.fills, fillsBefore); // neither the edit's start nor the writes refilled the box
    EXPECT_TRUE(b.save->isEnabled());
    EXPECT_TRUE(b.cancel->isEnabled());

    // giving up the edit shows the stored row again and turns the buttons off
    b.ds.cancel();
    EXPECT_EQ(b.box->text(), QStringLiteral("水泵"));
    EXPECT_FALSE(b.save->isEnabled());
    EXPECT_TRUE(p.messages().empty());
}

TEST(RecordBinding, ARefusedWriteIsShownAndTheRowShownAgain) {
    GridFixture f;
    ScriptedPrompter p;
    BoundBox b(f);
    const int size = b.ds.field(b.ds.fieldIndex(kName)).size;
    ASSERT_GT(size, 0);

    b.box->setFocus();
    b.box->selectAll();
    QTest::keyClicks(b.box, QString(size + 1, QLatin1Char('W')));
    ASSERT_FALSE(p.messages().empty());
    EXPECT_EQ(p.last(), QStringLiteral("字段“设备名称”最多只能输入 %1 个字符。").arg(size));
    // the box holds what the row holds, and the guard is off again: the next move refills it
    EXPECT_EQ(b.box->text(), b.ds.asString(kName));
    EXPECT_FALSE(b.binding.showing());
    b.ds.cancel();
    b.ds.next();
    EXPECT_EQ(b.box->text(), QStringLiteral("电焊机"));

    // an error other than the engine's passes on, and the guard is restored
    EXPECT_THROW(b.binding.WithoutShowing([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(b.binding.showing());
}

TEST(RecordBinding, AChangeWithNoRowToTakeItShowsTheEmptyRow) {
    GridFixture f;
    ScriptedPrompter p;
    BoundBox b(f);
    f.ds->setFilter(QStringLiteral("设备编码 = 'none'"));
    f.ds->setFiltered(true);
    ASSERT_TRUE(b.ds.isEmpty());
    EXPECT_EQ(b.box->text(), QString());

    b.box->setFocus();
    QTest::keyClicks(b.box, QStringLiteral("Z"));
    EXPECT_EQ(b.box->text(), QString());
    EXPECT_EQ(b.ds.state(), Dataset::State::Browse);
    EXPECT_FALSE(b.save->isEnabled());
    EXPECT_TRUE(p.messages().empty());
}

} // namespace
} // namespace zeph::test
