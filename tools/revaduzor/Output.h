// What the tool prints: data and results on standard output, messages on standard error.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace revaduzor_cli {

// text as a JSON string literal. Bytes from 0x80 up pass through unchanged (the host's code
// page); control characters are escaped.
std::string JsonString(const std::string& text);

// One JSON object with its members in order; values are already JSON.
class JsonObject {
public:
    JsonObject& Add(const std::string& name, const std::string& text);
    JsonObject& Add(const std::string& name, long long number);
    JsonObject& AddRaw(const std::string& name, const std::string& json);
    std::string str() const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

// A remote or local name as a message shows it: unchanged when every character of it prints
// in this process's code set, else in shell-style quotes $'...' with its control characters
// and stray bytes escaped (\n, \t, \x01; \' and \\ for the quote and backslash), so that
// a name can't break a line or move the cursor, and can be pasted back into a shell.
std::string Quoted(const std::string& name);

// Rows of cells as columns padded to their widest cell, with a header row.
std::string Table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows);

// One line on standard output.
void PrintLine(const std::string& line);

// A message on standard error, prefixed with the tool's name.
void PrintMessage(const std::string& message);

}  // namespace revaduzor_cli
