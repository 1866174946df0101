// A message service that takes the focus as a real message box does: while a
// message shows, the focused control gets a focus-out for another window and
// afterwards a focus-in as its window is active again. It records every
// message, answers each with its cancel button, and cancels every modal
// window. Installed while the object lives. For tests only.
#pragma once

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/form_base.h"
#include "platform/message_service.h"

namespace testsupport {

class FocusTakingMessages : public ostrel::TMessageService {
public:
    FocusTakingMessages() { previous_ = ostrel::SetMessageService(this); }
    ~FocusTakingMessages() override { ostrel::SetMessageService(previous_); }
    FocusTakingMessages(const FocusTakingMessages&) = delete;
    FocusTakingMessages& operator=(const FocusTakingMessages&) = delete;

    // Texts of the messages shown, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const QString& text : texts_) texts.push_back(text.toStdString());
        return texts;
    }
    void Clear() { texts_.clear(); }
    // A message that shows more often than this is taken for one without end.
    static constexpr std::size_t kMost = 20;

    ostrel::TModalResult Show(const ostrel::TMessageRequest& request) override {
        texts_.push_back(request.text);
        if (texts_.size() > kMost) return request.cancelButton;
        QPointer<QWidget> focused = QApplication::focusWidget();
        if (focused) {
            QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(focused, &away);
        }
        if (focused && QApplication::focusWidget() == focused) {
            QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(focused, &back);
        }
        return request.cancelButton;
    }
    bool InputQuery(const QString&, const QString&, QString&) override { return false; }
    void WaitForModalResult(ostrel::TForm& form) override { form.SetModalResult(ostrel::mrCancel); }

private:
    ostrel::TMessageService* previous_ = nullptr;  // restored on destruction
    std::vector<QString> texts_;                   // every message shown
};

}  // namespace testsupport
