// Progress of one transfer on standard error: bytes and rate while local bytes move, elapsed
// time while the reply is awaited. Draws nothing unless enabled (a terminal, no --quiet).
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
};

}  // namespace revaduzor_cli
