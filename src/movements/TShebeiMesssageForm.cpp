/*
 * Shows one equipment row's stored data on the left and its log lines for a chosen year on the
 * right. The first show loads the equipment by DetailsCode, then runs the year handler once, which
 * fills the year list and loads the first year. Each year has its own log table, so a year change
 * builds a new statement instead of filtering. Database errors bring no message: the affected side
 * is simply left blank.
 */
#include "movements/TShebeiMesssageForm.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DisplayFormat.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <iterator>

namespace zeph {

namespace {

// One row of the left panel: its label, the column it reads, and whether the value is
// right-aligned and formatted as money.
struct FieldDef {
    const char* caption;
    const char* column;
    bool money;
};
// The order matters: the constructor, showEquipment and fieldText pair entries with boxes by
// index. The last entry must stay the remark, because it goes to the multi-line box.
const FieldDef kFields[] = {
    {"设备编码：", "设备编码", false}, {"设备名称：", "设备名称", false}, {"规格型号：", "规格型号", false},
    {"标准租价：", "标准租价", true},  {"计量单位：", "计量单位", false}, {"设备标签：", "标示编号", false},
    {"购置日期：", "购置日期", false}, {"购置价格：", "购置价格", true},  {"设备价值：", "设备价值", true},
    {"备注说明：", "备注说明", false},
};


// A year from 历史年份表 names a table; only four digits may become part of a statement.
bool isYear(const QString& text) {
    // "2023" passes; "23" and "2023a" do not. The pattern is static, so it is built once.
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}$"));
    return re.match(text).hasMatch();
}

} // namespace

TShebeiMesssageForm::TShebeiMesssageForm(AppContext& ctx, const WindowRequest& request, QWidget* owner)
    : QDialog(owner), DetailsCode(request.code), m_ctx(ctx) {
    setWindowTitle(QStringLiteral("设备详细信息查询"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    resize(940, 480);

    ADOQuery1 = new Dataset(ctx.connection(), this);
    ADOQuery2 = new Dataset(ctx.connection(), this);

    auto* left = new QGroupBox(QStringLiteral("设备当前资料"), this);
    auto* form = new QFormLayout(left);
    // With ten entries this runs for indices 0 to 8 and makes nine line edits.
    for (size_t i = 0; i + 1 < std::size(kFields); ++i) { // the last, 备注说明, gets a box below
        const FieldDef& f = kFields[i];
        auto* edit = new QLineEdit(left);
        edit->setReadOnly(true);
        edit->setMinimumWidth(170);
        if (f.money) edit->setAlignment(Qt::AlignRight);
        form->addRow(QString::fromUtf8(f.caption), edit);
        m_fields.push_back(edit);
    }
    // A remark of 50 Chinese characters is far wider than a field: a box of a few lines shows it whole.
    m_remark = new QPlainTextEdit(left);
    m_remark->setReadOnly(true);
    m_remark->setMinimumWidth(170);
    m_remark->setFixedHeight(m_remark->fontMetrics().lineSpacing() * 4 + 10);
    form->addRow(QString::fromUtf8(kFields[std::size(kFields) - 1].caption), m_remark);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* yearRow = new QHBoxLayout;
    yearRow->addWidget(new QLabel(QStringLiteral("选择事件年份："), right));
    ComboBoxYear = new QComboBox(right);
    ComboBoxYear->setEditable(false);
    ComboBoxYear->setMinimumWidth(90);
    yearRow->addWidget(ComboBoxYear);
    yearRow->addStretch(1);
    rightLayout->addLayout(yearRow);
    // activated fires on a user's choice, not on setCurrentIndex, so filling the list inside the
    // handler does not call it again.
    connect(ComboBoxYear, &QComboBox::activated, this, [this] { ComboBoxYearCloseUp(); });

    DBGridEh1 = new DataGrid(right);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setDataset(ADOQuery2);
    DBGridEh1->setGridReadOnly(true);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    const struct {
        const char* field;
        const char* title;
        int width;
    } columns[] = {{"事件类型", "事件类型", 70},
                   {"发生时间", "发生时间", 135},
                   {"人员名称", "相关人员", 70},
                   {"事件描述", "事件描述", 230},
                   {"操作用户", "操作员", 60}};
    for (const auto& c : columns) {
        GridColumn col;
        col.fieldName = QString::fromUtf8(c.field);
        col.title = QString::fromUtf8(c.title);
        col.width = c.width;
        col.readOnly = true;
        DBGridEh1->addColumn(col);
        // Kept apart from the grid, so every resize scales from the design widths and rounding
        // errors do not build up.
        m_designWidths.push_back(c.width);
    }
    // Column widths fitted to the grid (kept in proportion on every resize), rows resizable.
    DBGridEh1->viewport()->installEventFilter(this);
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGridEh1->setFooterVisible(true);
    rightLayout->addWidget(DBGridEh1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(left);
    layout->addWidget(right, 1);
}

// Both data sets are children of the dialog and are destroyed by the base class, so the grid lets
// go of its one beforehand.
TShebeiMesssageForm::~TShebeiMesssageForm() {
    DBGridEh1->setDataset(nullptr);
}

bool TShebeiMesssageForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DBGridEh1->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QDialog::eventFilter(watched, event);
}

// Scales the design widths, 565 in total, to the viewport. At 800 the first four become 99, 191,
// 99 and 325 by integer division, and the last takes the remaining 86, so no gap is left. The
// floor of 20 is not added to the running sum, so in a very narrow viewport the columns together
// are wider than it.
void TShebeiMesssageForm::fitColumns() {
    const int avail = DBGridEh1->viewport()->width();
    int total = 0;
    for (int w : m_designWidths)
        total += w;
    // Avoids dividing by zero and sizing columns before the viewport has a width.
    if (avail <= 0 || total <= 0) return;
    int used = 0;
    for (size_t i = 0; i < m_designWidths.size(); ++i) {
        const bool last = i + 1 == m_designWidths.size();
        const int w = last ? avail - used : m_designWidths[i] * avail / total;
        DBGridEh1->setColumnWidthValue(int(i), std::max(w, 20));
        used += w;
    }
}

QStringList TShebeiMesssageForm::fieldCaptions() {
    QStringList out;
    for (const FieldDef& f : kFields)
        out << QString::fromUtf8(f.caption);
    return out;
}

// Indices 0 to 8 are the line edits and 9 is the remark. Other values, negative ones included
// since the cast makes them huge, also give the remark.
QString TShebeiMesssageForm::fieldText(int i) const {
    return size_t(i) < m_fields.size() ? m_fields[size_t(i)]->text() : m_remark->toPlainText();
}

void TShebeiMesssageForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown) return;
    // Set here and not in FormShow, so calling FormShow directly reloads the data each time.
    m_shown = true;
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void TShebeiMesssageForm::FormShow() {
    loadEquipment();
    ComboBoxYearCloseUp();
}

// The code is bound as a parameter, never joined into the text. On failure the data set is closed,
// which showEquipment takes as "no row" and blanks the fields.
void TShebeiMesssageForm::loadEquipment() {
    try {
        ADOQuery1->close();
        ADOQuery1->setSql(QStringLiteral("select * from 设备资料表 where 设备编码 = :code"));
        ADOQuery1->setParam(QStringLiteral("code"), DetailsCode);
        ADOQuery1->open();
    } catch (const std::exception&) {
        ADOQuery1->close();
    }
    showEquipment();
}

// Writes all the boxes even without a row, so no text from an earlier load remains. A null column
// shows as empty, not as a zero amount.
void TShebeiMesssageForm::showEquipment() {
    const bool has = ADOQuery1->isOpen() && !ADOQuery1->isEmpty();
    for (size_t i = 0; i < std::size(kFields); ++i) {
        QString text;
        if (has) {
            const QString column = QString::fromUtf8(kFields[i].column);
            const Value v = ADOQuery1->value(column);
            if (!v.isNull()) text = kFields[i].money ? FormatMoney(v.toMoney(), kMoneyDisplayFormat) : v.toString();
        }
        if (i < m_fields.size()) {
            m_fields[i]->setText(text);
            m_fields[i]->setCursorPosition(0); // a long text shows its beginning
        } else {
            m_remark->setPlainText(text);
        }
    }
}

void TShebeiMesssageForm::ComboBoxYearCloseUp() {
    if (ComboBoxYear->count() == 0) {
        try {
            // A local data set, so reading the years leaves the two shown ones alone and it is
            // released at the end of the block.
            Dataset years(m_ctx.connection());
            years.setSql(QStringLiteral("select 历史年份 from 历史年份表"));
            years.open();
            for (years.first(); !years.eof(); years.next())
                ComboBoxYear->addItem(years.asString(QStringLiteral("历史年份")));
        } catch (const std::exception&) {
        }
        // With no years read, the current year is offered so that the box is not empty. If reading
        // fails partway, the years already added are kept.
        if (ComboBoxYear->count() == 0)
            ComboBoxYear->addItem(QDate::currentDate().toString(QStringLiteral("yyyy")));
        ComboBoxYear->setCurrentIndex(0);
    }
    const QString year = ComboBoxYear->currentText().trimmed();
    try {
        ADOQuery2->close();
        // The data set is already closed here, so an unusable year leaves an empty grid and not
        // the previous year's lines.
        if (!isYear(year)) return;
        // A table name cannot be a bound parameter, so the checked year is appended: 2023 reads
        // from 记录表2023. The equipment code is still bound.
        ADOQuery2->setSql(
            QStringLiteral("select 发生时间,设备编码,事件类型,事件描述,人员名称,操作用户 from 记录表") +
            year + QStringLiteral(" where 设备编码 = :code"));
        ADOQuery2->setParam(QStringLiteral("code"), DetailsCode);
        ADOQuery2->open();
    } catch (const std::exception&) {
        ADOQuery2->close();
    }
}

} // namespace zeph
