#pragma once
// The three message boxes of the system. Every warning, information and question goes through
// them; they call a replaceable prompter so tests can script the answers and read the texts.
#include <QString>
#include <QStringList>
#include <deque>

class QMessageBox;

namespace zeph {

enum class MessageKind { Warning, Information, Question };

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows one message; returns true for OK. Information and warning boxes have only OK.
    virtual bool prompt(MessageKind kind, const QString& caption, const QString& text) = 0;
};

// Caption of every message box: "ZEPH设备租赁管理系统".
QString messageCaption();
// The width a window needs to show a caption in its title bar, with its icon and buttons.
int CaptionWidth(const QString& caption);
// Keeps a message box at least CaptionWidth(its title) wide, however short its text.
void FitBoxToCaption(QMessageBox& box);
// Sets up the box the three routines show: caption, text, icon and buttons by kind, above other
// windows, at least as wide as the caption.
void PrepareMessageBox(QMessageBox& box, MessageKind kind, const QString& caption, const QString& text);

void ShowWarning(const QString& text);
// Where the warnings shown are also written (the support log); none until the program sets it.
void SetWarningLog(void (*log)(const QString& text));
void ShowInfo(const QString& text);
bool AskOkCancel(const QString& text);

// Installs a prompter (not owned); nullptr restores the real message boxes. Returns the previous one.
Prompter* setPrompter(Prompter* prompter);
// The installed prompter; nullptr while the real message boxes are in use.
Prompter* prompter();

// A prompter for tests: records every message and answers questions from a queue
// (then with the default answer). Installs itself for its lifetime.
class ScriptedPrompter : public Prompter {
public:
    struct Message {
        MessageKind kind;
        QString text;
    };
    ScriptedPrompter();
    ~ScriptedPrompter() override;
    bool prompt(MessageKind kind, const QString& caption, const QString& text) override;

    void answer(bool ok) { m_answers.push_back(ok); }
    void setDefaultAnswer(bool ok) { m_default = ok; }
    const std::deque<Message>& messages() const { return m_messages; }
    QStringList texts() const;
    QString last() const { return m_messages.empty() ? QString() : m_messages.back().text; }
    void clear() { m_messages.clear(); }

private:
    Prompter* m_previous = nullptr;
    std::deque<bool> m_answers;
    bool m_default = true;
    std::deque<Message> m_messages;
};

} // namespace zeph
