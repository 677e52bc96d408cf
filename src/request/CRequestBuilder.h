// Writes one request document as a single line:
//   <?xml version='1.0' encoding='E'?><Request><APPID>A</APPID><UID>U</UID>...</Request>
// with the elements in the order they are added. Text values are written byte for byte but for
// "&", "<" and ">", which become entities. Belongs to one call on one thread.
//
// The text is written after four bytes kept for the framing's length prefix, so the framed
// request needs no second buffer and no second copy of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reVaduzor {

class CRequestBuilder {
public:
    // valueBytes: how many bytes the values added later are expected to take, used only to size
    // the buffer once.
    CRequestBuilder(std::string_view encoding, std::string_view appId, std::string_view userId,
                    std::size_t valueBytes = 0);

    void AddAct(std::string_view act);
    void AddDataType(std::string_view dataType);
    void AddDiskID(int diskId);
    void AddFolderName(std::string_view folderName);
    void AddLastUpdate(std::string_view lastUpdate);
    void AddNewName(std::string_view newName);
    void AddOption(int option);
    void AddPathName(std::string_view pathName);
    void AddSubFolder(std::string_view subFolder);
    void AddTags(std::string_view tags);

    // Closes the document and returns a copy of it; call once, last.
    std::string Finish();

    // Closes the document and hands over the framed request: the text's length as 4 bytes,
    // little-endian, then the text. The caller may append a payload. Call once, last, instead
    // of Finish.
    std::string FinishFramed();

private:
    void AddText(std::string_view open, std::string_view close, std::string_view value);
    void AddNumber(std::string_view open, std::string_view close, int value);
    void Append(std::string_view text);
    // Room for length more bytes, written from the returned address. Throws std::length_error
    // past the string's limit.
    char* Extend(std::uint64_t length);
    void Close();

    // Kept longer than what is written, so an append is a copy and not a call into the string.
    std::string framed_;
    std::size_t used_ = 0;
};

}  // namespace reVaduzor
