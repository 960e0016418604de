#pragma once
// A scripted prompter that also answers the three-way "save changes?" question, for tests of
// windows that ask it when they close with an unsaved row.
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"

#include <deque>

namespace zeph::test {

// Answers the three-way question from a script (Cancel when the script is empty) and records it
// with the other messages.
class ChoicePrompter : public ScriptedPrompter, public SaveChoicePrompter {
public:
    SaveAnswer askSave(const QString& caption, const QString& text) override {
        prompt(MessageKind::Question, caption, text);
        const SaveAnswer a = choices.empty() ? SaveAnswer::Cancel : choices.front();
        if (!choices.empty()) choices.pop_front();
        return a;
    }
    std::deque<SaveAnswer> choices;
};

} // namespace zeph::test
