#pragma once
// The print dialog and the printer setup dialog over the program's printers (the PDF printer and
// the system's). Both are shown through ExecModal; their fields are public for tests.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zeph {

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    PrintDialog(QWidget* parent, int pageCount);

    int PrinterIndex() const;
    QString PrinterName() const;
    int Copies() const;
    bool PageRangeChosen() const;
    int FromPage() const;
    int ToPage() const;
    QString PdfPath() const;

    QComboBox* ComboPrinter;
    QLineEdit* EditPdfPath;
    QPushButton* BtnBrowse;
    QSpinBox* SpinCopies;
    QRadioButton* RadioAll;
    QRadioButton* RadioRange;
    QSpinBox* SpinFrom;
    QSpinBox* SpinTo;

private:
    void printerChanged();
};

class PrintSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintSetupDialog(QWidget* parent);
    // Puts the chosen printer, paper, orientation and copies on the printer object; false (and
    // nothing changed) when the chosen printer is gone since the window opened.
    bool Apply();

    QComboBox* ComboPrinter;
    QComboBox* ComboPaper;
    QRadioButton* RadioPortrait;
    QRadioButton* RadioLandscape;
    QSpinBox* SpinCopies;

private:
    void fillPapers();
};

} // namespace zeph
