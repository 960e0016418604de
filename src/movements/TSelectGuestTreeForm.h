#pragma once
// "选择管辖的单位分类": picks a unit category as one of a user's data scopes, or none.
#include <QDialog>
#include <QString>

class QMenu;
class QPushButton;
class QRadioButton;

namespace zeph {

class AppContext;
class CategoryTreeView;

class TSelectGuestTreeForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectGuestTreeForm(AppContext& ctx, QWidget* owner = nullptr);

    // After "选定": a category's stored name and id, or a single blank in both for "选择无权限".
    // After "取消": both empty, and the caller changes nothing.
    QString SelectedClassName;
    QString SelectedClassId;

    void FormShow(); // once, on the first show
    void RefreshTree();
    void RadioGroup1Click();
    void BtnOkClick();     // "选定"
    void BtnCancelClick(); // "取消"

    QRadioButton* RadioNone = nullptr;  // "选择无权限"
    QRadioButton* RadioScope = nullptr; // "选择如下权限:"
    CategoryTreeView* TreeView1 = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QMenu* PopupMenuTree = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool m_shown = false;
};

} // namespace zeph
