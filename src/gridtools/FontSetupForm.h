#pragma once
// The format window "【字体属性设置】": changes a live grid's fonts, colours, alignments,
// titles and visible columns. "取消(&C)" puts everything back; nothing is written to the option
// file here (the window's "保存格式" does that).
#include <QDialog>
#include <QFont>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QToolButton;
class QPushButton;

namespace zeph {

class DataGrid;

class TFontSetupForm : public QDialog {
    Q_OBJECT
public:
    TFontSetupForm(DataGrid& grid, const QString& key, QWidget* parent = nullptr);

    // One page's controls: 0 titles, 1 contents.
    struct Page {
        QLineEdit* faceEdit = nullptr;
        QListWidget* faceList = nullptr;
        QLineEdit* sizeEdit = nullptr;
        QListWidget* sizeList = nullptr;
        QComboBox* colorBox = nullptr;     // font colour
        QComboBox* backColorBox = nullptr; // contents page: grid background
        QToolButton* bold = nullptr;
        QToolButton* italic = nullptr;
        QToolButton* underline = nullptr;
        QToolButton* align[3] = {nullptr, nullptr, nullptr}; // left, centre, right
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* defaults = nullptr;
    };
    Page& page(int i) { return m_pages[i]; }
    QTabWidget* tabs() const { return m_tabs; }
    QLineEdit* columnEdit() const { return m_columnEdit; }
    QListWidget* columnList() const { return m_columnList; }
    bool changed() const { return m_changed; }

    // Handlers, callable directly.
    void chooseFace(int page, const QString& face);
    void typeSize(int page, const QString& text);
    void chooseColor(int page, int number, bool background = false);
    void setStyle(int page, int which, bool on);     // 0 bold, 1 italic, 2 underline
    void pressAlign(int page, int which, bool down); // 0 left, 1 centre, 2 right
    void renameColumn(const QString& title);         // the selected column
    void toggleColumnVisible(int listRow);
    void BtnOkClick();
    void BtnCancelClick();
    void BtnDefaultClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* buildPage(int i);
    void fillFromGrid();
    void fillColumnList();
    void applyFont(int page, const QFont& f);
    QFont pageFont(int page) const;
    void selectColorEntry(QComboBox* box, int number);

    DataGrid& m_grid;
    QString m_key;
    QTabWidget* m_tabs = nullptr;
    Page m_pages[2];
    QLineEdit* m_columnEdit = nullptr;
    QListWidget* m_columnList = nullptr;
    bool m_filling = false;
    bool m_changed = false;

    // What "取消(&C)" restores.
    QString m_fontString;
    QString m_titleFace;
    QString m_contentFace;
    int m_titleColor = 0;
    int m_contentColor = 0;
    int m_backColor = 0;
    struct ColumnState {
        Qt::Alignment titleAlign;
        Qt::Alignment align;
        QString title;
        bool visible;
    };
    std::vector<ColumnState> m_columns;
};

// The grid context-menu entry "字体属性": opens the format window on the grid.
void FontPopupOnclick(DataGrid& grid, const QString& key);

} // namespace zeph
