#pragma once
// Placement rules of the main window's picture area, as plain arithmetic (all divisions truncate
// toward zero, as the window's design computes them).
#include <QPoint>
#include <QSize>

namespace zeph {

// Top-left corner of the login panel in a picture area of the given size.
QPoint LoginPanelPos(QSize area, QSize panel);
// Top-left corner of shortcut button `index` (0 to 7: first row 0 to 3, second row 4 to 7).
QPoint ShortcutButtonPos(int index, QSize area, QSize button);

} // namespace zeph
