// Texts longer than the place that shows them, in every window: a name, a
// description or a folder that the program puts into a box, a list or a grid
// shows its start, and its whole text is the tooltip.
//  - A box (QLineEdit) into which the program puts a text shows it from its
//    start: setText leaves the cursor after the last character, and the box
//    would scroll to show the text's end. The cursor goes to the start when
//    the program sets the text while the box lacks the focus, and when the
//    focus leaves a box whose text the user has not changed, but for a moment
//    (a context menu, a message), when the box keeps its selection.
//  - A box reached by the keyboard (Tab, Shift+Tab, its label's shortcut)
//    holds its whole text selected, as QLineEdit selects it, from its start
//    when the text doesn't fit (SelectWholeText). Any selection the program
//    makes up to the end of a text that doesn't fit (selectAll, a name
//    completed after the letters typed) runs from the end back, so that the
//    box shows the text's start; the user's own selecting stays as made.
//  - A box that gets the focus back after a message, a menu or another
//    window keeps its cursor and selection.
//  - A read-only box (and a TElidedEdit) without the focus draws a text too
//    long for it elided at its end ("Accumulated Depreciation on Nor…").
//  - A box whose text doesn't fit, and a cell or row of a list or grid whose
//    text is cut, show the whole text as their tooltip, unless they have a
//    tooltip of their own. A password box never does.
// This holds for the controls of the program's windows (TForm) and the
// pop-ups they open; InstallLongTexts puts it in place for the whole
// application, and the form base does so with its first window.
#pragma once

#include <QString>
#include <string>

class QFontMetrics;
class QLineEdit;

namespace ostrel {

// Installs the handling above on the application (once; later calls do
// nothing).
void InstallLongTexts();

// Selects the box's whole text, to be typed over, from its end back to its
// start: the cursor stands at the start, so that a text too long for the box
// shows its start (selectAll leaves the cursor, and the view, at its end).
void SelectWholeText(QLineEdit& box);

// The width in pixels in which a box lays out its text.
int BoxTextWidth(const QLineEdit& box);
// Whether the box's whole text fits that width.
bool BoxTextFits(const QLineEdit& box);
// Whether the box draws its text elided at its end: read-only (or a
// TElidedEdit), without the focus, and too narrow for the text.
bool BoxDrawsElided(const QLineEdit& box);
// The text as the box draws it: elided at its end when BoxDrawsElided, else
// the box's text.
QString ShownBoxText(const QLineEdit& box);

// The widest of the dates of a year written in format (FormatDateTime's
// specifiers, "dd mmm yyyy") under the regional formats, as metrics measure
// them: every month's name with every day's digits ("Nov 30, 2026", "31
// janv. 2026"). What a column of such dates holds whole.
QString WidestDateText(const QFontMetrics& metrics, const std::string& format);

}  // namespace ostrel
