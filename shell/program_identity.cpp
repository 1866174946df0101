/*
 * Puts the labels that identify the program onto a panel handed in by the caller, which owns them
 * as their Qt parent. Positions and font sizes are design numbers; AddLabel scales its own
 * arguments, so its callers pass them unscaled.
 */
#include "shell/program_identity.h"

#include <QLabel>

#include "platform/form_base.h"
#include "shell/program_images.h"
#include "shell/shell_folders.h"

namespace ostrel {

namespace {

QLabel* AddLabel(QWidget* panel, const char* name, const QString& text, int left, int top,
                 int pixelSize) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(QLatin1String(name));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(TForm::Scaled(pixelSize));
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->move(TForm::Scaled(left), TForm::Scaled(top));
    // Sizes the label to its text in the font set above, so it must come after setFont.
    label->adjustSize();
    return label;
}

}  // namespace

void AddProgramIdentity(QWidget* panel, const QString& productName) {
    auto* icon = new QLabel(panel);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(ProgramIconPixmap(TForm::Scaled(32)));
    icon->setGeometry(TForm::Scaled(12), TForm::Scaled(16), TForm::Scaled(32), TForm::Scaled(32));
    AddLabel(panel, "lblCompanyName", QLatin1String(kCompanyName), 56, 12, 13);
    AddLabel(panel, "lblProductName", productName, 56, 28, 19);
    AddLabel(panel, "lblVersion", QStringLiteral("Version ") + QLatin1String(kDataVersion), 56, 50, 11);
}

void AddFootLine(QWidget* panel) {
    auto* label = new QLabel(QLatin1String(kFootLine), panel);
    label->setObjectName(QStringLiteral("lblFootLine"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Takes the panel's width as it is now: size the panel first, as a later resize doesn't
    // recentre the line.
    label->setGeometry(0, TForm::Scaled(136), panel->width(), label->sizeHint().height());
}

}  // namespace ostrel
