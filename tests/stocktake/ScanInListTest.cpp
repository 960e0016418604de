// A scanner in a list window's quick search: the code typed whole and Enter goes to its row, or
// the status line says there is none; Enter never runs the window's button.
#include "stocktake/StockTakeFixture.h"

#include "data/Dataset.h"
#include "movements/TInAndOutForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace zeph::test {
namespace {

class ScanInListTest : public StockTakeFixture {
protected:
    ScriptedPrompter prompter;
};

TEST_F(ScanInListTest, EnterInTheQuickSearchGoesToTheScannedRow) {
    // a code that holds the scanned one: the quick filter lists both, the scan goes to its own
    addEquipment(QStringLiteral("ABQ-002"), QStringLiteral("北区仓库"));
    TInAndOutForm f(ctx, WindowRequest{5});
    f.show();
    const struct {
        const char* typed;
        const char* row;    // current row afterwards
        const char* status; // status line
    } scans[] = {
        {"bq-002", "BQ-002", ""},
        {"HD-001", "HD-001", ""},
        {"ZZ-9", "", "未找到设备编码“ZZ-9”"}, // the quick filter leaves no row listed
        {"BQ-001\t", "BQ-001", ""},           // a scanner's tab suffix is cut
    };
    for (const auto& s : scans) {
        SCOPED_TRACE(s.typed);
        // The previous code stays selected: the next scan replaces it.
        QTest::keyClicks(f.Edit1, QString::fromLatin1(s.typed).remove(u'\t'));
        if (QByteArray(s.typed).endsWith('\t')) f.Edit1->insert(QStringLiteral("\t"));
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        EXPECT_EQ(f.ADOQuery2->asString(QStringLiteral("设备编码")), QString::fromLatin1(s.row));
        EXPECT_EQ(f.LabelMsg->text(), QString::fromUtf8(s.status));
        EXPECT_EQ(f.Edit1->selectedText(), QString::fromLatin1(s.typed).trimmed());
    }
    // Enter ran nothing: no question, no warning, nothing moved.
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(db.conn()
                  .scalar(QStringLiteral("select 所在单位 from 设备资料表 where 设备编码='BQ-001'"))
                  .toString(),
              QStringLiteral("北区仓库"));
}

} // namespace
} // namespace zeph::test
