// What the tool prints: data and results on standard output, messages on standard error.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace revaduzor_cli {

// One JSON object with its members in order. Text is taken in this process's code set and
// written in UTF-8, whatever the locale or code page.
class JsonObject {
public:
    JsonObject& Add(const std::string& name, const std::string& text);
    JsonObject& Add(const std::string& name, const char* text);
    JsonObject& Add(const std::string& name, long long number);
    JsonObject& Add(const std::string& name, int number) {
        return Add(name, static_cast<long long>(number));
    }
    JsonObject& Add(const std::string& name, bool flag);
    JsonObject& Add(const std::string& name, const JsonObject& object);
    JsonObject& Add(const std::string& name, const std::vector<JsonObject>& objects);
    JsonObject& Add(const std::string& name, const std::vector<std::string>& texts);
    // On one line.
    std::string str() const;

private:
    nlohmann::ordered_json members_ = nlohmann::ordered_json::object();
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

// A line of what --dry-run would do ("would store a as /a"): on standard output, or, while
// KeepPlanned(true) holds, kept for the one JSON document that TakePlanned hands them to.
void PrintPlanned(const std::string& line);
void KeepPlanned(bool keep);
std::vector<std::string> TakePlanned();

// A message on standard error, prefixed with the tool's name.
void PrintMessage(const std::string& message);

}  // namespace revaduzor_cli
