#include "core/MainLayout.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>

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

namespace {
// Watches the application's key events on behalf of one menu bar. The Fusion style of Linux
// leaves Alt to the desktop and F10 to nobody; Windows users expect both to reach the menu.
class MenuBarKeys : public QObject {
public:
    explicit MenuBarKeys(QMenuBar* bar) : QObject(bar), m_bar(bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (!applies()) {
                m_altAlone = false;
                return false;
            }
            if (k->key() == Qt::Key_F10 && k->modifiers() == Qt::NoModifier) {
                m_altAlone = false;
                return openFirstMenu();
            }
            if (k->key() == Qt::Key_Alt) {
                if (!k->isAutoRepeat()) m_altAlone = (k->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
            } else {
                m_altAlone = false; // Alt+key is a shortcut, not the menu
            }
            return false;
        }
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() != Qt::Key_Alt || k->isAutoRepeat() || !m_altAlone) return false;
            m_altAlone = false;
            // Taken before the bar's own handling (the Windows style only highlights the bar),
            // so Alt behaves the same under every style.
            if (!applies()) return false;
            return openFirstMenu();
        }
        case QEvent::MouseButtonPress:
            m_altAlone = false;
            return false;
        default:
            return false;
        }
        Q_UNUSED(watched);
    }

private:
    bool applies() const {
        return m_bar && m_bar->isVisible() && m_bar->isEnabled() && m_bar->window()->isActiveWindow() &&
               !QApplication::activePopupWidget() && !QApplication::activeModalWidget();
    }
    bool openFirstMenu() {
        for (QAction* a : m_bar->actions())
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                m_bar->setActiveAction(a);
                return true;
            }
        return false;
    }

    QPointer<QMenuBar> m_bar;
    bool m_altAlone = false;
};
} // namespace

void InstallMenuBarKeys(QMenuBar* bar) {
    if (bar && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new MenuBarKeys(bar));
}

} // namespace zeph
