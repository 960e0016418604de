#pragma once
// The parts the two password windows (the first start's and 密码修改) are built of, so that both
// look and behave alike.
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zeph {

// A masked password box ('*' for each character), wide enough for a long password.
QLineEdit* MakePasswordBox(QWidget* parent, const char* objectName);

// The centred 确定 / 取消 row of a password window; 确定 is the default button.
QHBoxLayout* MakeOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel);

} // namespace zeph
