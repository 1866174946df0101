/*
 * Shows the main window in a live event loop and checks its title; two zero-delay timers, set
 * before exec starts, close it and end the loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "shell/ostrel_form.h"

TEST(ProgramStart, MainWindowShowsAndQuits) {
    int argc = 1;
    char name[] = "OstrelGL";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ostrel::TfrmOstrel window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "Ostrel General Ledger");
    QTimer::singleShot(0, &window, [&] { window.close(); });
    QTimer::singleShot(0, &app, &QApplication::quit);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}
