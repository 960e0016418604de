#pragma once
// "设置管理员密码": the first start, with no user yet, sets the password of ADMIN (typed twice)
// before anyone is let in.
#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

namespace zeph {

class FirstPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit FirstPasswordForm(QWidget* owner = nullptr);

    // Shows the window modally; the password when 确定 accepted it, nullopt on 取消.
    static std::optional<QString> ask(QWidget* owner);

    void BtnOkClick(); // "确定": both entries the same and an acceptable password, else a warning

    QLineEdit* EditNew = nullptr;     // "输入新密码："
    QLineEdit* EditConfirm = nullptr; // "确认新密码："
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
};

} // namespace zeph
