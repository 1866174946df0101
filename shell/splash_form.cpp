/*
 * Builds the small fixed-size start-up window: a raised outer frame, a sunken inner one, and the
 * program's name and foot line inside that.
 */
#include "shell/splash_form.h"

#include <QFrame>

#include "platform/application.h"
#include "shell/program_identity.h"

namespace ostrel {

// A QPointer turns null by itself once the window is deleted.
QPointer<TfrmSplash> frmSplash;

TfrmSplash::TfrmSplash() : TForm(QStringLiteral("frmSplash")) {
    SetBorderStyle(TBorderStyle::None);
    SetPosition(TFormPosition::ScreenCenter);
    const int width = Scaled(298), height = Scaled(178);
    SetFixedClientSize(width, height);

    auto* outer = new QFrame(Client());
    outer->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer->setLineWidth(3);
    outer->setGeometry(0, 0, width, height);
    auto* inner = new QFrame(outer);
    inner->setObjectName(QStringLiteral("panelInner"));
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The margin is taken from both sides: unscaled, 298 by 178 leaves 282 by 162.
    inner->setGeometry(Scaled(8), Scaled(8), width - 2 * Scaled(8), height - 2 * Scaled(8));
    AddProgramIdentity(inner, QStringLiteral("Ostrel General Ledger"));
    AddFootLine(inner);
}

}  // namespace ostrel
