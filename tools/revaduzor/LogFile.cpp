/*
 * Appends time-stamped lines to a log through one shared handle; while it is null, WriteLog does
 * nothing, so callers need not ask whether a log is open.
 */
#include "LogFile.h"

#include <cstdio>
#include <ctime>

#include "ExitCode.h"
#include "LastUpdate.h"
#include "LocalFiles.h"
#include "Output.h"

namespace revaduzor_cli {

namespace {

std::FILE* logFile = nullptr;

}  // namespace

void OpenLogFile(const std::string& path) {
    CloseLogFile();
    logFile = std::fopen(path.c_str(), "ab");
    if (!logFile) {
        // Taken before the message is built, whose own calls could change the system's error.
        const std::string because = Because();
        throw Failure(ExitCode::localFile, "cannot open the log file " + Quoted(path) + because);
    }
}

void WriteLog(const std::string& line) {
    if (logFile) {
        const std::string when = FormatLastUpdate(static_cast<std::int64_t>(std::time(nullptr)));
        std::fprintf(logFile, "%s %s\n", when.c_str(), line.c_str());
        // Flushed line by line, so what was said survives a crash of the tool.
        std::fflush(logFile);
    }
}

void CloseLogFile() {
    if (logFile) {
        std::fclose(logFile);
        logFile = nullptr;
    }
}

}  // namespace revaduzor_cli
