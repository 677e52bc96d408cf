#include "Output.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <utility>

#include "Platform.h"

namespace revaduzor_cli {

std::string Quoted(const std::string& name) {
    std::string escaped;
    bool plain = true;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        std::size_t length = 1;
        bool printable = byte >= 0x20 && byte != 0x7f;
        if (byte >= 0x80) {
            // A character of the code set prints; a byte that starts none does not.
            wchar_t wide = 0;
            const std::size_t taken = std::mbrtowc(&wide, name.data() + at, name.size() - at, &state);
            if (taken == static_cast<std::size_t>(-1) || taken == static_cast<std::size_t>(-2) ||
                taken == 0) {
                state = std::mbstate_t{};
                printable = false;
            } else {
                length = taken;
            }
        }
        if (printable) {
            if (byte == '\'' || byte == '\\') {
                escaped += '\\';
            }
            escaped.append(name, at, length);
        } else {
            plain = false;
            switch (byte) {
                case '\n': escaped += "\\n"; break;
                case '\r': escaped += "\\r"; break;
                case '\t': escaped += "\\t"; break;
                default: {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                    escaped += hex;
                }
            }
        }
        at += length;
    }
    return plain ? name : "$'" + escaped + "'";
}

JsonObject& JsonObject::Add(const std::string& name, const std::string& text) {
    members_[platform::ToUtf8(name)] = platform::ToUtf8(text);
    return *this;
}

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
            widths[c] = std::max(widths[c], platform::DisplayWidth(row[c]));
        }
    }
    std::string out;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text += cells[c];
            if (c + 1 < cells.size()) {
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
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void PrintMessage(const std::string& message) {
    std::fprintf(stderr, "revaduzor: %s\n", message.c_str());
}

}  // namespace revaduzor_cli
