// The program's pictures, drawn in code: the program icon, the toolbar button
// images and the calendar's month arrows.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace ostrel {

enum class TProgramImage { Accounts, JVs, Budget, Totals, History, Charts, Reports, PrevMonth, NextMonth };

// The program icon at the given size in pixels.
QPixmap ProgramIconPixmap(int size);
// The program icon in the usual sizes.
QIcon ProgramIcon();
// A button image; Qt draws its disabled form.
QIcon ProgramImage(TProgramImage image);

}  // namespace ostrel
