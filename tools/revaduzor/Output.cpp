/*
 * Formats names, JSON and tables, and writes results to standard output and messages to standard
 * error. JsonObject converts text to UTF-8 as it is added, so str only has to serialize. Planned
 * lines are printed or collected depending on a flag, which shares one mutex with the list.
 * PrintMessage passes its text on to the log as well.
 */
#include "Output.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "LogFile.h"
#include "Platform.h"

namespace revaduzor_cli {

std::string Quoted(const std::string& name) {
    std::string escaped;
    bool plain = true;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = platform::PrintableLength(name, at);
        const auto byte = static_cast<unsigned char>(name[at]);
        if (length > 0) {
            // Escaping these doesn't clear plain: a name like it's comes back as it was, and the
            // escaped form is used only when some other byte needs the quotes.
            if (byte == '\'' || byte == '\\') {
                escaped += '\\';
            }
            escaped.append(name, at, length);
            at += length;
            continue;
        }
        plain = false;
        switch (byte) {
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default: {
                char hex[8];
                // Two digits in every case, so a digit that follows in the name isn't read as part
                // of the escape: byte 1 before a 2 gives \x012.
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                escaped += hex;
            }
        }
        // Moves on by a single byte, so the next one is tried as the start of a character.
        ++at;
    }
    return plain ? name : "$'" + escaped + "'";
}

JsonObject& JsonObject::Add(const std::string& name, const std::string& text) {
    // Adding a name again replaces its value and keeps its first position.
    members_[platform::ToUtf8(name)] = platform::ToUtf8(text);
    return *this;
}

// Without this overload a string literal would go to the bool one, since pointer to bool is a
// built-in conversion and beats the one to std::string. text must not be null.
JsonObject& JsonObject::Add(const std::string& name, const char* text) {
    return Add(name, std::string(text));
}

JsonObject& JsonObject::Add(const std::string& name, long long number) {
    members_[platform::ToUtf8(name)] = number;
    return *this;
}

JsonObject& JsonObject::Add(const std::string& name, bool flag) {
    members_[platform::ToUtf8(name)] = flag;
    return *this;
}

JsonObject& JsonObject::Add(const std::string& name, const JsonObject& object) {
    // A copy: later additions to object don't show up here.
    members_[platform::ToUtf8(name)] = object.members_;
    return *this;
}

JsonObject& JsonObject::Add(const std::string& name, const std::vector<JsonObject>& objects) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const JsonObject& object : objects) {
        array.push_back(object.members_);
    }
    members_[platform::ToUtf8(name)] = std::move(array);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& name, const std::vector<std::string>& texts) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const std::string& text : texts) {
        array.push_back(platform::ToUtf8(text));
    }
    members_[platform::ToUtf8(name)] = std::move(array);
    return *this;
}

std::string JsonObject::str() const {
    // Every string is UTF-8 already; replace would only guard against a converter's slip.
    return members_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string Table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(header.size());
    for (std::size_t c = 0; c < header.size(); ++c) {
        widths[c] = platform::DisplayWidth(header[c]);
        for (const auto& row : rows) {
            // Reads row[c] unchecked, so each row needs at least as many cells as the header.
            widths[c] = std::max(widths[c], platform::DisplayWidth(row[c]));
        }
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text += cells[c];
            if (c + 1 < cells.size()) {
                // Counts columns shown, not bytes, so that wide or multibyte text lines up. In a
                // column 6 wide, a cell of 4 gets 2 + 2 spaces; the last cell of a line gets no
                // padding.
                text += std::string(widths[c] - platform::DisplayWidth(cells[c]) + 2, ' ');
            }
        }
        out += text + "\n";
    };
    line(header);
    for (const auto& row : rows) {
        line(row);
    }
    return out;
}

void PrintLine(const std::string& line) {
    // Written by length, so a zero byte in line doesn't cut it short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

namespace {

// Only the command's own thread plans; the lock guards against a job's thread that might.
std::mutex plannedMutex;
bool keepPlanned = false;              // guarded by plannedMutex
std::vector<std::string> planned;      // guarded by plannedMutex

}  // namespace

void PrintPlanned(const std::string& line) {
    {
        // Held only for the flag and the list; the lock is released before PrintLine writes.
        std::lock_guard<std::mutex> lock(plannedMutex);
        if (keepPlanned) {
            planned.push_back(line);
            return;
        }
    }
    PrintLine(line);
}

void KeepPlanned(bool keep) {
    std::lock_guard<std::mutex> lock(plannedMutex);
    keepPlanned = keep;
}

std::vector<std::string> TakePlanned() {
    std::lock_guard<std::mutex> lock(plannedMutex);
    // Hands the lines over without copying them. The flag stays as it is, so lines planned later
    // are still kept until KeepPlanned(false).
    return std::move(planned);
}

void PrintMessage(const std::string& message) {
    std::fprintf(stderr, "revaduzor: %s\n", message.c_str());
    // The log gets the message without the tool's name.
    WriteLog(message);
}

}  // namespace revaduzor_cli
