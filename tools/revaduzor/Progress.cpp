/*
 * Shows progress as a single line redrawn in place, with rate and time left worked out from the
 * time since construction. Due limits how often the line is redrawn, and Draw writes it. Files
 * also stores its text, which Waiting then shows in place of its own. Done wipes the line, also on
 * destruction, so that other output starts on a clean one.
 */
#include "Progress.h"

#include <cstdio>
#include <utility>

namespace revaduzor_cli {

namespace {

// Stops at GiB: 1536 gives 1.5 KiB, while 2 TiB stays 2048.0 GiB.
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

// start_ calls the member now_, the parameter having been moved from; this relies on now_ being
// declared before start_.
Progress::Progress(bool enabled, std::string label, Now now, std::FILE* out)
    : enabled_(enabled),
      label_(std::move(label)),
      now_(std::move(now)),
      out_(out),
      start_(now_()),
      lastDraw_(start_) {}

Progress::~Progress() { Done(); }

// A true result also restarts the 200 ms, so call it only when a draw follows.
bool Progress::Due() {
    // A few redraws a second are enough to read and cost nothing.
    const Clock::time_point now = now_();
    if (!enabled_ || now - lastDraw_ < std::chrono::milliseconds(200)) {
        return false;
    }
    lastDraw_ = now;
    return true;
}

void Progress::Draw(const std::string& text) {
    // Padding to 60 columns covers what a longer earlier text left behind.
    std::fprintf(out_, "\r%s %-60s", label_.c_str(), text.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void Progress::Bytes(std::uint64_t done) {
    if (!Due()) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now_() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    Draw(Size(static_cast<double>(done)) + "  " + Size(rate) + "/s");
}

void Progress::Files(std::uint64_t doneFiles, std::uint64_t totalFiles,
                     std::uint64_t doneBytes, std::uint64_t totalBytes) {
    if (!enabled_) {
        return;
    }
    const bool first = files_.empty();
    const double seconds = std::chrono::duration<double>(now_() - start_).count();
    // By bytes when they are known: one large file outweighs many small ones.
    const double fraction =
        totalBytes > 0 ? static_cast<double>(doneBytes) / static_cast<double>(totalBytes)
        : totalFiles > 0 ? static_cast<double>(doneFiles) / static_cast<double>(totalFiles)
                         : 1.0;
    std::string text = std::to_string(doneFiles) + "/" + std::to_string(totalFiles) + " files";
    if (totalBytes > 0) {
        text += ", " + Size(static_cast<double>(doneBytes)) + " of " +
                Size(static_cast<double>(totalBytes));
    }
    char tail[64];
    // Excludes 0, which would divide by zero, and 1, where nothing is left. A quarter done after
    // 30 s gives 30 * 0.75 / 0.25, about 90 s left.
    if (fraction > 0 && fraction < 1) {
        std::snprintf(tail, sizeof tail, ", %.0f%%, about %.0f s left", fraction * 100,
                      seconds * (1 - fraction) / fraction);
    } else {
        std::snprintf(tail, sizeof tail, ", %.0f%%", fraction * 100);
    }
    // Kept up to date at every call, drawn a few times a second and while the last files are
    // awaited.
    files_ = text + tail;
    // The first call skips Due, hence lastDraw_ is set here too.
    if (first || Due()) {
        lastDraw_ = now_();
        Draw(files_);
    }
}

void Progress::Waiting() {
    if (!Due()) {
        return;
    }
    if (!files_.empty()) {
        Draw(files_);
        return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "waiting for the reply, %.1f s",
                  std::chrono::duration<double>(now_() - start_).count());
    Draw(text);
}

void Progress::Done() {
    if (drawn_) {
        // Blanks what Draw wrote: the label, one space and 60 columns.
        std::fprintf(out_, "\r%*s\r", static_cast<int>(label_.size() + 61), "");
        std::fflush(out_);
        drawn_ = false;
    }
}

}  // namespace revaduzor_cli
