// What was typed into a box that searches as it is typed (a picker's find
// box, the company box, a lookup list) and matched nothing.
//
// Such a search drops, with a beep, a character that no entry continues: the
// box goes on showing the entry the text before it found. Enter, at typing
// speed, comes before the eye and would take that entry, which is not what
// was typed. The box keeps the text typed from the dropped character on
// (the text before it and every key typed after it, found or not) until the
// user edits the box, starts the text anew or chooses an entry another way;
// meanwhile whatever takes the entry the box shows refuses, naming that text.
// Once refused, the next key typed starts a text anew.
#pragma once

#include <QString>

namespace ostrel {

class TUnmatchedText {
public:
    // A key typed into the box and searched: Kept, the text the key goes on
    // from (the box's text before it, less a selection it replaced); Found,
    // whether the search found an entry; After, the text the next key goes on
    // from if it follows this one.
    void Typed(const QString& Kept, const QString& Key, bool Found, const QString& After) {
        if (!text_.isEmpty() && !refused_ && Kept == after_) {
            text_ += Key;  // typed on after a character that matched nothing
        } else {
            text_ = Found ? QString() : Kept + Key;
        }
        after_ = After;
        refused_ = false;
    }
    // The text was refused, its words shown: it holds until the next key,
    // which starts a text anew.
    void Refused() { refused_ = true; }
    // The box was edited, emptied or left for a choice made another way.
    void Clear() {
        text_.clear();
        after_.clear();
        refused_ = false;
    }
    // The text typed that matched nothing; empty when the box shows all that
    // was typed.
    const QString& Text() const { return text_; }
    bool Holds() const { return !text_.isEmpty(); }

private:
    QString text_;
    QString after_;
    bool refused_ = false;
};

}  // namespace ostrel
