// TfrmSplash: the borderless window shown while the program starts; the main
// window's first showing hides and frees it.
#pragma once

#include <QPointer>

#include "platform/form_base.h"

namespace ostrel {

class TfrmSplash : public TForm {
    Q_OBJECT
public:
    TfrmSplash();
};

extern QPointer<TfrmSplash> frmSplash;

}  // namespace ostrel
