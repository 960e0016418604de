/*
 * Asks which label sheet to use and at which position on it to begin, and shows how many labels
 * and pages that makes. Either choice runs layoutChanged, which limits the start position to the
 * sheet and recomputes the page text. The caller reads Layout and StartAt after the dialog is
 * accepted.
 */
#include "printing/LabelOptionsForm.h"

#include "printing/LabelSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zeph {

// labelCount must not be negative, because layoutChanged converts it to an unsigned size.
TLabelOptionsForm::TLabelOptionsForm(QWidget* owner, int labelCount) : QDialog(owner), m_count(labelCount) {
    setObjectName(QStringLiteral("TLabelOptionsForm"));
    setWindowTitle(QStringLiteral("打印标签"));
    ComboLayout = new QComboBox(this);
    ComboLayout->setObjectName(QStringLiteral("ComboLayout"));
    for (const LabelLayout& l : LabelLayouts())
        ComboLayout->addItem(l.caption, l.key);
    SpinStart = new QSpinBox(this);
    SpinStart->setObjectName(QStringLiteral("SpinStart"));
    SpinStart->setMinimum(1);
    LabelPages = new QLabel(this);
    BtnOk = new QPushButton(QStringLiteral("预览(&P)"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("标签纸："), ComboLayout);
    form->addRow(QStringLiteral("从第N个标签开始："), SpinStart);
    form->addRow(QStringLiteral("标签数："), LabelPages);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(ComboLayout, &QComboBox::currentIndexChanged, this, [this] { layoutChanged(); });
    connect(SpinStart, &QSpinBox::valueChanged, this, [this] { layoutChanged(); });
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The combo box was filled before its signal was connected, so the limit and page text need
    // this first call.
    layoutChanged();
}

// Looks the layout up by the key stored with the combo entry and falls back to the first layout if
// none matches, so the layout list must not be empty.
const LabelLayout& TLabelOptionsForm::Layout() const {
    const LabelLayout* l = LabelLayoutOf(ComboLayout->currentData().toString());
    return l ? *l : LabelLayouts().front();
}

int TLabelOptionsForm::StartAt() const {
    return SpinStart->value();
}

// Lowering the maximum also lowers the start value: 20 becomes 12 on a sheet of 12. That change
// calls this method again through valueChanged, so the value is read after the limit is set.
void TLabelOptionsForm::layoutChanged() {
    const LabelLayout& l = Layout();
    // A single label has no sheet to start within.
    SpinStart->setMaximum(l.perPage());
    SpinStart->setEnabled(l.perPage() > 1);
    LabelJob job;
    job.layout = l;
    job.startAt = SpinStart->value();
    // The labels stay blank, since the job serves just to count pages.
    job.labels.resize(size_t(m_count));
    LabelPages->setText(QStringLiteral("%1个，共%2页").arg(m_count).arg(LabelPageCount(job)));
}

} // namespace zeph
