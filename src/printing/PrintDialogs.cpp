/*
 * Builds two windows that start from the settings of the shared SystemPrinter. The print dialog
 * gathers choices, which its caller reads through the accessors and acts on. The setup dialog
 * writes its choices back itself, but only when Apply is called. In both, the OK and Cancel
 * buttons merely close the window with accept or reject, so pressing OK alone applies nothing.
 */
#include "printing/PrintDialogs.h"

#include "printing/SystemPrinter.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zeph {

namespace {
// The dialog is the parent of the box and deletes it, so callers just place it in a layout.
QDialogButtonBox* okCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}
} // namespace

PrintDialog::PrintDialog(QWidget* parent, int pageCount) : QDialog(parent) {
    setWindowTitle(QStringLiteral("打印"));
    SystemPrinter& sp = SystemPrinter::instance();
    ComboPrinter = new QComboBox(this);
    ComboPrinter->addItems(sp.PrinterNames());
    // A printer name that is not in the list gives -1, which is raised to the first entry.
    ComboPrinter->setCurrentIndex(std::max(0, ComboPrinter->findText(sp.PrinterName())));
    EditPdfPath = new QLineEdit(sp.PdfOutputPath(), this);
    BtnBrowse = new QPushButton(QStringLiteral("浏览..."), this);
    SpinCopies = new QSpinBox(this);
    SpinCopies->setRange(1, 999);
    SpinCopies->setValue(std::max(1, sp.Copies()));
    RadioAll = new QRadioButton(QStringLiteral("全部"), this);
    RadioRange = new QRadioButton(QStringLiteral("页码范围"), this);
    RadioAll->setChecked(true);
    // A document without pages still gets the range 1 to 1, so the lower bound never exceeds the
    // upper one.
    const int last = std::max(1, pageCount);
    SpinFrom = new QSpinBox(this);
    SpinTo = new QSpinBox(this);
    SpinFrom->setRange(1, last);
    SpinTo->setRange(1, last);
    SpinFrom->setValue(1);
    SpinTo->setValue(last);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("打印机："), ComboPrinter);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(EditPdfPath, 1);
    pathRow->addWidget(BtnBrowse);
    form->addRow(QStringLiteral("输出文件："), pathRow);
    form->addRow(QStringLiteral("份数："), SpinCopies);
    auto* range = new QGroupBox(QStringLiteral("打印范围"), this);
    auto* rl = new QHBoxLayout(range);
    rl->addWidget(RadioAll);
    rl->addWidget(RadioRange);
    rl->addWidget(new QLabel(QStringLiteral("从"), range));
    rl->addWidget(SpinFrom);
    rl->addWidget(new QLabel(QStringLiteral("到"), range));
    rl->addWidget(SpinTo);
    rl->addStretch();
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(range);
    v->addWidget(okCancel(this));

    connect(ComboPrinter, &QComboBox::currentIndexChanged, this, [this] { printerChanged(); });
    connect(BtnBrowse, &QPushButton::clicked, this, [this] {
        const QString path = SystemPrinter::instance().ChoosePdfPath(EditPdfPath->text());
        if (!path.isEmpty())
            EditPdfPath->setText(path);
    });
    auto toRange = [this] { RadioRange->setChecked(true); };
    // Connected after the initial values are set; otherwise, in a document of 5 pages, setting
    // SpinTo to 5 would already tick the range button as the window opens. From here on, changing
    // either number selects the range.
    connect(SpinFrom, &QSpinBox::valueChanged, this, toRange);
    connect(SpinTo, &QSpinBox::valueChanged, this, toRange);
    // The preselected printer was set before the signal was connected, so the path fields are
    // brought in line by hand.
    printerChanged();
}

// Entry 0 is treated as the PDF output, the one choice that takes a file path. A typed path stays
// in the field while it is disabled.
void PrintDialog::printerChanged() {
    const bool pdf = ComboPrinter->currentIndex() == 0;
    EditPdfPath->setEnabled(pdf);
    BtnBrowse->setEnabled(pdf);
}

int PrintDialog::PrinterIndex() const { return ComboPrinter->currentIndex(); }
QString PrintDialog::PrinterName() const { return ComboPrinter->currentText(); }
int PrintDialog::Copies() const { return SpinCopies->value(); }
// The page numbers keep their values when all pages are chosen again, so ask this before using
// FromPage and ToPage.
bool PrintDialog::PageRangeChosen() const { return RadioRange->isChecked(); }
int PrintDialog::FromPage() const { return SpinFrom->value(); }
int PrintDialog::ToPage() const { return SpinTo->value(); }
QString PrintDialog::PdfPath() const { return EditPdfPath->text().trimmed(); }

// ---------------------------------------------------------------------------------------------

PrintSetupDialog::PrintSetupDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("打印设置"));
    SystemPrinter& sp = SystemPrinter::instance();
    ComboPrinter = new QComboBox(this);
    ComboPrinter->addItems(sp.PrinterNames());
    ComboPrinter->setCurrentIndex(std::max(0, ComboPrinter->findText(sp.PrinterName())));
    ComboPaper = new QComboBox(this);
    RadioPortrait = new QRadioButton(QStringLiteral("纵向"), this);
    RadioLandscape = new QRadioButton(QStringLiteral("横向"), this);
    (sp.Landscape() ? RadioLandscape : RadioPortrait)->setChecked(true);
    SpinCopies = new QSpinBox(this);
    SpinCopies->setRange(1, 999);
    SpinCopies->setValue(std::max(1, sp.Copies()));
    fillPapers();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("打印机："), ComboPrinter);
    form->addRow(QStringLiteral("纸张："), ComboPaper);
    auto* orient = new QHBoxLayout;
    orient->addWidget(RadioPortrait);
    orient->addWidget(RadioLandscape);
    orient->addStretch();
    form->addRow(QStringLiteral("方向："), orient);
    form->addRow(QStringLiteral("份数："), SpinCopies);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(okCancel(this));
    connect(ComboPrinter, &QComboBox::currentIndexChanged, this, [this] { fillPapers(); });
}

void PrintSetupDialog::fillPapers() {
    SystemPrinter& sp = SystemPrinter::instance();
    const QString name = ComboPrinter->currentText();
    QList<QPageSize> forms = name == sp.PrinterName() ? sp.Forms() : sp.FormsOf(name);
    // This is the paper of the printer selected in SystemPrinter, even while the list shows the
    // forms of another one picked in the window. It is put on top when the list lacks it, so
    // changing the printer keeps that paper chosen. Equivalence goes by size, not by name.
    const QPageSize current = sp.PageSize();
    bool present = false;
    for (const QPageSize& f : forms)
        present = present || f.isEquivalentTo(current);
    if (!present && current.isValid())
        forms.prepend(current);
    ComboPaper->clear();
    for (const QPageSize& f : forms) {
        const QSizeF mm = f.size(QPageSize::Millimeter);
        // The entry carries the QPageSize itself, which Apply reads back; the text, such as A4
        // (210×297mm), is only for display.
        ComboPaper->addItem(QStringLiteral("%1 (%2×%3mm)").arg(f.name()).arg(mm.width()).arg(mm.height()),
                            QVariant::fromValue(f));
        if (f.isEquivalentTo(current))
            ComboPaper->setCurrentIndex(ComboPaper->count() - 1);
    }
}

// Selects the printer first, since paper, orientation and copies go to the selected one. When that
// printer cannot be selected it returns false and leaves the other settings alone.
bool PrintSetupDialog::Apply() {
    SystemPrinter& sp = SystemPrinter::instance();
    // By name: the list may have changed while the window was open.
    if (ComboPrinter->currentText() != sp.PrinterName() && !sp.SelectPrinterNamed(ComboPrinter->currentText()))
        return false;
    // An empty paper list has no data, so the size comes out invalid and no paper is selected.
    const QPageSize size = ComboPaper->currentData().value<QPageSize>();
    if (size.isValid())
        sp.SelectPageSize(size);
    sp.SetLandscape(RadioLandscape->isChecked());
    sp.SetCopies(SpinCopies->value());
    return true;
}

} // namespace zeph
