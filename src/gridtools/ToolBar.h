#pragma once
// The windows' toolbars: a row of flat buttons, each with its icon above its caption.
#include <QString>
#include <QStyle>

class QHBoxLayout;
class QToolButton;
class QWidget;

namespace zeph {

// The row of a toolbar panel: thin margins, the buttons close together.
QHBoxLayout* MakeToolBarRow(QWidget* panel);

// A toolbar button with its icon above its caption, added to the row; `hint`, when given, is its
// tool tip.
QToolButton* MakeToolButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text,
                            QStyle::StandardPixmap icon, const QString& hint = QString());

} // namespace zeph
