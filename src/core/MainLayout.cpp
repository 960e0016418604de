/*
 * Computes pixel positions for the login panel and a four-column grid of buttons, builds the main
 * menus, and opens the menu bar by keyboard through an event filter on the whole application.
 * BuildMainMenu takes each item's letter from MenuItemMnemonic and installs the filter last. The
 * filter carries one flag from event to event, whether Alt has been pressed alone, and acts on
 * Alt's release, whereas F10 acts as soon as it is pressed.
 */
#include "core/MainLayout.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace zeph {

// Centred across and 50 pixels above the middle: a 313 x 161 panel in a 1000 x 700 area lands at
// (343, 219). An area smaller than the panel gives negative coordinates.
QPoint LoginPanelPos(QSize area, QSize panel) {
    return {(area.width() - panel.width()) / 2, (area.height() - panel.height() - 100) / 2};
}

QPoint ShortcutButtonPos(int index, QSize area, QSize button) {
    const int w = button.width();
    const int h = button.height();
    // Four buttons with three gaps of 22 need 4w + 66; taking off 88 puts the block 11 pixels left
    // of centre. For a 1000 x 700 area and 100 x 80 buttons, left is 256 and top is 190, so index
    // 5 (column 1, row 1) lands at (378, 318).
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
    // As a child of the bar the filter is deleted with it, and Qt then drops it from the
    // application's filters.
    explicit MenuBarKeys(QMenuBar* bar) : QObject(bar), m_bar(bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            if (!applies()) {
                m_altAlone = false;
                return false;
            }
            // Only the bare key counts; Shift+F10, for one, commonly opens a context menu and
            // passes through.
            if (k->key() == Qt::Key_F10 && k->modifiers() == Qt::NoModifier) {
                m_altAlone = false;
                return openFirstMenu();
            }
            if (k->key() == Qt::Key_Alt) {
                // Repeats of a held Alt leave the flag as it is. Alt's own bit is masked out
                // because it may be set in its own press; if Ctrl or Shift is already down, a bit
                // remains and the flag becomes false.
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
        // Alt held during a click belongs to the mouse action, so releasing it afterwards must not
        // open the menu.
        case QEvent::MouseButtonPress:
            m_altAlone = false;
            return false;
        default:
            return false;
        }
        Q_UNUSED(watched);
    }

private:
    // An open popup or modal dialog keeps its own keys, so Alt and F10 do not open a menu over it.
    bool applies() const {
        return m_bar && m_bar->isVisible() && m_bar->isEnabled() && m_bar->window()->isActiveWindow() &&
               !QApplication::activePopupWidget() && !QApplication::activeModalWidget();
    }
    // False means that no menu is visible and enabled; the key event then goes on to its normal
    // receiver.
    bool openFirstMenu() {
        for (QAction* a : m_bar->actions())
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                m_bar->setActiveAction(a);
                return true;
            }
        return false;
    }

    // Turns null when the bar is destroyed, which is what applies() tests first.
    QPointer<QMenuBar> m_bar;
    bool m_altAlone = false;
};
} // namespace

// Letters have to differ only within one menu: R serves both StopForRepair in 日常业务 and UserRights
// in 系统维护. A new item needs a case here with a letter still free in its menu.
QChar MenuItemMnemonic(MenuItem item) {
    switch (item) {
    case MenuItem::NewIn:
        return u'P'; // purchase
    case MenuItem::RentOut:
        return u'O'; // out
    case MenuItem::StopRent:
        return u'T'; // stop
    case MenuItem::StopForRepair:
        return u'R'; // repair
    case MenuItem::ReturnFromRepair:
        return u'I'; // in
    case MenuItem::Transfer:
        return u'M'; // move
    case MenuItem::Scrap:
        return u'S'; // scrap
    case MenuItem::Renewal:
        return u'N'; // renewal
    case MenuItem::LedgerManage:
        return u'L'; // ledger
    case MenuItem::LedgerQuery:
        return u'Q'; // query
    case MenuItem::StockTake:
        return u'K'; // stock
    case MenuItem::Reservations:
        return u'B'; // booking
    case MenuItem::BusinessCharts:
        return u'A'; // analysis
    case MenuItem::Equipment:
        return u'E';
    case MenuItem::Units:
        return u'U';
    case MenuItem::Staff:
        return u'F'; // staff
    case MenuItem::UserRights:
        return u'R';
    case MenuItem::Password:
        return u'P';
    case MenuItem::BackupRestore:
        return u'B';
    case MenuItem::Support:
        return u'H'; // help
    case MenuItem::Relogin:
        return u'L';
    case MenuItem::Exit:
        return u'X';
    }
    return {};
}

void BuildMainMenu(QMenuBar* bar, const std::function<void(MenuItem, QAction*)>& added) {
    // "日常业务" with D becomes "日常业务(&D)"; Qt reads the "&" as the mark of the mnemonic and
    // underlines the D.
    const auto menu = [bar](const char* title, QChar key) {
        return bar->addMenu(QString::fromUtf8(title) + QStringLiteral("(&") + key + QLatin1Char(')'));
    };
    const auto add = [&](QMenu* m, MenuItem item) {
        QAction* a = m->addAction(MenuItemCaption(item) + QStringLiteral("(&") + MenuItemMnemonic(item) +
                                  QLatin1Char(')'));
        // An empty `added` is allowed; the menus are then built without reporting their actions.
        if (added) added(item, a);
    };
    QMenu* daily = menu("日常业务", u'D');
    for (MenuItem item : {MenuItem::NewIn, MenuItem::RentOut, MenuItem::StopRent, MenuItem::StopForRepair,
                          MenuItem::ReturnFromRepair, MenuItem::Transfer, MenuItem::Scrap})
        add(daily, item);
    daily->addSeparator();
    for (MenuItem item : {MenuItem::Renewal, MenuItem::LedgerManage, MenuItem::LedgerQuery})
        add(daily, item);
    daily->addSeparator();
    add(daily, MenuItem::StockTake);
    add(daily, MenuItem::Reservations);
    QMenu* reports = menu("报表", u'R');
    add(reports, MenuItem::BusinessCharts);
    QMenu* system = menu("系统维护", u'S');
    for (MenuItem item : {MenuItem::Equipment, MenuItem::Units, MenuItem::Staff, MenuItem::UserRights,
                          MenuItem::Password, MenuItem::BackupRestore, MenuItem::Support})
        add(system, item);
    QMenu* quit = menu("退出", u'X');
    add(quit, MenuItem::Relogin);
    add(quit, MenuItem::Exit);
    InstallMenuBarKeys(bar);
}

void InstallMenuBarKeys(QMenuBar* bar) {
    // Each call adds another filter, and BuildMainMenu already installs one for its bar. Without
    // an application object none is created.
    if (bar && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(new MenuBarKeys(bar));
}

} // namespace zeph
