/*
 * Lets the user split one equipment record into two. Fill copies the current row of the caller's
 * list into the upper boxes, puts the two lines proposed by ProposeSplit below them and keeps a
 * SplitSource of that row. The user edits the lines, and BtnOkClick hands the kept source and both
 * lines to SplitEquipment. The list belongs to the caller and must outlive the dialog; a change of
 * its current row, a changed row or a reset fills the boxes again and overwrites what was typed.
 */
#include "movements/TOneToTwoForm.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "gridtools/Messages.h"
#include "movements/StockMovements.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace zeph {

namespace {

// Heading first, then the field it is read from; they differ in places, as with 规格 and 规格型号. The
// constructor and Fill both loop to a fixed 10, so a new entry needs both loops changed.
const char* const kOriginal[][2] = {
    {"设备编码", "设备编码"}, {"设备名称", "设备名称"}, {"规格", "规格型号"},     {"标准租价", "标准租价"},
    {"单位", "计量单位"},     {"起租日期", "起租日期"}, {"本期租价", "本期租价"}, {"购置价格", "购置价格"},
    {"价值", "设备价值"},     {"备注", "备注说明"}};

QLabel* bold(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

TOneToTwoForm::TOneToTwoForm(AppContext& ctx, Dataset& list, QWidget* owner)
    : QDialog(owner), m_ctx(ctx), m_list(list) {
    setObjectName(QStringLiteral("OneToTwoForm"));
    setWindowTitle(QStringLiteral("设备分拆"));
    auto* outer = new QVBoxLayout(this);

    auto* upper = new QGroupBox(this);
    auto* ug = new QGridLayout(upper);
    ug->addWidget(bold(QStringLiteral("原设备记录："), upper), 0, 0, 1, 10);
    for (int i = 0; i < 10; ++i) {
        ug->addWidget(new QLabel(QString::fromUtf8(kOriginal[i][0]), upper), 1, i);
        auto* e = new QLineEdit(upper);
        e->setReadOnly(true);
        // The position in Original equals the row in kOriginal; Fill relies on that to put each
        // field in its box.
        Original.push_back(e);
        ug->addWidget(e, 2, i);
    }
    outer->addWidget(upper);

    auto* middle = new QGroupBox(this);
    auto* mg = new QGridLayout(middle);
    mg->addWidget(bold(QStringLiteral("拆分成如下两条："), middle), 0, 0, 1, 11);
    // The order must match the column numbers used for the boxes below. Column 0 holds the "1:"
    // and "2:" labels, so heads[3], 标准租价, lands in column 4 above the standard price box.
    const char* heads[] = {"编码",     "名称",     "规格",     "标准租价", "单位",
                           "起租日期", "本期租价", "购置价格", "价值",     "备注"};
    for (int i = 0; i < 10; ++i)
        mg->addWidget(new QLabel(QString::fromUtf8(heads[i]), middle), 1, i + 1);
    for (int n = 0; n < 2; ++n) {
        Line& l = Lines[n];
        mg->addWidget(new QLabel(QStringLiteral("%1:").arg(n + 1), middle), n + 2, 0);
        const auto edit = [&](int col, const QString& name) {
            auto* e = new QLineEdit(middle);
            // The line number is part of the name: EditCode1 belongs to the first line and
            // EditCode2 to the second.
            e->setObjectName(name + QString::number(n + 1));
            mg->addWidget(e, n + 2, col);
            return e;
        };
        l.code = edit(1, QStringLiteral("EditCode"));
        l.name = edit(2, QStringLiteral("EditName"));
        l.spec = edit(3, QStringLiteral("EditSpec"));
        l.standardPrice = edit(4, QStringLiteral("EditStandardPrice"));
        l.unit = new QComboBox(middle);
        l.unit->setObjectName(QStringLiteral("ComboUnit%1").arg(n + 1));
        // Editable so that a unit outside this list can still be shown by Fill and typed by the
        // user.
        l.unit->setEditable(true);
        l.unit->addItems({QStringLiteral("台"), QStringLiteral("套"), QStringLiteral("个"),
                          QStringLiteral("件"), QStringLiteral("只"), QStringLiteral("吨"),
                          QStringLiteral("公斤"), QStringLiteral("米"), QStringLiteral("把")});
        mg->addWidget(l.unit, n + 2, 5);
        l.start = edit(6, QStringLiteral("EditStart"));
        // Both lines show the start date of the original row. It is for display, and lineOf does
        // not pass it on.
        l.start->setReadOnly(true);
        l.price = edit(7, QStringLiteral("EditPrice"));
        l.purchasePrice = edit(8, QStringLiteral("EditPurchasePrice"));
        l.value = edit(9, QStringLiteral("EditValue"));
        l.remark = edit(10, QStringLiteral("EditRemark"));
    }
    Lines[0].code->setReadOnly(true);
    Lines[0].code->setEnabled(false); // greyed: the split row keeps its code
    outer->addWidget(middle);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("确定"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    // Enabled by Fill once a row has been read completely.
    BtnOk->setEnabled(false);
    BtnCancel = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    outer->addLayout(buttons);

    connect(BtnOk, &QPushButton::clicked, this, &TOneToTwoForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_list, &Dataset::currentChanged, this, [this](int) { Fill(); });
    connect(&m_list, &Dataset::rowChanged, this, [this](int) { Fill(); });
    // the list read again (after a refused split, say): proposed from the row as it now stands
    connect(&m_list, &Dataset::rowsReset, this, [this] { Fill(); });
    Fill();
}

TOneToTwoForm::~TOneToTwoForm() = default;

// Gives each box a width that suits its text and then fixes the dialog to the resulting size. Fill
// calls it on every path, as new texts need new widths.
void TOneToTwoForm::FitBoxes() {
    // The narrowest a box may be, and the most one takes, so that a long remark cannot push the
    // window beyond a 1366-pixel screen.
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("8888.88")) + 16;
    // Taking the larger value keeps the upper bound from falling below the lower one with a big
    // font, which std::clamp does not allow. With a least width of 70, a need of 50 becomes 70 and
    // a need of 400 becomes 240.
    const int most = std::max(least, 240);
    const auto fit = [&](QWidget* box, const QString& text) {
        QStyleOptionFrame opt;
        opt.initFrom(box);
        opt.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box);
        const QFontMetrics fm = box->fontMetrics();
        // room for the text, the line edit's own margins and a combo box's arrow
        int need = box->style()
                       ->sizeFromContents(QStyle::CT_LineEdit, &opt,
                                          QSize(fm.horizontalAdvance(text) + 6, fm.height()), box)
                       .width();
        if (qobject_cast<QComboBox*>(box)) need += box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12;
        box->setMinimumWidth(std::clamp(need, least, most));
    };
    for (QLineEdit* e : Original)
        fit(e, e->text());
    for (Line& l : Lines) {
        for (QLineEdit* e :
             {l.code, l.name, l.spec, l.standardPrice, l.start, l.price, l.purchasePrice, l.value, l.remark})
            fit(e, e->text());
        fit(l.unit, l.unit->currentText());
    }
    // A fixed size, as designed, but from what the boxes need.
    setMinimumSize(0, 0);
    // The previous setFixedSize pinned both limits, so they are lifted first. The layout then
    // takes in the new box widths before sizeHint is read.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    layout()->activate();
    setFixedSize(sizeHint());
}

void TOneToTwoForm::Fill() {
    // The state is reset before anything is read, so an early return or an exception leaves the
    // button disabled and no source to split.
    SplitDone = false;
    BtnOk->setEnabled(false);
    m_shown.reset();
    try {
        if (!m_list.isOpen() || m_list.isEmpty() || m_list.recNo() < 0) {
            FitBoxes();
            return;
        }
        for (int i = 0; i < 10; ++i)
            Original[size_t(i)]->setText(m_list.asString(QString::fromUtf8(kOriginal[i][1])));
        const auto [a, b] = ProposeSplit(m_list);
        const QString start = m_list.asString(QStringLiteral("起租日期"));
        // Pointers to the two proposals, so that one loop fills both lines.
        const SplitLine* lines[2] = {&a, &b};
        for (int n = 0; n < 2; ++n) {
            const SplitLine& s = *lines[n];
            Line& l = Lines[n];
            l.code->setText(s.code);
            l.name->setText(s.name);
            l.spec->setText(s.spec);
            l.standardPrice->setText(s.standardPrice);
            l.unit->setCurrentText(s.unit);
            l.start->setText(start);
            l.price->setText(s.price);
            l.purchasePrice->setText(s.purchasePrice);
            l.value->setText(s.value);
            l.remark->setText(s.remark);
        }
        // Kept last, after the boxes are filled, and enabled together with the button: an enabled
        // button therefore means that the boxes and the source come from the same row.
        m_shown = std::make_unique<SplitSource>(SplitSource::of(m_list));
        BtnOk->setEnabled(true);
    } catch (const std::exception&) {
        // A row that cannot be read leaves "确定" disabled.
    }
    // Reached after an exception too, so boxes that were partly filled still fit.
    FitBoxes();
}

// The values must follow the member order of SplitLine. They are texts, so two swapped entries
// would still compile and end up in the wrong fields.
SplitLine TOneToTwoForm::lineOf(int i) const {
    const Line& l = Lines[i];
    return SplitLine{l.code->text(),          l.name->text(),        l.spec->text(),
                     l.standardPrice->text(), l.unit->currentText(), l.price->text(),
                     l.purchasePrice->text(), l.value->text(),       l.remark->text()};
}

void TOneToTwoForm::BtnOkClick() {
    // The second line needs a code of its own, and one made of spaces counts as missing. The first
    // code is not checked, because its box cannot be edited.
    if (Lines[1].code->text().trimmed().isEmpty() || !m_shown) return;
    // The split works from the source kept by Fill, so it concerns the record the user saw.
    const SplitResult r = SplitEquipment(m_ctx.connection(), *m_shown, lineOf(0), lineOf(1));
    // On a warning the dialog stays open, so the lines can be corrected and tried again.
    if (!r.warning.isEmpty()) {
        ShowWarning(r.warning);
        return;
    }
    if (!r.done) return;
    // Set before accept, so that it already holds when the dialog closes.
    SplitDone = true;
    accept();
}

} // namespace zeph
