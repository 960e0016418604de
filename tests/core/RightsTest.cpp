/*
 * Checks how a rights string, one character per position, becomes a plan of enabled menu items and
 * shown or enabled shortcut buttons, and how the main window places its login panel and buttons.
 * The rights tests feed strings to ApplyRights and compare the plan with the position table below,
 * going through ShortcutButtonItems to find an item's button. One test adds a WindowOpener, which
 * lets a window that is not registered disable an item the user has the right to. The layout test
 * needs no widgets, only sizes.
 */
#include "core/Rights.h"
#include "core/MainLayout.h"
#include "core/WindowOpener.h"

#include <QDialog>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

// These stay enabled whatever the rights string holds, though an opener that lacks the window of
// one of them can still disable it.
const MenuItem kAlways[] = {MenuItem::Support, MenuItem::Relogin, MenuItem::Exit};

// Position of every business item, as the rights table assigns them.
const std::pair<int, MenuItem> kPositions[] = {
    {1, MenuItem::NewIn},         {2, MenuItem::RentOut},          {3, MenuItem::StopRent},
    {4, MenuItem::StopForRepair}, {5, MenuItem::ReturnFromRepair}, {6, MenuItem::Scrap},
    {7, MenuItem::Transfer},      {8, MenuItem::Renewal},          {9, MenuItem::LedgerManage},
    {10, MenuItem::Equipment},    {11, MenuItem::Units},           {12, MenuItem::Staff},
    {13, MenuItem::UserRights},   {14, MenuItem::Password},        {15, MenuItem::BackupRestore},
    {17, MenuItem::LedgerQuery},
};

// Gives the index that the plan's button arrays use for an item, or -1 when the item has no
// button, as with Scrap.
int buttonOf(MenuItem item) {
    const auto& b = ShortcutButtonItems();
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i] == item) return int(i);
    return -1;
}

} // namespace

TEST(Rights, EachPositionEnablesExactlyItsItemAndButton) {
    // Runs past the highest position in the table, 17, so that 16 and 18 to 28 are also shown to
    // enable none of the listed items.
    for (int p = 1; p <= 28; ++p) {
        QString rights(28, QLatin1Char('0'));
        // Positions count from 1 and string indexes from 0.
        rights[p - 1] = QLatin1Char('1');
        const RightsPlan plan = ApplyRights(rights);
        for (const auto& [pos, item] : kPositions) {
            EXPECT_EQ(plan.enabled(item), pos == p)
                << "position " << p << " item " << MenuItemCaption(item).toStdString();
            const int b = buttonOf(item);
            if (b >= 0) EXPECT_EQ(plan.buttonShown[size_t(b)], pos == p) << "position " << p;
        }
        for (MenuItem item : kAlways)
            EXPECT_TRUE(plan.enabled(item));
    }
}

TEST(Rights, ShortMissingAndOddCharactersDeny) {
    struct Case {
        QString rights;
        std::vector<int> granted;
    };
    // Only the character '1' grants; a position past the end of the string is denied. In "2 Y1"
    // the digit 2, the space and the letter are refused and just position 4 is granted.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("1"), {1}},
        // The new-user string: 1 to 10, 14, 15; 账目查询 (17) lies beyond its end.
        {QStringLiteral("1111111111000110"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}},
        {QStringLiteral("11111111111111111"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}},
        {QString(28, QLatin1Char('1')), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}},
        {QStringLiteral("2 Y1"), {4}},
    };
    for (const Case& c : cases) {
        const RightsPlan plan = ApplyRights(c.rights);
        for (const auto& [pos, item] : kPositions) {
            const bool want = std::find(c.granted.begin(), c.granted.end(), pos) != c.granted.end();
            EXPECT_EQ(plan.enabled(item), want) << c.rights.toStdString() << " position " << pos;
            // HasRight must agree with the plan, since both read the same string.
            EXPECT_EQ(HasRight(c.rights, pos), want);
        }
        for (MenuItem item : kAlways)
            EXPECT_TRUE(plan.enabled(item));
    }
    // A position below 1 is denied even though the string grants position 1.
    EXPECT_FALSE(HasRight(QStringLiteral("1"), 0));
    EXPECT_FALSE(HasRight(QStringLiteral("1"), -1));
}

TEST(Rights, ShortcutButtonsFollowTheirItemsInTwoRows) {
    const auto& b = ShortcutButtonItems();
    const QStringList captions = {QStringLiteral("购置入库"), QStringLiteral("租赁出库"),
                                  QStringLiteral("正常停租"), QStringLiteral("停租返修"),
                                  QStringLiteral("返修入库"), QStringLiteral("设备转库"),
                                  QStringLiteral("核算续租"), QStringLiteral("账目管理")};
    // The loop runs over the buttons, so captions needs an entry for each of them, in the same
    // order.
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ(MenuItemCaption(b[i]), captions[int(i)]);
    // 设备报废 (6) has no button: granting only it shows none.
    QString rights(17, QLatin1Char('0'));
    rights[5] = QLatin1Char('1');
    const RightsPlan plan = ApplyRights(rights);
    for (bool shown : plan.buttonShown)
        EXPECT_FALSE(shown);
}

TEST(Rights, MissingWindowDisablesItemButKeepsItsButtonShown) {
    WindowOpener opener;
    opener.add(WindowId::Movement, [](AppContext&, const WindowRequest&, QWidget*) { return new QDialog; });
    // All rights are granted here, so whatever is disabled is disabled for lack of a window.
    // RentOut and Scrap share the registered Movement window, while Relogin and Exit open none and
    // stay enabled.
    const RightsPlan plan = ApplyRights(QString(28, QLatin1Char('1')), &opener);
    EXPECT_TRUE(plan.enabled(MenuItem::RentOut));
    EXPECT_TRUE(plan.enabled(MenuItem::Scrap));
    EXPECT_FALSE(plan.enabled(MenuItem::NewIn));
    EXPECT_FALSE(plan.enabled(MenuItem::Support));
    EXPECT_TRUE(plan.enabled(MenuItem::Relogin));
    EXPECT_TRUE(plan.enabled(MenuItem::Exit));
    // Button 0 belongs to NewIn and button 1 to RentOut: the rights decide whether a button is
    // shown, the window whether it can be pressed.
    EXPECT_TRUE(plan.buttonShown[0]);
    EXPECT_FALSE(plan.buttonEnabled[0]);
    EXPECT_TRUE(plan.buttonEnabled[1]);
}

TEST(Rights, MovementItemsCarryTheirKinds) {
    const std::pair<MenuItem, int> kinds[] = {{MenuItem::RentOut, 0},       {MenuItem::StopRent, 1},
                                              {MenuItem::StopForRepair, 2}, {MenuItem::ReturnFromRepair, 3},
                                              {MenuItem::Scrap, 4},         {MenuItem::Transfer, 5}};
    for (const auto& [item, kind] : kinds) {
        // Both start at values that no case expects, so a call that left them unwritten would fail
        // the checks.
        WindowId id = WindowId::NewIn;
        int tag = -1;
        ASSERT_TRUE(MenuItemWindow(item, &id, &tag));
        EXPECT_EQ(id, WindowId::Movement);
        EXPECT_EQ(tag, kind);
    }
    EXPECT_FALSE(MenuItemWindow(MenuItem::Relogin, nullptr, nullptr));
    EXPECT_FALSE(MenuItemWindow(MenuItem::Exit, nullptr, nullptr));
}

TEST(MainLayout, PanelAndButtonsByTheFormulas) {
    // 1082 wide, picture 664 - menu - banner high.
    const QSize area(1082, 556);
    // Across, (1082 - 313) / 2 = 384.5 gives 384; down, (556 - 161) / 2 = 197.5 gives 197, and the
    // panel sits 50 above that, at 147.
    EXPECT_EQ(LoginPanelPos(area, {313, 161}), QPoint(384, 147));
    const QSize b(135, 65);
    // L = (1082 - 540 - 88) / 2 = 227; T = (556 - 130 - 160) / 2 = 133.
    EXPECT_EQ(ShortcutButtonPos(0, area, b), QPoint(227, 133));
    // One step across is the button width plus 22, 135 + 22 = 157; one step down is the height
    // plus 48, 65 + 48 = 113. Button 4 starts the second row.
    EXPECT_EQ(ShortcutButtonPos(3, area, b), QPoint(227 + 3 * 157, 133));
    EXPECT_EQ(ShortcutButtonPos(4, area, b), QPoint(227, 133 + 113));
    EXPECT_EQ(ShortcutButtonPos(7, area, b), QPoint(227 + 3 * 157, 246));
    // Odd sizes and a window too small for the panel: division truncates toward zero.
    EXPECT_EQ(LoginPanelPos({100, 101}, {313, 161}), QPoint(-106, -80));
    // (625 - 540 - 88) / 2 = -1.5 becomes -1, where rounding down would give -2; (291 - 130 - 160)
    // / 2 = 0.5 becomes 0.
    EXPECT_EQ(ShortcutButtonPos(0, {625, 291}, b), QPoint(-1, 0));
}
