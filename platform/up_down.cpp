/*
 * Steps whole numbers two ways: a pair of arrows serving a separate line edit, and a spin box that
 * refuses text that is no value. An arrow click goes to OnClick when set, otherwise to StepWhole,
 * which rewrites the box's text. In the spin box, stepping, Enter and loss of focus all test the
 * typed text first.
 */
#include "platform/up_down.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "platform/box_leaving.h"
#include "platform/form_base.h"
#include "storage/lib/database_error.h"

namespace ostrel {

TUpDown::TUpDown(QWidget* parent, QLineEdit* box, std::string label, int minimum, int maximum)
    : QWidget(parent), Min(minimum), Max(maximum), box_(box), label_(std::move(label)) {
    auto arrow = [this](Qt::ArrowType type, const char* name, int step) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setArrowType(type);
        // Without focus on the arrows, a click leaves the focus in the box, so it does not count
        // as leaving it.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, step] { Click(step); });
        return b;
    };
    const int h = TForm::Scaled(11);
    arrow(Qt::UpArrow, "up", 1)->setGeometry(0, 0, TForm::Scaled(16), h);
    arrow(Qt::DownArrow, "down", -1)->setGeometry(0, h, TForm::Scaled(16), h);
}

void TUpDown::Click(int step) {
    ActOnShownValue(*box_, [&] {
        if (OnClick) OnClick(step);
        else StepWhole(step);
    });
}

// The sum is taken in 64 bits, so stepping from the largest int cannot overflow before the clamp.
// With Min 1 and Max 10, a shown 50 stepped down becomes 49, then 10.
void TUpDown::StepWhole(int step) {
    bool number = false;
    const int shown = box_->text().trimmed().toInt(&number);
    if (!number) RefuseBoxText(*box_, "integer value", label_);
    // A number outside the range steps to its nearer end.
    const long long next = std::clamp<long long>(static_cast<long long>(shown) + step, Min, Max);
    box_->setText(QString::number(next));
    box_->setFocus();
    box_->selectAll();
}

// ---- TSpinEdit ----------------------------------------------------------------------

TSpinEdit::TSpinEdit(QWidget* parent, std::string label) : QSpinBox(parent), label_(std::move(label)) {}

// Intermediate text counts as no value: with a range of 10 to 99, "5" fails, as does an empty box.
bool TSpinEdit::ShowsValue() const {
    QString text = cleanText();
    int position = 0;
    return validate(text, position) == QValidator::Acceptable;
}

bool TSpinEdit::TakeText() {
    return CheckBoxLeaving([&] {
        if (ShowsValue()) return;
        KeepRefusedBox(*this);
        throw vovida::EConvertError(label_ + " must be between " + std::to_string(minimum()) + " and " +
                                    std::to_string(maximum()));
    });
}

void TSpinEdit::stepBy(int steps) {
    // Qt steps from the text typed once it is a value.
    if (TakeText()) QSpinBox::stepBy(steps);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    // A refused Enter stops here, so QSpinBox never sees the key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !TakeText()) return;
    QSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    if (ShowsValue()) {
        QSpinBox::focusOutEvent(event);
        return;
    }
    // Qt would put the last value back into a box left with a text that is
    // none: the text stays, and a leaving the user makes is refused.
    QWidget::focusOutEvent(event);
    if (IsBoxLeaving(*event) && isVisible() && !LeftToThrowAway(*this)) TakeText();
}

}  // namespace ostrel
