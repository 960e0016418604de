/*
 * Builds the main window and routes its commands. Menu actions and shortcut buttons both end in
 * MenuItemClick, which logs out, closes or asks the context's opener for a window. Rights reach
 * the form through a listener on the context, and ApplyRights turns them into enabled and visible
 * controls. Login and logout only switch the panel and hand a rights string to the context.
 */
#include "TMainForm.h"

#include "MainPictures.h"
#include "core/AppContext.h"
#include "core/LoginPanel.h"
#include "core/MainLayout.h"
#include "core/ProgramSettings.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeph {

namespace {
const QSize kButtonSize(135, 65);

// Order matters: a pressed button is also hovered, and of rules equally specific the later one
// wins.
const char* kButtonStyle =
    "QToolButton { background: rgba(255,255,255,190); border: 1px solid #4a78b0; border-radius: 6px;"
    " color: #1c4c8c; font-weight: bold; }"
    "QToolButton:hover { background: rgba(255,255,255,240); border: 2px solid #1c4c8c; }"
    "QToolButton:pressed { background: #cfe0f4; }"
    "QToolButton:disabled { color: #8a99aa; border-color: #a8b8c8; }";
} // namespace

// The order of steps is fixed by use: the buttons are children of the picture, and the rights
// listener and ReLoginClick need the actions, buttons and login panel in place. Made after the
// buttons, the panel also stacks above them.
TMainForm::TMainForm(AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
    setWindowTitle(MainWindowCaption());
    resize(1082, 664);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new BannerWidget(central));
    m_picture = new PictureArea(central);
    layout->addWidget(m_picture, 1);
    setCentralWidget(central);

    buildMenu();
    buildButtons();

    m_login = new LoginPanel(ctx, m_picture);
    connect(m_login, &LoginPanel::loggedIn, this, &TMainForm::LoginDone);
    connect(m_login, &LoginPanel::quitRequested, this, &QWidget::close);
    connect(m_picture, &PictureArea::resized, this, &TMainForm::FormResize);

    m_ctx.setRightsListener([this](const QString& rights) { ApplyRights(rights); });
    ReLoginClick();
}

void TMainForm::buildMenu() {
    BuildMainMenu(menuBar(), [this](MenuItem item, QAction* a) {
        connect(a, &QAction::triggered, this, [this, item] { MenuItemClick(item); });
        // The enum value is the array index, which lets ApplyRights walk the actions and the plan
        // with one counter.
        m_actions[size_t(item)] = a;
    });
}

void TMainForm::buildButtons() {
    const auto& items = ShortcutButtonItems();
    for (size_t i = 0; i < items.size(); ++i) {
        auto* b = new QToolButton(m_picture);
        b->setText(MenuItemCaption(items[i]));
        b->setFixedSize(kButtonSize);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QString::fromUtf8(kButtonStyle));
        QFont f = b->font();
        f.setPointSize(f.pointSize() + 5);
        b->setFont(f);
        const MenuItem item = items[i];
        connect(b, &QToolButton::clicked, this, [this, item] { MenuItemClick(item); });
        m_buttons[i] = b;
    }
}

// Positions are relative to the picture, the parent of both the panel and the buttons.
void TMainForm::FormResize() {
    const QSize area = m_picture->size();
    m_login->move(LoginPanelPos(area, m_login->size()));
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->move(ShortcutButtonPos(int(i), area, kButtonSize));
}

void TMainForm::ApplyRights(const QString& rights) {
    // The qualifier is needed: inside the class the plain name finds the member, which takes one
    // argument.
    const RightsPlan plan = zeph::ApplyRights(rights, &m_ctx.windows());
    for (int i = 0; i < kMenuItemCount; ++i)
        m_actions[size_t(i)]->setEnabled(plan.itemEnabled[size_t(i)]);
    for (size_t b = 0; b < m_buttons.size(); ++b) {
        m_buttons[b]->setVisible(plan.buttonShown[b]);
        m_buttons[b]->setEnabled(plan.buttonEnabled[b]);
    }
}

void TMainForm::LoginDone() {
    m_login->hide();
    m_ctx.ApplyRights(m_ctx.CurrentRights);
}

void TMainForm::ReLoginClick() {
    m_login->Logout();
    m_login->show();
    m_ctx.ApplyRights(QString());
}

void TMainForm::MenuItemClick(MenuItem item) {
    if (item == MenuItem::Relogin) {
        ReLoginClick();
        return;
    }
    if (item == MenuItem::Exit) {
        close();
        return;
    }
    // Left unset on purpose: id is read only when MenuItemWindow returns true. An item without a
    // window does nothing.
    WindowId id;
    int tag = 0;
    if (MenuItemWindow(item, &id, &tag)) m_ctx.windows().open(id, m_ctx, WindowRequest{tag, {}}, this);
}

void TMainForm::centreOnScreen() {
    // With no screen at all the window stays where it is. On an available area of 1920 x 1040 at
    // the origin, a 1082 x 664 frame goes to (959 - 541, 519 - 332) = (418, 187).
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

} // namespace zeph
