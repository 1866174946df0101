#include "platform/box_leaving.h"

#include <QFocusEvent>

namespace ostrel {

namespace {

int checksRunning = 0;  // live TBoxLeavingCheck scopes (the UI thread's)

}  // namespace

bool IsFocusPause(const QFocusEvent& event) {
    const Qt::FocusReason reason = event.reason();
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}

bool IsBoxLeaving(const QFocusEvent& event) { return !IsFocusPause(event) && checksRunning == 0; }

bool IsBoxEntering(const QFocusEvent& event) { return !IsFocusPause(event) && checksRunning == 0; }

bool BoxLeavingChecked() { return checksRunning > 0; }

TBoxLeavingCheck::TBoxLeavingCheck() { ++checksRunning; }

TBoxLeavingCheck::~TBoxLeavingCheck() { --checksRunning; }

}  // namespace ostrel
