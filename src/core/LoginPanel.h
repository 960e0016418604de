#pragma once
// The sky-blue login panel of the main window: user name, password, 确定 and 退出.
#include <QComboBox>
#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zeph {

class AppContext;

// A combo box that says when its list is about to drop down.
class DropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void aboutToDropDown();
};

class LoginPanel : public QFrame {
    Q_OBJECT
public:
    explicit LoginPanel(AppContext& ctx, QWidget* parent = nullptr);

    static QString passwordHint() { return QStringLiteral("初次登录密码空"); }
    // The panel's designed size.
    static QSize panelSize() { return {313, 161}; }

    // 确定: logs in; on success emits loggedIn().
    void BtnOkClick();
    // 退出: asks for the program to end.
    void BtnCancelClick();
    // The user-name list drops down: filled once, from 用户权限表.
    void ComboUserDropDown();
    // The password box is entered: the hint goes, the text turns black and is masked.
    void EditPasswordEnter();
    // 重新登录: empties the password box unless it shows the hint.
    void Logout();

    bool hintShown() const { return m_hintShown; }
    DropDownComboBox* ComboUser = nullptr;
    QLineEdit* EditPassword = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

Q_SIGNALS:
    void loggedIn();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showHint();

    AppContext& m_ctx;
    bool m_hintShown = false;
};

} // namespace zeph
