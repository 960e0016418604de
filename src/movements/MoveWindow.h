#pragma once
// The base of the purchase window and the movement window: the context, the opening that runs once
// on the first show, and the display-format prefix of their lists.
#include <QDialog>
#include <QString>

namespace zeph {

class AppContext;

class MoveWindow : public QDialog {
    Q_OBJECT
public:
    // Opening (runs once on the first show; tests call it directly).
    virtual void FormShow() = 0;
    // Display-format prefixes: caption + list label + user.
    QString FormatPrefix(const QString& listLabel) const;

protected:
    MoveWindow(AppContext& ctx, QWidget* owner);
    void showEvent(QShowEvent* e) override;

    AppContext& m_ctx;
    bool m_shown = false;
};

} // namespace zeph
