// An X server of the test's own: Xvfb on a display number it picks itself,
// started for one test and ended by its pid, so X input and X windows can be
// tested without a screen.
#pragma once

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

namespace tw {

class Xvfb {
public:
    // screen: "WIDTHxHEIGHTxDEPTH"
    // Display numbers are picked from a high range, away from servers of
    // others on the machine. The server is up when its socket appears; one
    // that exits first (its number was taken) makes the next number tried.
    explicit Xvfb(const char *screen = "1024x768x24") {
        for (int attempt = 0; attempt < 20 && display_.empty(); attempt++) {
            int number = 200 + (int)((getpid() * 7919u + attempt * 104729u) % 5000);
            std::string name = ":" + std::to_string(number);
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (access(socket.c_str(), F_OK) == 0 || access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
                continue;
            pid_ = fork();
            if (pid_ == 0) {
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                       (char *)nullptr);
                _exit(127);
            }
            if (pid_ < 0) return;
            for (int wait = 0; wait < 500; wait++) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                if (access(socket.c_str(), F_OK) == 0) {
                    display_ = name;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (display_.empty() && pid_ > 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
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

    // Starts SDL's video on this display. A server that has just said its
    // number may still refuse the first connections while others start
    // beside it, so the start is tried for a few seconds.
    bool StartVideo() const {
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        for (int i = 0; i < 50; i++) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tw
