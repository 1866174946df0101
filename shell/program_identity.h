// The program's identity as the splash, About and Welcome windows show it: the
// icon, "Corvane Software", the product name and "Version 2024.0", and the line
// at the foot of the splash and About panels.
#pragma once

#include <QString>

class QWidget;

namespace ostrel {

inline constexpr const char* kCompanyName = "Corvane Software";
inline constexpr const char* kFootLine = "Bookkeeping for small businesses";

// Adds ProgramIcon, lblCompanyName, lblProductName and lblVersion to the panel
// at their designed places (times the screen scale).
void AddProgramIdentity(QWidget* panel, const QString& productName);
// Adds the foot line, centred across the panel at the designed top 136.
void AddFootLine(QWidget* panel);

}  // namespace ostrel
