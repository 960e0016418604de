/*
 * Builds a toolbar in two steps: the row is installed as the panel's layout, then each button call
 * appends to it, so call order sets button order.
 */
#include "gridtools/ToolBar.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace zeph {

QHBoxLayout* MakeToolBarRow(QWidget* panel) {
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    return row;
}

QToolButton* MakeToolButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text,
                            QStyle::StandardPixmap icon, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    if (!hint.isEmpty()) b->setToolTip(hint);
    // Icons follow the parent's style, so `parent` must not be null.
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    // A minimum only: short captions still get 52 pixels, longer ones widen the button.
    b->setMinimumWidth(52);
    row->addWidget(b);
    return b;
}

} // namespace zeph
