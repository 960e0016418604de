#pragma once
// "打印标签": the label stock and the first label to use on a partly used sheet.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace zeph {

struct LabelLayout;

class TLabelOptionsForm : public QDialog {
    Q_OBJECT
public:
    TLabelOptionsForm(QWidget* owner, int labelCount);

    const LabelLayout& Layout() const;
    int StartAt() const;

    QComboBox* ComboLayout = nullptr;
    QSpinBox* SpinStart = nullptr; // "从第N个标签开始"
    QLabel* LabelPages = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    void layoutChanged();
    int m_count;
};

} // namespace zeph
