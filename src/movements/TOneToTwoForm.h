#pragma once
// "设备分拆": splits one equipment row into two halves, the split row keeping its code and a new
// row taking the code + "-1". Bound to the caller's equipment list at the row to split.
#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zeph {

class AppContext;
class Dataset;
struct SplitLine;
struct SplitSource;

class TOneToTwoForm : public QDialog {
    Q_OBJECT
public:
    TOneToTwoForm(AppContext& ctx, Dataset& list, QWidget* owner = nullptr);
    ~TOneToTwoForm() override;

    // False while the fields are filled, true once the split is saved; read after closing.
    bool SplitDone = false;

    void Fill();       // from the bound row
    void BtnOkClick(); // "确定"

    // The upper panel's read-only fields, in order (设备编码 ... 备注).
    std::vector<QLineEdit*> Original;
    // Per line (0 and 1): code, name, spec, standard price, start date, current price, purchase
    // price, value, remark; and the unit box.
    struct Line {
        QLineEdit *code, *name, *spec, *standardPrice, *start, *price, *purchasePrice, *value, *remark;
        QComboBox* unit;
    };
    Line Lines[2];
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    SplitLine lineOf(int i) const;
    // Every box wide enough for what it shows, the window sized to them.
    void FitBoxes();

    AppContext& m_ctx;
    Dataset& m_list;
    // The row the lines were proposed from, as Fill read it.
    std::unique_ptr<SplitSource> m_shown;
};

} // namespace zeph
