#include "platform/mask_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <vector>

#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

// A Qt input mask laid out by the positions of the text it shows.
struct TMaskLayout {
    std::vector<int> MaskIndex;  // per position: the index of its mask character
    struct TPart {
        int Start, End;  // positions [Start, End) of one run of input places
    };
    std::vector<TPart> Parts;
    QChar Blank = QLatin1Char(' ');
};

TMaskLayout LayoutOf(const QString& mask) {
    TMaskLayout layout;
    static const QString kInput = QStringLiteral("AaNnXx90Dd#HhBb");
    bool inPart = false;
    int i = 0;
    for (; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char(';')) break;
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('!')) continue;
        const int position = static_cast<int>(layout.MaskIndex.size());
        bool input = false;
        if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
            ++i;
        } else {
            input = kInput.contains(c);
        }
        layout.MaskIndex.push_back(i);
        if (input && !inPart) layout.Parts.push_back({position, position + 1});
        if (input && inPart) layout.Parts.back().End = position + 1;
        inPart = input;
    }
    if (i + 1 < mask.size()) layout.Blank = mask.at(i + 1);
    return layout;
}

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The index in the date's order (day, month, year as the short date format
// has them) of the year; -1 when the format names no year.
int YearPartOfDates() {
    int index = 0;
    QString seen;
    for (char c : vovida::FormatSettings().ShortDateFormat) {
        const QChar part = QChar(QLatin1Char(c)).toLower();
        if (part != QLatin1Char('d') && part != QLatin1Char('m') && part != QLatin1Char('y')) continue;
        if (seen.contains(part)) continue;
        if (part == QLatin1Char('y')) return index;
        seen += part;
        ++index;
    }
    return -1;
}

bool IsSeparatorKey(QChar c, const QString& mask) {
    if (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(' ') ||
        c == QLatin1Char(',')) {
        return true;
    }
    // A literal of the mask (the regional date separator).
    const TMaskLayout layout = LayoutOf(mask);
    for (std::size_t p = 0; p + 1 < layout.Parts.size(); ++p) {
        for (int at = layout.Parts[p].End; at < layout.Parts[p + 1].Start; ++at) {
            if (mask.at(layout.MaskIndex[static_cast<std::size_t>(at)]) == c) return true;
        }
    }
    return false;
}

// The widest a part grows by digits typed into it: wide enough for a text
// that is no date (a five-digit year) to show and be refused.
constexpr int kWidestPart = 5;

}  // namespace

TMaskEdit::TMaskEdit(QWidget* Parent) : QLineEdit(Parent) {}

bool TMaskEdit::TypingDigits() const {
    if (!lastKeyDigit_ || inputMask().isEmpty() || hasSelectedText()) return false;
    const TMaskLayout layout = LayoutOf(inputMask());
    const QString shown = displayText();
    for (const auto& part : layout.Parts) {
        if (shown.mid(part.Start, part.End - part.Start).contains(layout.Blank)) return true;
    }
    return false;
}

bool TMaskEdit::WidenedFrom(const QString& Base) const {
    return !narrowMask_.isEmpty() && narrowMask_ == Base && inputMask() != Base;
}

void TMaskEdit::WidenPart(int Index, int Extra) {
    const QString mask = inputMask();
    const TMaskLayout layout = LayoutOf(mask);
    const int end = layout.Parts[static_cast<std::size_t>(Index)].End;
    const QString shown = displayText();
    QString wider = mask;
    wider.insert(layout.MaskIndex[static_cast<std::size_t>(end - 1)] + 1, QString(Extra, QLatin1Char('0')));
    // The mask before the first widening: the one the box's owner set.
    if (narrowMask_.isEmpty() || mask.size() <= narrowMask_.size()) narrowMask_ = mask;
    setInputMask(wider);
    setText(shown.left(end) + QString(Extra, layout.Blank) + shown.mid(end));
    setCursorPosition(end);
}

bool TMaskEdit::TypeMasked(QKeyEvent* Event) {
    if (Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString typed = Event->text();
    if (typed.size() != 1) return false;
    const QChar c = typed.at(0);
    const QString mask = inputMask();
    const TMaskLayout layout = LayoutOf(mask);
    if (layout.Parts.empty()) return false;
    const auto& parts = layout.Parts;
    if (IsDigit(c)) {
        if (hasSelectedText()) return false;
        const int at = cursorPosition();
        const QString shown = displayText();
        auto full = [&](const TMaskLayout::TPart& part) {
            return !shown.mid(part.Start, part.End - part.Start).contains(layout.Blank);
        };
        // A digit past a full last part: the part takes it.
        const auto& last = parts.back();
        if (at >= last.End && full(last) && last.End - last.Start < kWidestPart) {
            WidenPart(static_cast<int>(parts.size()) - 1, 1);
            insert(QString(c));
            return true;
        }
        return false;
    }
    if (!IsSeparatorKey(c, mask)) return false;
    // The selection goes first, as a typed character takes it.
    if (hasSelectedText()) del();
    const int at = cursorPosition();
    const TMaskLayout::TPart* part = nullptr;
    for (const auto& p : parts) {
        if (p.Start <= at && at <= p.End) part = &p;
    }
    if (part == nullptr && at >= parts.back().End) part = &parts.back();
    if (part == nullptr) return true;
    const QString shown = displayText();
    QString digits;
    for (int i = part->Start; i < at && i < part->End; ++i) {
        if (IsDigit(shown.at(i))) digits += shown.at(i);
    }
    // At the start of a part: the cursor is there already.
    if (digits.isEmpty()) return true;
    const int width = part->End - part->Start;
    // A year keeps the number of digits typed: "31" is no year 0031, and a
    // year of one or two digits typed first reads day first too.
    const int yearPart = parts.size() == 3 ? YearPartOfDates() : -1;
    const bool year = yearPart >= 0 && part == &parts[static_cast<std::size_t>(yearPart)];
    setSelection(part->Start, width);
    insert(digits.rightJustified(width, year ? layout.Blank : QLatin1Char('0')));
    return true;
}

void TMaskEdit::keyPressEvent(QKeyEvent* Event) {
    clickEntering_ = false;
    const bool digit = Event->text().size() == 1 && IsDigit(Event->text().at(0)) &&
                       !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!inputMask().isEmpty() && !isReadOnly() && TypeMasked(Event)) {
        lastKeyDigit_ = digit;
        return;
    }
    const QString before = displayText();
    const int at = cursorPosition();
    QLineEdit::keyPressEvent(Event);
    lastKeyDigit_ = digit && (displayText() != before || cursorPosition() != at);
}

void TMaskEdit::focusInEvent(QFocusEvent* Event) {
    QLineEdit::focusInEvent(Event);
    clickEntering_ = false;
    if (inputMask().isEmpty()) {
        // The program's focus (a refusal giving the box back, a window's
        // first box) selects the text, as Tab does.
        if (Event->reason() == Qt::OtherFocusReason) selectAll();
        return;
    }
    switch (Event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            lastKeyDigit_ = false;
            selectAll();
            break;
        case Qt::MouseFocusReason:
            // The press that entered the box selects the text once it lands.
            lastKeyDigit_ = false;
            clickEntering_ = true;
            selectAll();
            break;
        default:
            // The focus back after a message, a menu or another window: the
            // box is as it was left.
            break;
    }
}

void TMaskEdit::mousePressEvent(QMouseEvent* Event) {
    lastKeyDigit_ = false;
    holdSelection_ = clickEntering_ && !inputMask().isEmpty();
    clickEntering_ = false;
    QLineEdit::mousePressEvent(Event);
    if (holdSelection_) selectAll();
}

void TMaskEdit::mouseMoveEvent(QMouseEvent* Event) {
    // The button that entered the box, held: the selection stays whole.
    if (holdSelection_) return;
    QLineEdit::mouseMoveEvent(Event);
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent* Event) {
    QLineEdit::mouseReleaseEvent(Event);
    holdSelection_ = false;
}

bool MinusTypesSeparator(const QWidget* Box) {
    const auto* edit = dynamic_cast<const TMaskEdit*>(Box);
    return edit != nullptr && edit->TypingDigits();
}

}  // namespace ostrel
