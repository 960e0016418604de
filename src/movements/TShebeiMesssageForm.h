#pragma once
// "设备详细信息查询": one equipment row's current data and its operation log lines, one year at a
// time. Opened from the windows' "查看设备详细资料" items with DetailsCode set.
#include "core/WindowOpener.h"

#include <QDialog>
#include <QStringList>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace zeph {

class AppContext;
class DataGrid;
class Dataset;

class TShebeiMesssageForm : public QDialog {
    Q_OBJECT
public:
    TShebeiMesssageForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);
    ~TShebeiMesssageForm() override;

    QString DetailsCode;

    // On show: the equipment row, then the year change once.
    void FormShow();
    // The year list closed after a choice (and once on show): fills the list when empty and
    // loads the selected year's lines of this equipment.
    void ComboBoxYearCloseUp();

    // The captions of the left panel's fields, in order, and their shown texts.
    static QStringList fieldCaptions();
    QString fieldText(int i) const;

    QComboBox* ComboBoxYear = nullptr;
    DataGrid* DBGridEh1 = nullptr;
    Dataset* ADOQuery1 = nullptr; // the equipment row
    Dataset* ADOQuery2 = nullptr; // the log lines of the selected year

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadEquipment();
    void showEquipment();
    void fitColumns();

    AppContext& m_ctx;
    std::vector<QLineEdit*> m_fields; // every field but the last, 备注说明
    QPlainTextEdit* m_remark = nullptr;
    std::vector<int> m_designWidths;
    bool m_shown = false;
};

} // namespace zeph
