#include "Progress.h"

#include <cstdio>
#include <utility>

namespace revaduzor_cli {

namespace {

using Clock = std::chrono::steady_clock;

std::string Size(double bytes) {
    const char* const units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

}  // namespace

Progress::Progress(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() { Done(); }

bool Progress::Due() {
    // A few redraws a second are enough to read and cost nothing.
    const Clock::time_point now = Clock::now();
    if (!enabled_ || now - lastDraw_ < std::chrono::milliseconds(200)) {
        return false;
    }
    lastDraw_ = now;
    return true;
}

void Progress::Draw(const std::string& text) {
    std::fprintf(stderr, "\r%s %-40s", label_.c_str(), text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Bytes(std::uint64_t done) {
    if (!Due()) {
        return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    Draw(Size(static_cast<double>(done)) + "  " + Size(rate) + "/s");
}

void Progress::Waiting() {
    if (!Due()) {
        return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "waiting for the reply, %.1f s",
                  std::chrono::duration<double>(Clock::now() - start_).count());
    Draw(text);
}

void Progress::Done() {
    if (drawn_) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size() + 41), "");
        std::fflush(stderr);
        drawn_ = false;
    }
}

}  // namespace revaduzor_cli
