#pragma once
// Placement rules of the main window's picture area, as plain arithmetic (all divisions truncate
// toward zero, as the window's design computes them), and the keys that reach its menu bar.
#include <QPoint>
#include <QSize>

class QMenuBar;

namespace zeph {

// Top-left corner of the login panel in a picture area of the given size.
QPoint LoginPanelPos(QSize area, QSize panel);
// Top-left corner of shortcut button `index` (0 to 7: first row 0 to 3, second row 4 to 7).
QPoint ShortcutButtonPos(int index, QSize area, QSize button);

// Alt pressed and released alone, or F10, opens the first menu of the bar while its window is
// active; the arrow keys then walk the menus and their items. The menus' captions stay as they
// are (no "(&X)" mnemonics added).
void InstallMenuBarKeys(QMenuBar* bar);

} // namespace zeph
