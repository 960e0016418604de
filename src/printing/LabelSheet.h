#pragma once
// Equipment labels: one label per equipment row with a QR code of its 设备编码, the code under it,
// the name, the model and the firm's name. Sheets of A4 labels and single labels for a label
// printer, drawn through the print engine (preview, printer choice, PDF printer).
#include "printing/PrintOption.h"

#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace zeph {

class Connection;
class TMvrPrinter;

struct LabelLayout {
    QString key;                            // "3x8", "2x7", "60x40" (zephctl's --layout)
    QString caption;                        // as the label window lists it
    double paperWidth = 0, paperHeight = 0; // mm
    int columns = 1, rows = 1;
    double labelWidth = 0, labelHeight = 0; // mm
    double left = 0, top = 0;               // first label's corner on the paper, mm
    double gapX = 0, gapY = 0;              // between labels, mm
    int perPage() const { return columns * rows; }
};

// The layouts, in the order the label window offers them.
const std::vector<LabelLayout>& LabelLayouts();
// The layout of a key; nullptr when there is none.
const LabelLayout* LabelLayoutOf(const QString& key);

struct EquipmentLabel {
    QString code; // 设备编码
    QString name; // 设备名称
    QString spec; // 规格型号
};

struct LabelJob {
    LabelLayout layout;
    QString firmName;
    std::vector<EquipmentLabel> labels;
    int startAt = 1; // "从第N个标签开始": the first label's place on the first sheet, 1-based
};

// Pages the job fills: the skipped places of the first sheet count.
int LabelPageCount(const LabelJob& job);

// The print options that put the layout's paper into the printer (A4, or a custom 60 × 40 mm page).
TPrintOption LabelPrintOptions(const LabelLayout& layout, const QString& docTitle);

// Draws every label; `width` × `height` is the recorded page in pixels, which covers the
// printer's printable area. Labels sit where the layout puts them on the paper.
void DrawLabels(TMvrPrinter& printer, const LabelJob& job, int width, int height);

// The firm's name (row 0000 of 基础定义表).
QString ReadFirmName(Connection& c);
// Labels of the given codes in the given order; an unknown code throws std::runtime_error naming it.
std::vector<EquipmentLabel> ReadLabelsOfCodes(Connection& c, const QStringList& codes);
// Labels of every equipment row filed under the category or any of its sub-categories, by code;
// an unknown category throws std::runtime_error.
std::vector<EquipmentLabel> ReadLabelsOfCategory(Connection& c, int categoryId);

// Prints the job to a PDF file through the PDF printer; returns the pages written. Throws
// std::runtime_error when nothing could be written.
int PrintLabelsToPdf(const LabelJob& job, const QString& file);

// The label preview of a window: the preview window with the job's pages, modal.
void PreviewLabels(QWidget* owner, const LabelJob& job);

} // namespace zeph
