// Answers the file dialog a command is about to show: the answer runs once the
// dialog is the active modal window (it is polled for, since the command's own
// exec starts it). For tests only.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

// Call before the command that shows the dialog; Answer accepts or rejects it.
inline void AnswerFileDialog(std::function<void(QFileDialog&)> Answer) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, Answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, *poll);
            return;
        }
        Answer(*dialog);
        *poll = nullptr;  // breaks the cycle of the shared function and its copies
    };
    QTimer::singleShot(0, *poll);
}

}  // namespace testsupport
