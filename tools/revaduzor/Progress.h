// Progress of one transfer on standard error: bytes and rate while local bytes move, elapsed
// time while the reply is awaited; for work on many files, files and bytes done of their
// totals, a percentage and an estimate of the time left. Draws nothing unless enabled (a
// terminal, no --quiet).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace revaduzor_cli {

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    // The time now; a test gives a clock of its own.
    using Now = std::function<Clock::time_point()>;

    Progress(bool enabled, std::string label, Now now = Clock::now, std::FILE* out = stderr);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Bytes(std::uint64_t done);
    void Waiting();
    // Work on many files: done of total each; totalBytes 0 when unknown. Drawn at once the
    // first time, then a few times a second, and while the reply is awaited.
    void Files(std::uint64_t doneFiles, std::uint64_t totalFiles, std::uint64_t doneBytes,
               std::uint64_t totalBytes);
    // Clears the line; later calls draw again.
    void Done();

private:
    bool Due();
    void Draw(const std::string& text);

    const bool enabled_;
    const std::string label_;
    const Now now_;
    std::FILE* const out_;
    const Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
    std::string files_;  // the last line of Files, redrawn while waiting
};

}  // namespace revaduzor_cli
