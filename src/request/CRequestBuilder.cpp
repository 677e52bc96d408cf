#include "request/CRequestBuilder.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace reVaduzor {

namespace {

const std::size_t kLengthPrefix = 4;
const char kClosing[] = "</Request>";
// Room for the markup of the longest request (PutFile) and its two numbers.
const std::size_t kMarkupRoom = 192;

bool IsMarkup(char c) { return c == '&' || c == '<' || c == '>'; }

}  // namespace

CRequestBuilder::CRequestBuilder(std::string_view encoding, std::string_view appId,
                                 std::string_view userId, std::size_t valueBytes) {
    framed_.reserve(kLengthPrefix + kMarkupRoom + encoding.size() + appId.size() +
                    userId.size() + valueBytes);
    framed_.assign(kLengthPrefix, '\0');
    framed_ += "<?xml version='1.0' encoding='";
    framed_ += encoding;
    framed_ += "'?><Request>";
    AddText("<APPID>", "</APPID>", appId);
    AddText("<UID>", "</UID>", userId);
}

void CRequestBuilder::AppendEscaped(std::string_view value) {
    std::size_t from = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (!IsMarkup(c)) {
            continue;
        }
        framed_.append(value.data() + from, at - from);
        framed_ += c == '&' ? std::string_view("&amp;")
                            : c == '<' ? std::string_view("&lt;") : std::string_view("&gt;");
        from = at + 1;
    }
    framed_.append(value.data() + from, value.size() - from);
}

void CRequestBuilder::AddText(std::string_view open, std::string_view close,
                              std::string_view value) {
    framed_ += open;
    AppendEscaped(value);
    framed_ += close;
}

void CRequestBuilder::AddNumber(std::string_view open, std::string_view close, int value) {
    char digits[16];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    framed_ += open;
    framed_.append(digits, static_cast<std::size_t>(written.ptr - digits));
    framed_ += close;
}

void CRequestBuilder::AddAct(std::string_view act) { AddText("<Act>", "</Act>", act); }
void CRequestBuilder::AddDataType(std::string_view dataType) {
    AddText("<DataType>", "</DataType>", dataType);
}
void CRequestBuilder::AddDiskID(int diskId) { AddNumber("<DiskID>", "</DiskID>", diskId); }
void CRequestBuilder::AddFolderName(std::string_view folderName) {
    AddText("<FolderName>", "</FolderName>", folderName);
}
void CRequestBuilder::AddLastUpdate(std::string_view lastUpdate) {
    AddText("<LastUpdate>", "</LastUpdate>", lastUpdate);
}
void CRequestBuilder::AddNewName(std::string_view newName) {
    AddText("<NewName>", "</NewName>", newName);
}
void CRequestBuilder::AddOption(int option) { AddNumber("<Option>", "</Option>", option); }
void CRequestBuilder::AddPathName(std::string_view pathName) {
    AddText("<PathName>", "</PathName>", pathName);
}
void CRequestBuilder::AddSubFolder(std::string_view subFolder) {
    AddText("<SubFolder>", "</SubFolder>", subFolder);
}
void CRequestBuilder::AddTags(std::string_view tags) { AddText("<Tags>", "</Tags>", tags); }

void CRequestBuilder::Close() { framed_ += kClosing; }

std::string CRequestBuilder::Finish() {
    Close();
    return framed_.substr(kLengthPrefix);
}

std::string CRequestBuilder::FinishFramed() {
    Close();
    // A document too long for 32 bits is refused by the caller from the total length.
    const auto textLength = static_cast<std::uint32_t>(framed_.size() - kLengthPrefix);
    for (std::size_t i = 0; i < kLengthPrefix; ++i) {
        framed_[i] = static_cast<char>(textLength >> (8 * i));
    }
    return std::move(framed_);
}

}  // namespace reVaduzor
