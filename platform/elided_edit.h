// A box that shows a text chosen elsewhere (an account's name, picked from a
// list) rather than typed into it: without the focus it draws a text too long
// for it from its start, elided at its end ("Accumulated Depreciation on
// Nor…"), as read-only boxes do, and its tooltip holds the whole text
// (long_texts.h). text() is the whole text.
#pragma once

#include <QLineEdit>

namespace ostrel {

class TElidedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TElidedEdit(QWidget* parent = nullptr);
};

}  // namespace ostrel
