// Writes each line as "date time [thread] L<level> text" to <folder>/<family>_<module>.log and
// flushes it at once, so that a crash loses no line that Write has returned from. A file that
// reaches kMostBytes becomes <name>.log.1 (replacing the one before) and a new one is begun,
// so that a host repeating an error for hours fills no disk.
#include "KULog.h"

#include "LogFile.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct CKULog::State {
    std::mutex mutex;  // guards file, folder, name and bytes
    std::FILE* file = nullptr;
    std::string folder, name;
    long bytes = 0;  // in file
    // Read and changed under mutex too.
    bool echo = false;
    // Atomic because operator() stores it and Write loads it without the mutex. It stays until the
    // next operator(), so a Write without one reuses the last level.
    std::atomic<int> level{LvlInfo};
};

namespace {

constexpr long kMostBytes = 1024 * 1024;

// Formats in two passes, the first only measuring. vsnprintf uses up its argument list, so that
// pass gets a copy. "code = %d" with 12 needs 9 characters: the buffer holds 10 with the final
// NUL, and 9 are returned.
std::string FormatArgs(const char* format, std::va_list args) {
    std::va_list probe;
    va_copy(probe, args);
    const int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    // Negative is a formatting error, 0 an empty text; either way Write still puts out a line with
    // its prefix.
    if (needed <= 0) {
        return std::string();
    }
    std::vector<char> text(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<std::size_t>(needed));
}

std::string Timestamp() {
    // localtime's buffer and time-zone state are the process's: one conversion at a time, for
    // every log object of the process.
    static std::mutex conversion;
    const std::lock_guard<std::mutex> hold(conversion);
    // Zeroed, so that a failed localtime yields an empty string. The format fills 19 characters
    // and a NUL.
    char text[32] = {};
    const std::time_t now = std::time(nullptr);
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    }
    return text;
}

}  // namespace

CKULog::CKULog() : state_(new State) {}

CKULog::~CKULog() {
    if (state_->file) {
        std::fclose(state_->file);
    }
    delete state_;
}

void CKULog::storage(const char* folder, const char* family, const char* module,
                     bool keepExisting, bool echo) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->file) {
        std::fclose(state_->file);
        state_->file = nullptr;
    }
    state_->echo = echo;
    if (!folder || !family || !module) {
        return;
    }
    state_->folder = folder;
    state_->name = std::string(family) + "_" + module + ".log";
    state_->file = kulog::OpenLogFile(state_->folder, state_->name, keepExisting);
    state_->bytes = 0;
    if (state_->file && std::fseek(state_->file, 0, SEEK_END) == 0) {
        state_->bytes = std::max(std::ftell(state_->file), 0L);
    }
}


CKULog& CKULog::operator()(Lvl level) {
    state_->level.store(level, std::memory_order_relaxed);
    return *this;
}

void CKULog::Write(const char* format, ...) {
    if (!format) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    const std::string text = FormatArgs(format, args);
    va_end(args);

    std::ostringstream thread;
    thread << std::this_thread::get_id();
    const int level = state_->level.load(std::memory_order_relaxed);

    std::lock_guard<std::mutex> hold(state_->mutex);
    const std::string line =
        Timestamp() + " [" + thread.str() + "] L" + std::to_string(level) + " " + text + "\n";
    if (state_->file && state_->bytes > 0 &&
        state_->bytes + static_cast<long>(line.size()) > kMostBytes) {
        std::fclose(state_->file);
        // Should the file be held where it can't be moved, it is begun anew in place: the
        // cap holds either way.
        kulog::KeepAsPrevious(state_->folder, state_->name);
        state_->file = kulog::OpenLogFile(state_->folder, state_->name, false);
        state_->bytes = 0;
    }
    if (state_->file) {
        std::fputs(line.c_str(), state_->file);
        std::fflush(state_->file);
        // Where the file ends now, lines of other writers to it and line-end translation
        // counted.
        state_->bytes = std::max(std::ftell(state_->file), state_->bytes + 1);
    }
    if (state_->echo) {
        std::fputs(line.c_str(), stderr);
    }
}
