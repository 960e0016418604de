#pragma once
// The rights string and what it enables in the main window. Kept apart from any widget so the
// rules can be checked position by position.
#include "core/WindowOpener.h"
#include <QString>

#include <array>

namespace zeph {

// Character p (1-based) of the rights string grants right p when it is "1"; a missing
// character or any other character denies.
bool HasRight(const QString& rights, int position);

// Whether a unit category path (分类串) lies within a data scope given by its category id: it
// contains "-" + id + "-". A blank id permits nothing.
bool InScope(const QString& classPath, const QString& scopeId);

// The items of the main menu, in menu order.
enum class MenuItem {
    NewIn,            // 购置入库
    RentOut,          // 租赁出库
    StopRent,         // 正常停租
    StopForRepair,    // 停租返修
    ReturnFromRepair, // 返修入库
    Transfer,         // 设备转库
    Scrap,            // 设备报废
    Renewal,          // 核算续租
    LedgerManage,     // 账目管理
    LedgerQuery,      // 账目查询
    StockTake,        // 设备盘点
    Reservations,     // 设备预订
    BusinessCharts,   // 经营分析
    Equipment,        // 设备维护
    Units,            // 单位维护
    Staff,            // 人员维护
    UserRights,       // 用户权限
    Password,         // 密码修改
    BackupRestore,    // 备份恢复
    Support,          // 技术支持
    Relogin,          // 重新登录
    Exit,             // 退出系统
};
inline constexpr int kMenuItemCount = int(MenuItem::Exit) + 1;

// Caption of the item ("购置入库", ...).
QString MenuItemCaption(MenuItem item);
// The rights position that enables the item; 0 for the items that are always enabled.
int RightPosition(MenuItem item);

// The eight shortcut buttons, first row then second row.
const std::array<MenuItem, 8>& ShortcutButtonItems();

// The window a menu item opens, and the Tag it passes (the MovementKind of the movement
// window). False for the items that open no window (重新登录, 退出系统).
bool MenuItemWindow(MenuItem item, WindowId* id, int* tag);

// What a rights string enables. A menu item is enabled when the rights grant it and its window
// exists; a shortcut button is shown when the rights grant its item, and enabled when the item
// is. Without an opener every window counts as present.
struct RightsPlan {
    std::array<bool, kMenuItemCount> itemAllowed{};
    std::array<bool, kMenuItemCount> itemEnabled{};
    std::array<bool, 8> buttonShown{};
    std::array<bool, 8> buttonEnabled{};
    bool allowed(MenuItem item) const { return itemAllowed[size_t(item)]; }
    bool enabled(MenuItem item) const { return itemEnabled[size_t(item)]; }
};
RightsPlan ApplyRights(const QString& rights, const WindowOpener* windows = nullptr);

} // namespace zeph
