// Progress of one transfer on standard error: bytes and rate while local bytes move, elapsed
// time while the reply is awaited; for work on many files, files and bytes done of their
// totals, a percentage and an estimate of the time left. Draws nothing unless enabled (a
// terminal, no --quiet).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace revaduzor_cli {

class Progress {
public:
    Progress(bool enabled, std::string label);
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
    const std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawn_ = false;
    std::string files_;  // the last line of Files, redrawn while waiting
};

}  // namespace revaduzor_cli
