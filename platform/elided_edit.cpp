/*
 * Constructs the box as a QLineEdit under the given parent.
 */
#include "platform/elided_edit.h"

namespace ostrel {

TElidedEdit::TElidedEdit(QWidget* parent) : QLineEdit(parent) {}

}  // namespace ostrel
