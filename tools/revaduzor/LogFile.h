// --log-file: every message, and with -v every file's line, also written to a file with the
// time it was said.
#pragma once

#include <string>

namespace revaduzor_cli {

// Appends from now on to path; throws Failure (local file) when it can't be opened.
void OpenLogFile(const std::string& path);
// One line, when a log file is open.
void WriteLog(const std::string& line);
void CloseLogFile();

}  // namespace revaduzor_cli
