#pragma once
// "修改密码": the logged-in user gives the current password and sets a new one (typed twice, not
// empty); it is stored as its hash.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zeph {

class AppContext;
struct WindowRequest;

class TEditPasswordForm : public QDialog {
    Q_OBJECT
public:
    TEditPasswordForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);

    void FormShow();       // finds the logged-in user's row; once, on the first show
    void BtnOkClick();     // "确定"
    void BtnCancelClick(); // "取消"

    QLineEdit* EditOld = nullptr;     // "输入原密码："
    QLineEdit* EditNew = nullptr;     // "输入新密码："
    QLineEdit* EditConfirm = nullptr; // "确认新密码："
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    AppContext& m_ctx;
    bool m_opened = false;
    QString m_user; // the row's 用户名称, as stored
};

} // namespace zeph
