/*
 * Turns a user's rights string into the state of the main menu and its shortcut buttons.
 * ApplyRights walks the menu items, takes each one's position from RightPosition, tests that
 * character with HasRight and asks the opener whether the window from MenuItemWindow is
 * registered. The buttons then copy the results of their items, so a button and its menu item
 * cannot disagree. InScope stands apart: it limits data by unit category instead of by menu item.
 * Nothing here keeps state between calls.
 */
#include "core/Rights.h"

namespace zeph {

// Position is 1-based: with "010", position 2 reads index 1 and grants, while positions 1 and 4
// deny. Position 0 denies too, so a caller must treat the always-enabled items separately before
// asking.
bool HasRight(const QString& rights, int position) {
    return position >= 1 && position <= rights.size() && rights.at(position - 1) == QLatin1Char('1');
}

QString MenuItemCaption(MenuItem item) {
    switch (item) {
    case MenuItem::NewIn:
        return QStringLiteral("购置入库");
    case MenuItem::RentOut:
        return QStringLiteral("租赁出库");
    case MenuItem::StopRent:
        return QStringLiteral("正常停租");
    case MenuItem::StopForRepair:
        return QStringLiteral("停租返修");
    case MenuItem::ReturnFromRepair:
        return QStringLiteral("返修入库");
    case MenuItem::Transfer:
        return QStringLiteral("设备转库");
    case MenuItem::Scrap:
        return QStringLiteral("设备报废");
    case MenuItem::Renewal:
        return QStringLiteral("核算续租");
    case MenuItem::LedgerManage:
        return QStringLiteral("账目管理");
    case MenuItem::LedgerQuery:
        return QStringLiteral("账目查询");
    case MenuItem::StockTake:
        return QStringLiteral("设备盘点");
    case MenuItem::Reservations:
        return QStringLiteral("设备预订");
    case MenuItem::BusinessCharts:
        return QStringLiteral("经营分析");
    case MenuItem::Equipment:
        return QStringLiteral("设备维护");
    case MenuItem::Units:
        return QStringLiteral("单位维护");
    case MenuItem::Staff:
        return QStringLiteral("人员维护");
    case MenuItem::UserRights:
        return QStringLiteral("用户权限");
    case MenuItem::Password:
        return QStringLiteral("密码修改");
    case MenuItem::BackupRestore:
        return QStringLiteral("备份恢复");
    case MenuItem::Support:
        return QStringLiteral("技术支持");
    case MenuItem::Relogin:
        return QStringLiteral("重新登录");
    case MenuItem::Exit:
        return QStringLiteral("退出系统");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new item lacks its case.
    return {};
}

// The numbers are places in stored rights strings and do not follow menu order: Transfer precedes
// Scrap in the enum, yet Scrap is 6 and Transfer 7. Renumbering an item would make existing
// strings grant something else.
int RightPosition(MenuItem item) {
    switch (item) {
    case MenuItem::NewIn:
        return 1;
    case MenuItem::RentOut:
        return 2;
    case MenuItem::StopRent:
        return 3;
    case MenuItem::StopForRepair:
        return 4;
    case MenuItem::ReturnFromRepair:
        return 5;
    case MenuItem::Scrap:
        return 6;
    case MenuItem::Transfer:
        return 7;
    case MenuItem::Renewal:
        return 8;
    case MenuItem::LedgerManage:
        return 9;
    case MenuItem::Equipment:
        return 10;
    case MenuItem::Units:
        return 11;
    case MenuItem::Staff:
        return 12;
    case MenuItem::UserRights:
        return 13;
    case MenuItem::Password:
        return 14;
    case MenuItem::BackupRestore:
        return 15;
    // 16 (账目审核) guards buttons of the ledger window, not a menu item.
    case MenuItem::LedgerQuery:
        return 17;
    case MenuItem::StockTake:
        return 18;
    case MenuItem::Reservations:
        return 19;
    case MenuItem::BusinessCharts:
        return 20;
    case MenuItem::Support:
    case MenuItem::Relogin:
    case MenuItem::Exit:
        return 0;
    }
    return 0;
}

// The order matters: ApplyRights fills buttonShown and buttonEnabled by index into this array, so
// entry 5 (Transfer) decides the sixth button.
const std::array<MenuItem, 8>& ShortcutButtonItems() {
    static const std::array<MenuItem, 8> items{
        MenuItem::NewIn,         MenuItem::RentOut,          MenuItem::StopRent,
        MenuItem::StopForRepair, MenuItem::ReturnFromRepair, MenuItem::Transfer,
        MenuItem::Renewal,       MenuItem::LedgerManage};
    return items;
}

// Six items share the Movement window and differ only in the tag, 0 to 5; the other windows get
// tag 0. Either pointer may be null when the caller does not need that value.
bool MenuItemWindow(MenuItem item, WindowId* id, int* tag) {
    WindowId w = WindowId::NewIn;
    int t = 0;
    switch (item) {
    case MenuItem::NewIn:
        w = WindowId::NewIn;
        break;
    case MenuItem::RentOut:
        w = WindowId::Movement;
        t = 0;
        break;
    case MenuItem::StopRent:
        w = WindowId::Movement;
        t = 1;
        break;
    case MenuItem::StopForRepair:
        w = WindowId::Movement;
        t = 2;
        break;
    case MenuItem::ReturnFromRepair:
        w = WindowId::Movement;
        t = 3;
        break;
    case MenuItem::Scrap:
        w = WindowId::Movement;
        t = 4;
        break;
    case MenuItem::Transfer:
        w = WindowId::Movement;
        t = 5;
        break;
    case MenuItem::Renewal:
        w = WindowId::Renewal;
        break;
    case MenuItem::LedgerManage:
        w = WindowId::LedgerManage;
        break;
    case MenuItem::LedgerQuery:
        w = WindowId::LedgerQuery;
        break;
    case MenuItem::StockTake:
        w = WindowId::StockTake;
        break;
    case MenuItem::Reservations:
        w = WindowId::Reservations;
        break;
    case MenuItem::BusinessCharts:
        w = WindowId::BusinessCharts;
        break;
    case MenuItem::Equipment:
        w = WindowId::Equipment;
        break;
    case MenuItem::Units:
        w = WindowId::Units;
        break;
    case MenuItem::Staff:
        w = WindowId::Staff;
        break;
    case MenuItem::UserRights:
        w = WindowId::UserRights;
        break;
    case MenuItem::Password:
        w = WindowId::Password;
        break;
    case MenuItem::BackupRestore:
        w = WindowId::BackupRestore;
        break;
    case MenuItem::Support:
        w = WindowId::Support;
        break;
    case MenuItem::Relogin:
    case MenuItem::Exit:
        // Returns before the outputs are written, so id and tag keep whatever the caller had in
        // them.
        return false;
    }
    if (id) *id = w;
    if (tag) *tag = t;
    return true;
}

// Rights and window presence are kept apart: an item granted without a registered window ends up
// allowed but not enabled, and its button is shown greyed. An item that is not granted is neither,
// whatever windows exist.
RightsPlan ApplyRights(const QString& rights, const WindowOpener* windows) {
    RightsPlan plan;
    for (int i = 0; i < kMenuItemCount; ++i) {
        const MenuItem item = MenuItem(i);
        const int p = RightPosition(item);
        // Position 0 must be tested first, since HasRight denies it and would lock out Support,
        // Relogin and Exit.
        const bool allowed = p == 0 || HasRight(rights, p);
        WindowId id;
        // The order of the tests matters: id is uninitialized until MenuItemWindow returns true,
        // and only then is has(id) evaluated. Items that open no window count as present.
        const bool present = !windows || !MenuItemWindow(item, &id, nullptr) || windows->has(id);
        plan.itemAllowed[size_t(i)] = allowed;
        plan.itemEnabled[size_t(i)] = allowed && present;
    }
    // Runs after the item loop because it reads the finished item results.
    const auto& buttons = ShortcutButtonItems();
    for (size_t b = 0; b < buttons.size(); ++b) {
        plan.buttonShown[b] = plan.allowed(buttons[b]);
        plan.buttonEnabled[b] = plan.enabled(buttons[b]);
    }
    return plan;
}

bool InScope(const QString& classPath, const QString& scopeId) {
    const QString id = scopeId.trimmed();
    // The dashes on both sides make the match cover a whole id: in "-3-12-40-" the scope "12" is
    // found, but "1" is not, because "-1-" does not occur. Without the empty check, a blank id
    // would search for "--".
    return !id.isEmpty() && classPath.contains(u'-' + id + u'-');
}

} // namespace zeph
