// A message service that answers from a script, for window tests: every message
// and every modal window takes the next step of the script, and every message
// shown is recorded. Installed while the object lives. For tests only.
#pragma once

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/form_base.h"
#include "platform/message_service.h"
#include "tests/support/window_test.h"

namespace testsupport {

class ScriptedMessages : public ostrel::TMessageService {
public:
    // What the program showed.
    struct Shown {
        QString caption;
        QString text;
        ostrel::TMsgIcon icon;
        ostrel::TMsgDlgButtons buttons;
        bool typed;                 // MessageDlg rather than MessageBox
        ostrel::TMsgDlgType type;   // of a MessageDlg
        ostrel::TModalResult defaultButton;
        std::string owner;          // component name of the window it opens over
        bool ownerShown;            // that window is on screen
    };

    ScriptedMessages() { previous_ = ostrel::SetMessageService(this); }
    ~ScriptedMessages() override { ostrel::SetMessageService(previous_); }
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    // The next message is answered with this button.
    ScriptedMessages& Answer(ostrel::TModalResult result) {
        steps_.push_back(Step{Step::kMessage, result, {}, true, {}});
        return *this;
    }
    // The next input query is answered with this text (ok false: cancelled).
    ScriptedMessages& Input(const QString& text, bool ok = true) {
        steps_.push_back(Step{Step::kInput, ostrel::mrNone, text, ok, {}});
        return *this;
    }
    // The next wait of a modal window runs this step, which acts on the window
    // as a user would (checks a choice, clicks a button). When the window still
    // has no result after it, the following step runs.
    ScriptedMessages& OnModal(std::function<void(ostrel::TForm&)> step) {
        steps_.push_back(Step{Step::kModal, ostrel::mrNone, {}, true, std::move(step)});
        return *this;
    }

    const std::vector<Shown>& Messages() const { return shown_; }
    // Texts of the messages shown, in order.
    std::vector<QString> Texts() const {
        std::vector<QString> texts;
        for (const Shown& s : shown_) texts.push_back(s.text);
        return texts;
    }
    // Steps not used, and what came without a step for it (empty when the run
    // followed the script).
    std::vector<std::string> Problems() const {
        std::vector<std::string> problems = problems_;
        for (const Step& step : steps_) {
            problems.push_back(step.kind == Step::kModal ? "modal step not used"
                                                         : "answer not used");
        }
        return problems;
    }

    ostrel::TModalResult Show(const ostrel::TMessageRequest& request) override {
        QWidget* owner = ostrel::MessageOwner();
        shown_.push_back(Shown{request.caption, request.text, request.icon, request.buttons, request.typed,
                               request.type, request.defaultButton,
                               owner ? owner->objectName().toStdString() : std::string(),
                               owner && owner->isVisible()});
        if (steps_.empty() || steps_.front().kind != Step::kMessage) {
            problems_.push_back("unscripted message: " + request.text.toStdString());
            return request.cancelButton;
        }
        ostrel::TModalResult result = steps_.front().result;
        steps_.pop_front();
        return result;
    }

    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
        if (steps_.empty() || steps_.front().kind != Step::kInput) {
            problems_.push_back("unscripted input query: " + (caption + ": " + prompt).toStdString());
            return false;
        }
        Step step = steps_.front();
        steps_.pop_front();
        if (step.ok) value = step.text;
        return step.ok;
    }

    void WaitForModalResult(ostrel::TForm& form) override {
        if (steps_.empty() || steps_.front().kind != Step::kModal) {
            problems_.push_back("unscripted modal window: " + form.objectName().toStdString());
            form.SetModalResult(ostrel::mrCancel);
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step.action(form);
    }

private:
    struct Step {
        enum Kind { kMessage, kInput, kModal } kind;
        ostrel::TModalResult result;               // kMessage
        QString text;                              // kInput
        bool ok;                                   // kInput
        std::function<void(ostrel::TForm&)> action;  // kModal
    };

    ostrel::TMessageService* previous_ = nullptr;  // restored on destruction
    std::deque<Step> steps_;                       // what is left of the script
    std::vector<Shown> shown_;                     // every message shown
    std::vector<std::string> problems_;            // departures from the script
};

}  // namespace testsupport
