#pragma once
// A window that shows the current row of a dataset in its own edit boxes (not in grid cells)
// keeps boxes, row and toolbar in step:
//  - the boxes are filled again whenever the dataset moves, is read again or its current row
//    changes, and the "保存"/"放弃" buttons follow its state;
//  - a change the user makes in a box first puts the current row into edit mode;
//  - the window's own writes into the row, and the start of that edit, must not show the stored
//    row over what the user typed: they run with the showing guard set, and a box signal that
//    arrives while the guard is set is no change of the user's.
#include <functional>

class QObject;
class QWidget;

namespace zeph {

class Dataset;

// True while the current row is being edited or inserted.
bool EditingRow(const Dataset& rows);

// Turns the window's "保存" and "放弃" buttons on while a row is edited; returns whether one is.
bool EnableSaveCancel(const Dataset& rows, QWidget* save, QWidget* cancel);

class RecordBinding {
public:
    // fill: puts the current row into the boxes; updateToolbar: the window's toolbar update.
    RecordBinding(Dataset& rows, std::function<void()> fill, std::function<void()> updateToolbar);
    RecordBinding(const RecordBinding&) = delete;
    RecordBinding& operator=(const RecordBinding&) = delete;

    // Connects the dataset's signals, with the window as their context.
    void Follow(QObject* window);
    // For the window's destructor: drops those connections and the dataset's event hooks, which
    // call into the window.
    void Unhook(QObject* window);

    // True while the boxes are being filled or the window writes into the row.
    bool showing() const { return m_showing; }
    // Fills the boxes from the current row (nothing while the guard is set).
    void Show();
    // Runs `f` with the guard set; the guard is restored however `f` ends.
    void WithoutShowing(const std::function<void()>& f);
    // Puts the current row into edit mode when it is not; false when there is no row to edit.
    bool EnsureEditing();
    // A box was changed: true when that is the user's change and the row now takes it; otherwise
    // false (the boxes are shown again when there was no row to take it).
    bool StartUserEdit();
    // Writes into the current row with the guard set; an engine error is shown, the row shown
    // again and false returned.
    bool Write(const std::function<void()>& write);

private:
    Dataset& m_rows;
    std::function<void()> m_fill;
    std::function<void()> m_updateToolbar;
    bool m_showing = false;
};

} // namespace zeph
