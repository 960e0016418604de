#pragma once
// "用户权限管理": who may log in, with which password, which rights and which data scopes. The
// checks and the preparation of a row before it is written are in UserRights.h.
#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;

namespace zeph {

class AppContext;
class DataGrid;
class Dataset;
class RecordBinding;
struct WindowRequest;

class TUserRightForm : public QDialog {
    Q_OBJECT
public:
    TUserRightForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);
    ~TUserRightForm() override;

    // What the password box shows for a row that has a password; a stored hash is never shown.
    static QString PasswordMask();

    void FormShow();              // opens the user query; once, on the first show
    void ToolButtonAddClick();    // "增加"
    void ToolButtonDelClick();    // "删除"
    bool ToolButtonSaveClick();   // "保存"; false when the post was refused
    void ToolButtonCancelClick(); // "放弃"
    void ToolButtonReturnClick(); // "返回"
    void ScopeButtonClick(int pair); // a "..." button: 0 内部仓库, 1 租赁单位, 2 维修单位, 3 报废账目
    void CheckListBox1ClickCheck(QListWidgetItem* item);
    // Every way of closing ends here: a row being edited is offered for saving first.
    void done(int result) override;

    Dataset* ADOQuery1 = nullptr;
    DataGrid* DBGridEh1 = nullptr;
    QLineEdit* EditName = nullptr;     // "用户名称："
    QLineEdit* EditPassword = nullptr; // "登录密码："
    QListWidget* CheckListBox1 = nullptr;
    QGroupBox* GroupScope = nullptr; // "数据权限："
    std::array<QLineEdit*, 4> ScopeEdits{};
    std::array<QToolButton*, 4> ScopeButtons{};
    QToolButton* ToolButtonAdd = nullptr;
    QToolButton* ToolButtonDel = nullptr;
    QToolButton* ToolButtonSave = nullptr;
    QToolButton* ToolButtonCancel = nullptr;
    QToolButton* ToolButtonReturn = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the current row in the boxes and the check list.
    void ShowRow();
    void FillRow();
    void UpdateToolbar();
    void NameEdited(const QString& text);
    void PasswordEdited(const QString& text);
    bool BeforePost();
    void AfterPost();

    AppContext& m_ctx;
    bool m_opened = false;
    std::unique_ptr<RecordBinding> m_binding;
    // The password typed for the row being edited; none while the stored one is untouched.
    std::optional<QString> m_typedPassword;
    QString m_passwordShown; // what the password box showed before the current edit of it
};

} // namespace zeph
