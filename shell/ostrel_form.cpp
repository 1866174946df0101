#include "ostrel_form.h"

namespace ostrel {

TfrmOstrel::TfrmOstrel(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmOstrel");
    setWindowTitle("Ostrel General Ledger");
}

}  // namespace ostrel
