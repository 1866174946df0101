// A label for a text of any length in a fixed place (a folder path, a name):
// a text too long for the label is drawn elided in the middle ("/home/ann/...
// /Acme Ltd"), so its start and its end stay readable, and the label's tooltip
// shows the whole text. The elision follows the label's width and its text
// however either is changed (setText, resize, a layout).
#pragma once

#include <QLabel>

namespace ostrel {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // The text as drawn at the label's present width: the whole text when it
    // fits, else the text elided in the middle.
    QString ShownText() const;

    // Any width down to a few characters: the label elides rather than
    // asking its layout for the whole text's width.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel
