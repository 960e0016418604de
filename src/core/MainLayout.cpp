#include "core/MainLayout.h"

namespace zeph {

QPoint LoginPanelPos(QSize area, QSize panel) {
    return {(area.width() - panel.width()) / 2, (area.height() - panel.height() - 100) / 2};
}

QPoint ShortcutButtonPos(int index, QSize area, QSize button) {
    const int w = button.width();
    const int h = button.height();
    const int left = (area.width() - 4 * w - 88) / 2;
    const int top = (area.height() - 2 * h - 160) / 2;
    const int column = index % 4;
    const int row = index / 4;
    return {left + column * (w + 22), top + row * (h + 48)};
}

} // namespace zeph
