// The program's main window.
#pragma once

#include <QMainWindow>

namespace ostrel {

class TfrmOstrel : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmOstrel(QWidget* parent = nullptr);
};

}  // namespace ostrel
