// Window tests on an X11 server with a window manager, typed through the
// server itself: the keys a test types there are key events of the server's
// own keyboard (the XTest extension), so that what the program does with the
// window system's events (its native event filters, the focus the window
// manager gives and takes, keys sent back through the server) is what runs.
//
// The suite draws offscreen (test_main.cpp). A test that needs X11 starts with
// OSTREL_ON_X11(): under QT_QPA_PLATFORM=xcb (a display the developer chose)
// it runs there; otherwise the test starts an Xvfb server and openbox on a
// display of their own, runs itself again in a new process of the test program
// there, takes that run's result for its own and ends. Where Xvfb or openbox
// is missing it is skipped, saying so. For tests only.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

extern char** environ;

namespace testsupport {

namespace x11 {

// Starts a program with its arguments and environment; its output thrown
// away when quiet. It ends with the test program (a signal when the test
// program dies), so that a test killed for its time leaves no server behind.
// Descriptors open without close-on-exec (a pipe Xvfb writes its display
// number into) stay open in it.
inline pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, bool quiet) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int devnull = quiet ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (devnull >= 0) ::close(devnull);
    return pid;
}

// A program started in the background, its output thrown away; ended
// (SIGTERM, then waited for) when the object goes.
class TBackground {
public:
    TBackground(std::vector<std::string> args, std::vector<std::string> env)
        : pid_(Spawn(std::move(args), std::move(env), true)) {}
    ~TBackground() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;
    // Still running.
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
};

inline std::vector<std::string> Environment(const std::map<std::string, std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!set.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

// Whether the window manager started runs on display (it names its window
// on the screen's root, _NET_SUPPORTING_WM_CHECK), waiting up to ms for it.
inline bool WindowManagerRuns(const std::string& display, TBackground& manager, int ms) {
    QElapsedTimer waited;
    waited.start();
    do {
        if (xcb_connection_t* c = xcb_connect(display.c_str(), nullptr); c && !xcb_connection_has_error(c)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            const char name[] = "_NET_SUPPORTING_WM_CHECK";
            xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
            bool found = false;
            if (atom && atom->atom != XCB_ATOM_NONE) {
                xcb_get_property_reply_t* value = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                found = value && xcb_get_property_value_length(value) == 4;
                std::free(value);
            }
            std::free(atom);
            xcb_disconnect(c);
            if (found) return true;
        } else if (c) {
            xcb_disconnect(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (manager.Running() && waited.elapsed() < ms);
    return false;
}

// Runs the current test again in a new process of the test program on an
// Xvfb server with openbox of its own, and takes its result.
inline void RunOnOwnDisplay() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe for Xvfb's display number";
        return;
    }
    // Xvfb picks a free display and writes its number when it takes
    // connections.
    TBackground server({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                        "tcp", "-noreset"},
                       Environment({}));
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&ready, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        GTEST_SKIP() << "Xvfb did not start (is it installed? scripts/setup installs it): this test types through "
                        "an X11 server";
    }
    const std::string display = ":" + number;
    TBackground manager({"openbox", "--sm-disable"}, Environment({{"DISPLAY", display}}));
    if (!WindowManagerRuns(display, manager, 20000)) {
        GTEST_SKIP() << "openbox did not start on Xvfb (is it installed? scripts/setup installs it): this test "
                        "needs a window manager";
    }
    const pid_t child = Spawn({"/proc/self/exe", "--gtest_filter=" + name},
                              Environment({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}), false);
    // A run that hangs (a window waiting for a key that went elsewhere) is
    // ended, well within ctest's time for the test.
    constexpr int kChildSeconds = 300;
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (child > 0 && ::waitpid(child, &status, WNOHANG) == 0) {
        if (waited.elapsed() > kChildSeconds * 1000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << name << " did not end within " << kChildSeconds << " s on its own X11 display";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << " failed on its own X11 display (its output is above)";
}

}  // namespace x11

// Whether the test runs on X11 now. When it doesn't, the test ran on a
// display of its own in another process (or was skipped) and ends.
inline bool OnX11Display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if (platform && std::strcmp(platform, "xcb") == 0 && display && *display) return true;
    x11::RunOnOwnDisplay();
    return false;
}

#define OSTREL_ON_X11()                       \
    do {                                      \
        if (!::testsupport::OnX11Display()) { \
            return;                           \
        }                                     \
    } while (false)

// A key to type: a character, or one of the named keys.
struct TTypedKey {
    std::uint32_t sym;  // its X11 keysym
};

// Keys from a text: each character is typed as such, and "{Name}" types the
// named key (Return, Tab, Escape, Up, Down, BackSpace).
inline std::vector<TTypedKey> Keys(const std::string& text) {
    static const std::map<std::string, std::uint32_t> named = {
        {"Return", 0xff0d}, {"Tab", 0xff09}, {"Escape", 0xff1b}, {"Up", 0xff52}, {"Down", 0xff54},
        {"BackSpace", 0xff08}, {"Left", 0xff51}, {"Right", 0xff53},
    };
    std::vector<TTypedKey> keys;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const std::size_t end = text.find('}', i);
            keys.push_back({named.at(text.substr(i + 1, end - i - 1))});
            i = end;
            continue;
        }
        keys.push_back({static_cast<unsigned char>(text[i])});
    }
    return keys;
}

// The keyboard and mouse of the X11 server the test runs on, driven through
// a connection of their own: what they type and click comes to the program as
// a user's input does, from the server.
class TX11Input {
public:
    TX11Input() {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        min_ = setup->min_keycode;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, min_, setup->max_keycode - min_ + 1), nullptr);
        perCode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
        std::free(map);
        shift_ = Code(0xffe1, 0);
    }
    ~TX11Input() {
        Join();
        xcb_disconnect(connection_);
    }
    TX11Input(const TX11Input&) = delete;
    TX11Input& operator=(const TX11Input&) = delete;

    // Types keys from a thread of its own, a press and its release, each
    // key gapMin to gapMax ms after the one before (chosen by seed), while
    // the test runs the program's event loop.
    void Type(std::vector<TTypedKey> keys, int gapMin, int gapMax, unsigned seed = 1) {
        Join();
        done_ = false;
        typist_ = std::thread([this, keys = std::move(keys), gapMin, gapMax, seed] {
            std::mt19937 random(seed);
            for (const TTypedKey& key : keys) {
                Tap(key.sym);
                const int gap = gapMin + static_cast<int>(random() % static_cast<unsigned>(gapMax - gapMin + 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(gap));
            }
            done_ = true;
        });
    }
    // Everything given to Type has been typed.
    bool Typed() const { return done_; }
    void Join() {
        if (typist_.joinable()) typist_.join();
    }

    // Whether the server gives the keys to window now (the window manager
    // has focused it, not only Qt's idea of it).
    bool HasFocus(const QWidget& window) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const bool focused = reply && reply->focus == static_cast<xcb_window_t>(window.winId());
        std::free(reply);
        return focused;
    }

    // Moves the pointer to the global position and clicks the left button.
    void Click(QPoint at) {
        Join();
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(at.x()),
                            static_cast<int16_t>(at.y()), 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_keycode_t Code(std::uint32_t sym, int column) const {
        for (std::size_t i = 0; i < syms_.size(); ++i) {
            if (syms_[i] == sym && static_cast<int>(i % perCode_) == column) {
                return static_cast<xcb_keycode_t>(min_ + i / perCode_);
            }
        }
        return 0;
    }
    void Tap(std::uint32_t sym) {
        xcb_keycode_t code = Code(sym, 0);
        const bool shifted = code == 0;
        if (shifted) code = Code(sym, 1);
        if (code == 0) {
            ADD_FAILURE() << "no key types the keysym " << sym;
            return;
        }
        if (shifted) xcb_test_fake_input(connection_, XCB_KEY_PRESS, shift_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (shifted) xcb_test_fake_input(connection_, XCB_KEY_RELEASE, shift_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_keycode_t min_ = 0;
    std::size_t perCode_ = 1;
    std::vector<xcb_keysym_t> syms_;
    xcb_keycode_t shift_ = 0;
    std::thread typist_;
    std::atomic<bool> done_{true};
};

// Keeps every core of the machine busy while it lives, when on: a loaded
// machine, for the typing tests' long settings.
class TBusyCores {
public:
    explicit TBusyCores(bool on) {
        if (!on) return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            spinners_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~TBusyCores() {
        stop_ = true;
        for (std::thread& spinner : spinners_) spinner.join();
    }
    TBusyCores(const TBusyCores&) = delete;
    TBusyCores& operator=(const TBusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// Runs the program's event loop until done() holds or ms have passed;
// whether done() held.
inline bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace testsupport
