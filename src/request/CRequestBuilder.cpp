#include "request/CRequestBuilder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "wire/Frame.h"

namespace reVaduzor {

namespace {

constexpr std::size_t kLengthPrefix = wire::kLengthBytes;
// Room for the markup of the longest request (PutFile) and its two numbers.
const std::size_t kMarkupRoom = 192;

char* Copy(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

// The address holds only until the next Extend, since growing may move the string. Doubling keeps
// such moves few: with a size of 400, 390 used and 30 needed, the new size is 800, not 420.
char* CRequestBuilder::Extend(std::uint64_t length) {
    // Counted in 64 bits, so that no 32-bit size can wrap before this test.
    if (length > framed_.max_size() - used_) {
        throw std::length_error("request document too long");
    }
    const auto needed = static_cast<std::size_t>(length);
    if (framed_.size() - used_ < needed) {
        const std::size_t doubled = std::min(framed_.size() * 2, framed_.max_size());
        framed_.resize(std::max(doubled, used_ + needed));
    }
    char* at = &framed_[used_];
    used_ += needed;
    return at;
}

void CRequestBuilder::Append(std::string_view text) { Copy(Extend(text.size()), text); }

// The initial size leaves escaping out, so a value full of "&" may make Extend grow it. encoding
// goes in unescaped, unlike appId and userId.
CRequestBuilder::CRequestBuilder(std::string_view encoding, std::string_view appId,
                                 std::string_view userId, std::size_t valueBytes)
    : framed_(kLengthPrefix + kMarkupRoom + encoding.size() + appId.size() + userId.size() +
                  valueBytes,
              '\0'),
      used_(kLengthPrefix) {
    Append("<?xml version='1.0' encoding='");
    Append(encoding);
    Append("'?><Request>");
    AddText("<APPID>", "</APPID>", appId);
    AddText("<UID>", "</UID>", userId);
}

// Sized first, so that the element is written with one test for room and no call per run.
void CRequestBuilder::AddText(std::string_view open, std::string_view close,
                              std::string_view value) {
    // Adds what each entity takes beyond its character: "a&b<" needs 4 + 4 + 3 = 11 bytes. The
    // sums must match the switch below, which writes through out with no test for room.
    std::uint64_t escaped = value.size();
    for (const char c : value) {
        escaped += c == '&' ? 4 : (c == '<' || c == '>') ? 3 : 0;
    }
    char* out = Extend(open.size() + escaped + close.size());
    out = Copy(out, open);
    if (escaped == value.size()) {
        out = Copy(out, value);
    } else {
        for (const char c : value) {
            switch (c) {
                case '&': out = Copy(out, "&amp;"); break;
                case '<': out = Copy(out, "&lt;"); break;
                case '>': out = Copy(out, "&gt;"); break;
                default: *out++ = c; break;
            }
        }
    }
    Copy(out, close);
}

void CRequestBuilder::AddNumber(std::string_view open, std::string_view close, int value) {
    // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room; it
    // writes no NUL, hence the length from written.ptr.
    char digits[16];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    Append(open);
    Append(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    Append(close);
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

void CRequestBuilder::Close() {
    Append("</Request>");
    // Cuts off the spare room, so that size() is the true length for both finishers.
    framed_.resize(used_);
}

std::string CRequestBuilder::Finish() {
    Close();
    return framed_.substr(kLengthPrefix);
}

std::string CRequestBuilder::FinishFramed() {
    Close();
    // A document too long for 32 bits is refused by the caller from the total length.
    const auto textLength = static_cast<std::uint32_t>(framed_.size() - kLengthPrefix);
    wire::WriteLength(framed_.data(), textLength);
    return std::move(framed_);
}

}  // namespace reVaduzor
