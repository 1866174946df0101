// A box that shows a text chosen elsewhere (an account's name, picked from a
// list): a text too long for the box shows its start, elided at its end
// ("Accum Depreciation Comp…"), and the box's tooltip shows the whole text.
// The elision follows the box's width and font while the box shows what it
// was given.
#pragma once

#include <QLineEdit>

namespace ostrel {

class TElidedEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TElidedEdit(QWidget* parent = nullptr);

    // Shows text, elided to the box's width when it doesn't fit.
    void SetWholeText(const QString& text);
    const QString& WholeText() const { return whole_; }

    // The width in pixels the box draws its text in.
    int TextWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowElided();
    QString whole_;  // the text whole, as last set
    QString shown_;  // what the box was given to show
};

}  // namespace ostrel
