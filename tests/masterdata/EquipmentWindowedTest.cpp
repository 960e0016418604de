// The equipment window over a list long enough to be read as a window: a title click sorts, a
// category filters, the footers count and sum, and an edit typed into the panel is saved, each as
// the same window over the list read whole.
#include "MasterFixture.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "masterdata/TSheBeiWHForm.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using namespace zeph;

namespace {

class EquipmentWindowed : public test::MasterFixture {
protected:
    void SetUp() override {
        equipmentTree();
        const char* names[] = {"电锤", "Diesel 发电机", "diesel 泵", "吊车 50%", "a_b 钻", "冲击钻"};
        Connection::Transaction tx(db.conn());
        for (int i = 0; i < kRows; ++i)
            db.conn().execute(
                QStringLiteral("insert into 设备资料表 (设备编码,分类编号,设备名称,购置价格,设备价值) "
                               "values (:c,:k,:n,:p,:v)"),
                {{QStringLiteral("c"), QStringLiteral("E-%1").arg(i, 3, 10, QLatin1Char('0'))},
                 {QStringLiteral("k"), i % 3 == 0 ? 2 : (i % 3 == 1 ? 9 : 12)},
                 {QStringLiteral("n"), QString::fromUtf8(names[i % 6])},
                 {QStringLiteral("p"),
                  i % 7 == 0 ? Value() : Value(*Money::parse(QStringLiteral("%1.0125").arg(i)))},
                 {QStringLiteral("v"), Value(*Money::parse(QStringLiteral("0.3333")))}});
        tx.commit();
    }
    void TearDown() override { Dataset::setWindowThreshold(m_threshold); }

    // The window, shown, over its list read whole (threshold 0) or as a window.
    std::unique_ptr<TSheBeiWHForm> open(int threshold) {
        Dataset::setWindowThreshold(threshold);
        auto f = std::make_unique<TSheBeiWHForm>(ctx);
        f->resize(1000, 600);
        f->FormShow();
        f->show();
        QApplication::processEvents();
        return f;
    }
    static void clickTitle(DataGrid& g, int column) {
        QHeaderView* h = g.horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(h->sectionViewportPosition(column) + 10, h->height() / 2));
    }
    static void clickRow(DataGrid& g, int row) {
        const QModelIndex at = g.model()->index(row, 1);
        g.scrollTo(at);
        QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, g.visualRect(at).center());
    }
    // What the grid shows: every row's code, and the footers.
    static QStringList shown(TSheBeiWHForm& f) {
        QStringList out;
        for (int r = 0; r < f.ADOQuery1->rowCount(); ++r)
            out << f.ADOQuery1->textAt(r, f.ADOQuery1->fieldIndex(QStringLiteral("设备编码")));
        for (int c : {0, 7, 8})
            out << f.DBGridEhCar->footerText(c);
        return out;
    }

    static constexpr int kRows = 420;
    int m_threshold = Dataset::windowThreshold();
};

} // namespace

TEST_F(EquipmentWindowed, SortsFiltersSumsAndSavesAsTheListReadWhole) {
    auto whole = open(0);
    auto f = open(50);
    ASSERT_FALSE(whole->ADOQuery1->windowed());
    ASSERT_TRUE(f->ADOQuery1->windowed());
    EXPECT_EQ(f->DBGridEhCar->footerText(0), QString::number(kRows));
    EXPECT_EQ(shown(*f), shown(*whole));

    // Title clicks: ascending, then descending, by 设备名称.
    for (int click = 0; click < 2; ++click) {
        clickTitle(*f->DBGridEhCar, 1);
        clickTitle(*whole->DBGridEhCar, 1);
        EXPECT_EQ(f->ADOQuery1->sort(), whole->ADOQuery1->sort());
        EXPECT_EQ(shown(*f), shown(*whole));
    }
    // A category below the root, then the root again.
    for (int category : {5, 12, 1}) {
        ASSERT_TRUE(f->SelectCategory(category));
        ASSERT_TRUE(whole->SelectCategory(category));
        EXPECT_EQ(shown(*f), shown(*whole)) << category;
    }
    EXPECT_TRUE(f->ADOQuery1->windowed()); // nothing read the rows whole

    // A row far down clicked, its price typed into the panel and saved.
    clickRow(*f->DBGridEhCar, kRows - 3);
    const QString code = f->ADOQuery1->asString(QStringLiteral("设备编码"));
    QLineEdit* price = f->editFor(QStringLiteral("购置价格"));
    ASSERT_NE(price, nullptr);
    price->selectAll();
    QTest::keyClicks(price, QStringLiteral("1000000.0001"));
    ASSERT_EQ(f->ADOQuery1->state(), Dataset::State::Edit);
    ASSERT_TRUE(f->ToolButton4Click());
    EXPECT_EQ(db.conn()
                  .scalar(QStringLiteral("select 购置价格 from 设备资料表 where 设备编码=:c"),
                          {{QStringLiteral("c"), code}})
                  .toMoney()
                  .units(),
              10000000001);
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备编码")), code);
    whole->ADOQuery1->requery();
    EXPECT_EQ(shown(*f), shown(*whole));
}

// A long list shows its first rows at once: the footers and the category's count come just after
// from one count in SQL, and Ctrl+End goes to the last row, the rows not read yet read first.
TEST_F(EquipmentWindowed, TheFirstRowsShowAtOnceAndCtrlEndReachesTheLast) {
    const int first = Dataset::windowFirstRows();
    Dataset::setWindowFirstRows(40);
    auto restore = qScopeGuard([first] { Dataset::setWindowFirstRows(first); });
    auto whole = open(0);
    auto f = open(50);
    DataGrid& g = *f->DBGridEhCar;
    ASSERT_TRUE(f->ADOQuery1->windowed());
    EXPECT_FALSE(f->ADOQuery1->allRowsRead());
    EXPECT_EQ(g.model()->rowCount(), 40);
    // Painted and the events run: the footers and the node's count are there, the rows still not.
    g.viewport()->grab();
    g.grab();
    QApplication::processEvents();
    EXPECT_FALSE(f->ADOQuery1->allRowsRead());
    EXPECT_EQ(f->TreeView1->rootNode()->text(0), whole->TreeView1->rootNode()->text(0));
    EXPECT_TRUE(f->TreeView1->rootNode()->text(0).endsWith(QStringLiteral("(%1)").arg(kRows)));
    for (int c : {0, 7, 8})
        EXPECT_EQ(g.footerText(c), whole->DBGridEhCar->footerText(c)) << c;
    EXPECT_FALSE(f->ADOQuery1->allRowsRead());

    g.setFocus();
    QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(f->ADOQuery1->allRowsRead());
    EXPECT_EQ(g.model()->rowCount(), kRows);
    EXPECT_EQ(f->ADOQuery1->recNo(), kRows - 1);
    EXPECT_EQ(f->ADOQuery1->asString(QStringLiteral("设备编码")),
              whole->ADOQuery1->textAt(kRows - 1, whole->ADOQuery1->fieldIndex(QStringLiteral("设备编码"))));
    EXPECT_EQ(shown(*f), shown(*whole));
}
