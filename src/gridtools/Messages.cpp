/*
 * Shows warnings, information and OK/Cancel questions by passing them to one current prompter. The
 * ShowWarning, ShowInfo and AskOkCancel calls meet in ask(), which takes the installed prompter
 * or, when none is set, the one that opens a real QMessageBox. The current prompter and the
 * warning log are process-wide pointers held in function statics. ScriptedPrompter swaps itself in
 * on construction and puts its predecessor back on destruction.
 */
#include "gridtools/Messages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace zeph {

namespace {
class BoxPrompter : public Prompter {
public:
    bool prompt(MessageKind kind, const QString& caption, const QString& text) override {
        QMessageBox box(QApplication::activeWindow());
        PrepareMessageBox(box, kind, caption, text);
        return box.exec() == QMessageBox::Ok;
    }
};

BoxPrompter& boxPrompter() {
    static BoxPrompter p;
    return p;
}

// Returns a reference to the static pointer, so setPrompter can assign through it.
Prompter*& current() {
    static Prompter* p = nullptr;
    return p;
}

bool ask(MessageKind kind, const QString& text) {
    Prompter* p = current() ? current() : &boxPrompter();
    return p->prompt(kind, messageCaption(), text);
}
} // namespace

QString messageCaption() {
    return QStringLiteral("ZEPH设备租赁管理系统");
}

int CaptionWidth(const QString& caption) {
    // The title bar is drawn by the window manager in a font we cannot ask for: take the bold
    // application font with a quarter to spare, plus the window icon and three title buttons.
    QFont f = QApplication::font();
    f.setBold(true);
    // A caption 200 pixels wide gives 200 * 5 / 4 + 150 = 400.
    return QFontMetrics(f).horizontalAdvance(caption) * 5 / 4 + 150;
}

// Reads the window title, so the caption must be set before the call.
void FitBoxToCaption(QMessageBox& box) {
    // QMessageBox sizes itself to its text alone; a spacer row as wide as the caption needs
    // holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(CaptionWidth(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

void PrepareMessageBox(QMessageBox& box, MessageKind kind, const QString& caption, const QString& text) {
    box.setWindowTitle(caption);
    box.setText(text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    switch (kind) {
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Question:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        // The close box answers Cancel.
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    // button() finds a button only after setStandardButtons has created it, so this follows the
    // switch.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    FitBoxToCaption(box);
}

namespace {
void (*&warningLog())(const QString&) {
    static void (*log)(const QString&) = nullptr;
    return log;
}
} // namespace

void SetWarningLog(void (*log)(const QString& text)) {
    warningLog() = log;
}

void ShowWarning(const QString& text) {
    // Logged first, because the box blocks until the user answers it.
    if (warningLog()) warningLog()(text);
    ask(MessageKind::Warning, text);
}
void ShowInfo(const QString& text) {
    ask(MessageKind::Information, text);
}
bool AskOkCancel(const QString& text) {
    return ask(MessageKind::Question, text);
}

Prompter* setPrompter(Prompter* prompter) {
    Prompter* old = current();
    current() = prompter;
    return old;
}

Prompter* prompter() {
    return current();
}

// Scripted prompters must be destroyed in reverse order of creation, or a destructor reinstalls a
// pointer to one already gone.
ScriptedPrompter::ScriptedPrompter() {
    m_previous = setPrompter(this);
}
ScriptedPrompter::~ScriptedPrompter() {
    setPrompter(m_previous);
}

// Only questions use up answers. With false queued and the default true, an information returns
// true, the first question false and the next one true.
bool ScriptedPrompter::prompt(MessageKind kind, const QString&, const QString& text) {
    m_messages.push_back({kind, text});
    if (kind != MessageKind::Question) return true;
    if (m_answers.empty()) return m_default;
    const bool a = m_answers.front();
    m_answers.pop_front();
    return a;
}

QStringList ScriptedPrompter::texts() const {
    QStringList r;
    for (const auto& m : m_messages)
        r << m.text;
    return r;
}

} // namespace zeph
