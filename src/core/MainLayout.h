#pragma once
// Placement rules of the main window's picture area, as plain arithmetic (all divisions truncate
// toward zero, as the window's design computes them), and the keys that reach its menu bar.
#include "core/Rights.h"

#include <QPoint>
#include <QSize>
#include <functional>

class QAction;
class QMenuBar;

namespace zeph {

// Top-left corner of the login panel in a picture area of the given size.
QPoint LoginPanelPos(QSize area, QSize panel);
// Top-left corner of shortcut button `index` (0 to 7: first row 0 to 3, second row 4 to 7).
QPoint ShortcutButtonPos(int index, QSize area, QSize button);

// Alt pressed and released alone, or F10, opens the first menu of the bar while its window is
// active; the arrow keys then walk the menus and their items.
void InstallMenuBarKeys(QMenuBar* bar);

// The main window's menus (日常业务, 系统维护, 退出) and their items in menu order, each with an
// Alt+letter mnemonic shown as "(&X)" after its caption, as Chinese programs show them; then
// InstallMenuBarKeys. `added` receives each item's action.
void BuildMainMenu(QMenuBar* bar, const std::function<void(MenuItem, QAction*)>& added);
// The mnemonic letter of a menu item within its menu.
QChar MenuItemMnemonic(MenuItem item);

} // namespace zeph
