// The program's entry point.
#include <QApplication>

#include "shell/ostrel_form.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ostrel General Ledger");
    // Declared after app, so it is destroyed first, while the application object still exists.
    ostrel::TfrmOstrel window;
    window.show();
    return QApplication::exec();
}
