#include "core/LoginPanel.h"

#include "core/AppContext.h"
#include "core/FirstPasswordForm.h"
#include "core/Login.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zeph {

void DropDownComboBox::showPopup() {
    Q_EMIT aboutToDropDown();
    QComboBox::showPopup();
}

namespace {
// The sky blue of the panel.
const QColor kSkyBlue(166, 202, 240);
} // namespace

LoginPanel::LoginPanel(AppContext& ctx, QWidget* parent) : QFrame(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("LoginPanel"));
    setFixedSize(panelSize());
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kSkyBlue);
    setPalette(pal);

    auto* title = new QLabel(QStringLiteral("用户登录"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 3);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(0, 10, width(), 26);

    auto* nameLabel = new QLabel(QStringLiteral("用户名称："), this);
    nameLabel->setGeometry(40, 50, 80, 24);
    ComboUser = new DropDownComboBox(this);
    ComboUser->setEditable(true);
    ComboUser->setInsertPolicy(QComboBox::NoInsert);
    ComboUser->setEditText(QStringLiteral("ADMIN"));
    ComboUser->setGeometry(120, 50, 150, 24);
    connect(ComboUser, &DropDownComboBox::aboutToDropDown, this, &LoginPanel::ComboUserDropDown);
    ComboUser->installEventFilter(this);
    ComboUser->lineEdit()->installEventFilter(this);

    auto* pwLabel = new QLabel(QStringLiteral("登录密码："), this);
    pwLabel->setGeometry(40, 84, 80, 24);
    EditPassword = new QLineEdit(this);
    EditPassword->setGeometry(120, 84, 150, 24);
    // Typed characters show as "*", not as the style's dots.
    EditPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    EditPassword->installEventFilter(this);
    connect(EditPassword, &QLineEdit::returnPressed, this, [this] {
        if (isVisible()) BtnOkClick();
    });
    showHint();

    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnOk->setGeometry(76, 122, 72, 26);
    BtnOk->setDefault(false);
    connect(BtnOk, &QPushButton::clicked, this, &LoginPanel::BtnOkClick);
    BtnCancel = new QPushButton(QStringLiteral("退出"), this);
    BtnCancel->setGeometry(166, 122, 72, 26);
    connect(BtnCancel, &QPushButton::clicked, this, &LoginPanel::BtnCancelClick);

    setTabOrder(ComboUser, EditPassword);
    setTabOrder(EditPassword, BtnOk);
    setTabOrder(BtnOk, BtnCancel);
}

void LoginPanel::showHint() {
    m_hintShown = true;
    EditPassword->setEchoMode(QLineEdit::Normal);
    QPalette pal = EditPassword->palette();
    pal.setColor(QPalette::Text, Qt::gray);
    EditPassword->setPalette(pal);
    EditPassword->setText(passwordHint());
}

void LoginPanel::EditPasswordEnter() {
    if (!m_hintShown) return;
    m_hintShown = false;
    EditPassword->clear();
    QPalette pal = EditPassword->palette();
    pal.setColor(QPalette::Text, Qt::black);
    EditPassword->setPalette(pal);
    EditPassword->setEchoMode(QLineEdit::Password);
}

bool LoginPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    const bool ours = watched == EditPassword || watched == ComboUser || watched == ComboUser->lineEdit();
    // Hidden after a login, the panel's boxes take no keys: Esc must not end the program then,
    // nor Enter log in again.
    if (ours && key && !isVisible()) return true;
    if (watched == EditPassword) {
        if (event->type() == QEvent::FocusIn) {
            EditPasswordEnter();
        } else if (event->type() == QEvent::KeyPress) {
            // Keys can reach the box without a focus-in (a window the window manager has not
            // activated): typing never appends to the hint.
            EditPasswordEnter();
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                BtnCancelClick();
                return true;
            }
        }
    } else if (ours && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && !ComboUser->view()->isVisible()) {
            // Enter in the user name goes on to the password.
            EditPassword->setFocus(Qt::TabFocusReason);
            EditPasswordEnter();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void LoginPanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Typing replaces the proposed name instead of appending to it.
    ComboUser->setFocus(Qt::OtherFocusReason);
    ComboUser->lineEdit()->selectAll();
}

void LoginPanel::hideEvent(QHideEvent* event) {
    // The focus leaves with the panel, so keys go to the main window and its menu.
    QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus)) {
        focus->clearFocus();
        window()->setFocus(Qt::OtherFocusReason);
    }
    QFrame::hideEvent(event);
}

void LoginPanel::BtnOkClick() {
    // The grey hint is not something the user typed.
    const QString password = m_hintShown ? QString() : EditPassword->text();
    if (Login(m_ctx, ComboUser->currentText(), password, [this] { return FirstPasswordForm::ask(window()); }))
        Q_EMIT loggedIn();
}

void LoginPanel::BtnCancelClick() {
    Q_EMIT quitRequested();
}

void LoginPanel::ComboUserDropDown() {
    if (ComboUser->count() > 0) return;
    const QString typed = ComboUser->currentText();
    const QStringList names = LoadUserNames(m_ctx);
    ComboUser->blockSignals(true);
    ComboUser->addItems(names);
    ComboUser->setEditText(typed);
    ComboUser->blockSignals(false);
}

void LoginPanel::Logout() {
    if (!m_hintShown) EditPassword->clear();
}

} // namespace zeph
