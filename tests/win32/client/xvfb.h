// An X server of the test's own: Xvfb on a display number it picks itself,
// started for one test and ended by its pid, so X input and X windows can be
// tested without a screen.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tw {

class Xvfb {
public:
    // screen: "WIDTHxHEIGHTxDEPTH"
    explicit Xvfb(const char *screen = "1024x768x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = pid_ > 0 ? read(fds[0], buf, sizeof(buf) - 1) : -1;
        close(fds[0]);
        if (n > 0) display_ = ":" + std::string(buf, buf + strcspn(buf, "\n"));
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return !display_.empty(); }
    const std::string &display() const { return display_; }
    // Runs an X client (xdotool ...) on this display; its exit status.
    int Run(const std::string &command) const {
        return system(("DISPLAY=" + display_ + " " + command).c_str());
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tw
