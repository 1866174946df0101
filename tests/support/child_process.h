// Runs test code in a forked child process, for tests of what two processes see
// of each other (locks, share modes, files). For tests only.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>

// Ends a child's body with Code when Condition does not hold, so the parent learns
// from the exit code which check failed first.
#define CHILD_CHECK(Condition, Code)     \
    do {                                 \
        if (!(Condition)) return (Code); \
    } while (0)

namespace testsupport {

// A one-way signal between two processes over a pipe: one side calls Post, the
// other Wait, which returns when the post arrives (or the other side exits).
class Channel {
public:
    Channel() {
        if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Channel() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    // The ends of a channel made by another process and inherited through a
    // new start of the program (see ReadFd, WriteFd).
    Channel(int readFd, int writeFd) : fds_{readFd, writeFd} {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void Post(char value = 1) { (void)!::write(fds_[1], &value, 1); }
    // The posted byte, or -1 when nothing came within the time-out.
    int Wait(int timeoutMs = 20000) {
        pollfd p{fds_[0], POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return -1;
        char c;
        return ::read(fds_[0], &c, 1) == 1 ? c : -1;
    }

    // The descriptors, for handing the channel to a program started anew.
    int ReadFd() const { return fds_[0]; }
    int WriteFd() const { return fds_[1]; }

private:
    int fds_[2];  // read end, write end
};

// A child process running body(); its exit code is body's result.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<int()>& body) {
        pid_ = ::fork();
        if (pid_ == 0) {
            int rc = 99;
            try {
                rc = body();
            } catch (...) {
                rc = 98;
            }
            ::_exit(rc);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            Join();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child; its exit code, or 128 + signal when it was killed.
    int Join() {
        if (waited_) return status_;
        int st = 0;
        ::waitpid(pid_, &st, 0);
        waited_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;      // the child's process id
    bool waited_ = false;  // Join has reaped it
    int status_ = 0;       // exit code once reaped
};

// Runs Body in a child process and answers its exit code: Body's result, 90 when it
// raised (its text written to the error output), 128 + signal when it was killed.
inline int RunInChild(const std::function<int()>& Body) {
    ChildProcess child([&] {
        try {
            return Body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 90;
        }
    });
    return child.Join();
}

}  // namespace testsupport
