// The daemon as a child process: posix_spawn with a pipe as its standard input.
#include "DaemonProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// Runs the daemon as a direct child and keeps its pid together with the write end of the pipe that
// feeds its standard input. Spawn creates that record, Running collects the exit without blocking,
// and Stop closes the pipe, escalates through signals and frees the record. Kill and the
// destructor both end in Stop, so a null child_ means there is nothing left to stop. The memory
// and thread figures are read from /proc while the record exists.
extern char** environ;

namespace daemontest {

struct DaemonProcess::Child {
    pid_t pid = -1;
    int input = -1;  // the write end of the daemon's standard input
    // Set once waitpid has collected the exit. A second wait on the same pid would fail, so
    // Running and Kill look here before they wait.
    bool reaped = false;
};

std::string NativePath(const std::string& unixPath) { return unixPath; }

bool DaemonProcess::ControlsProcess() { return true; }

long DaemonProcess::PeakResidentKiB() const {
    if (child_ == nullptr) {
        return -1;
    }
    std::ifstream status("/proc/" + std::to_string(child_->pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
            // For a line such as "VmHWM:   5120 kB", stol skips the blanks, stops at the unit and
            // returns 5120.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

long DaemonProcess::ThreadCount() const {
    if (child_ == nullptr) {
        return -1;
    }
    std::error_code error;
    long threads = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(child_->pid) + "/task",
                                                error), end;
         !error && it != end; it.increment(error)) {
        ++threads;
    }
    // An error part way through gives -1 rather than a count that is too low.
    return error ? -1 : threads;
}

bool DaemonProcess::Spawn(const std::string& program, const std::vector<std::string>& arguments,
                          std::string& error) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    // The child must not keep the write end: while it held one itself, its standard input would
    // never end.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // A test that dies closes the pipe, and the daemon goes with it.
    char stopOnEof[] = "--stop-on-stdin-eof";
    argv.push_back(stopOnEof);
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (failed != 0) {
        ::close(pipeEnds[1]);
        error = "can't start " + program;
        return false;
    }
    child_ = new Child{pid, pipeEnds[1], false};
    return true;
}

bool DaemonProcess::Running() const {
    if (child_ == nullptr || child_->reaped) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has exited.
    if (::waitpid(child_->pid, &status, WNOHANG) == child_->pid) {
        child_->reaped = true;
        return false;
    }
    return true;
}

void DaemonProcess::Stop() {
    if (child_ == nullptr) {
        return;
    }
    // Closing the pipe comes first, since its end is itself a request to stop; SIGTERM follows at
    // once if the daemon is still there.
    if (child_->input >= 0) {
        ::close(child_->input);
        child_->input = -1;
    }
    if (Running()) {
        ::kill(child_->pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Running() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // SIGKILL can't be caught or ignored, so the wait after it needs no time limit.
        if (Running()) {
            ::kill(child_->pid, SIGKILL);
            ::waitpid(child_->pid, nullptr, 0);
        }
    }
    delete child_;
    child_ = nullptr;
    ::unlink(runFile_.c_str());
}

bool DaemonProcess::Kill() {
    if (child_ == nullptr) {
        return false;
    }
    ::kill(child_->pid, SIGKILL);
    if (!child_->reaped) {
        ::waitpid(child_->pid, nullptr, 0);
        child_->reaped = true;
    }
    // The child is reaped by now, so Stop sends no signal and only closes the pipe, frees the
    // record and removes the run file.
    Stop();
    return true;
}

DaemonProcess::~DaemonProcess() { Stop(); }

}  // namespace daemontest
