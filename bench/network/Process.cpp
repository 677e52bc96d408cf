/*
 * Starts child programs with posix_spawnp, collects their results, and finds or probes loopback
 * ports. Run blocks until its child ends and takes the standard output through a pipe, while
 * Background only launches the child and ends it in the destructor. Both collect the child's exit
 * through ExitCodeOf. A caller that needs a server takes a port from FreePort, starts the server
 * on it and then polls with WaitForListener before sending requests.
 */
#include "Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace netbench {

namespace {

// The pointers borrow the strings' storage, so argv must stay alive and unchanged until the spawn
// has returned.
std::vector<char*> Arguments(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    // The spawned program's argument list has no count and ends at a null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for the child; its exit code, and its peak resident memory when peakKiB is given.
int ExitCodeOf(pid_t pid, long* peakKiB = nullptr) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    if (peakKiB) {
        *peakKiB = usage.ru_maxrss;  // Linux reports KiB
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_in Loopback(unsigned port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

Finished Run(const std::vector<std::string>& argv) {
    Finished finished;
    int ends[2];
    if (pipe(ends) != 0) {
        return finished;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    pid_t pid = -1;
    std::vector<char*> arguments = Arguments(argv);
    const int failed =
        posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the write end; with this one still open, the read below would
    // never see the end of the output.
    close(ends[1]);
    if (failed == 0) {
        char piece[4096];
        ssize_t n;
        // Drained before the wait: a child with more output than the pipe holds would block in its
        // write and never exit.
        while ((n = read(ends[0], piece, sizeof piece)) > 0) {
            finished.output.append(piece, static_cast<std::size_t>(n));
        }
        finished.exitCode = ExitCodeOf(pid, &finished.peakKiB);
    }
    close(ends[0]);
    return finished;
}

Background::Background(const std::vector<std::string>& argv) {
    std::vector<char*> arguments = Arguments(argv);
    if (posix_spawnp(&pid_, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
        pid_ = -1;
    }
}

Background::~Background() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        ExitCodeOf(pid_);
    }
}

bool WaitForListener(unsigned port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port);
        const bool listening =
            connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (listening) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

unsigned FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port at bind, and getsockname then reads the choice
    // back.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

}  // namespace netbench
