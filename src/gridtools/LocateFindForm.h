#pragma once
// The search window "查询筛选": builds conditions on the grid's dataset, filters by them or steps
// through the matching rows. Not modal; opened and closed through ToggleSearchWindow.
#include "gridtools/SearchFilter.h"

#include <QDialog>
#include <QPointer>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolBar;
class QRadioButton;

namespace zeph {

class DataGrid;

class TLocateFindForm : public QDialog {
    Q_OBJECT
public:
    TLocateFindForm(DataGrid& grid, QObject* toggle, QWidget* owner);
    ~TLocateFindForm() override;

    SearchSession& session() { return m_session; }
    QListWidget* columnList() const { return ListBoxField; }
    QComboBox* valueBox() const { return ComboBoxValue; }
    QListWidget* candidateList() const { return ListBoxValue; }
    QPlainTextEdit* descriptionBox() const { return MemoDesc; }
    QPlainTextEdit* expressionBox() const { return MemoExpr; }
    QPushButton* andButton() const { return BtnAnd; }
    QPushButton* orButton() const { return BtnOr; }
    QAction* filterAction() const { return ActFilter; }
    QString statusText() const;
    void setComparison(Comparison c);
    Comparison comparison() const;

    // Handlers.
    void BtnOkClick();
    void BtnDropClick();
    void ListBoxValueDblClick();
    void MemoDblClick();
    void TbFirstClick();
    void TbNextClick();
    void TbPriorClick();
    void TbLastClick();
    void TbFilterClick(bool down);
    void TbClearClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showStatus(const QString& text);
    void showOutcome(const SearchSession::Outcome& out);
    void showConditions();
    int chosenColumn() const;

    QPointer<DataGrid> m_grid;
    SearchSession m_session;
    QPointer<QObject> m_toggle;

    QListWidget* ListBoxField = nullptr;
    QButtonGroup* m_compare = nullptr;
    QPushButton* BtnAnd = nullptr;
    QPushButton* BtnOr = nullptr;
    QComboBox* ComboBoxValue = nullptr;
    QPushButton* BtnDrop = nullptr;
    QPushButton* BtnOk = nullptr;
    QListWidget* ListBoxValue = nullptr;
    QLabel* LabelMemo = nullptr;
    QPlainTextEdit* MemoDesc = nullptr;
    QPlainTextEdit* MemoExpr = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* ActFilter = nullptr;
    QStatusBar* StatusBar1 = nullptr;
};

// Opens (show true) or closes the search window of a grid. The toggle is the calling window's
// check button or checkable menu action; a button that cannot stay down is refused.
void ToggleSearchWindow(bool show, DataGrid& grid, QWidget* owner, QObject* toggle);

// The search window's own error box: caption "查询筛选", error icon, above other windows.
void ShowSearchError(const QString& text);

} // namespace zeph
