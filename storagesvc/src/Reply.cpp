/*
 * Builds reply documents as UTF-8 text and converts them to the request's encoding as the last
 * step. The response and the folder listing share the same declaration and element helpers, so
 * element text passes through one escaping routine. The response gets its encoded length in front,
 * while the listing is returned bare, to be sent after a response. No state is kept between calls.
 */
#include "Reply.h"

#include <cstdint>

#include "wire/Frame.h"

namespace storagesvc {
namespace {

const char* DeclaredName(platform::Encoding encoding) {
    switch (encoding) {
        case platform::Encoding::gb2312: return "gb2312";
        case platform::Encoding::big5: return "big5";
        // Leaves the switch for the return below, which also covers a value outside the
        // enumerators.
        case platform::Encoding::utf8: break;
    }
    return "UTF-8";
}

std::string Declaration(platform::Encoding encoding) {
    return std::string("<?xml version='1.0' encoding='") + DeclaredName(encoding) + "'?>";
}

// Works byte by byte, which suits UTF-8: the bytes of a multi-byte character are all 0x80 or above
// and match no case. "R&D" becomes "R&amp;D". Quotes stay as they are, so the result fits element
// text but not an attribute value.
void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

// lastUpdate and size, when not empty, become the attributes LastUpdate and Size: they hold
// digits, '-', ':', 'T' and 'Z' only, which need no escaping.
void AppendElement(std::string& out, const char* name, const std::string& text,
                   const std::string& lastUpdate = std::string(),
                   const std::string& size = std::string()) {
    out += '<';
    out += name;
    if (!lastUpdate.empty()) {
        out += " LastUpdate=\"";
        out += lastUpdate;
        out += '"';
    }
    if (!size.empty()) {
        out += " Size=\"";
        out += size;
        out += '"';
    }
    out += '>';
    AppendEscaped(out, text);
    out += "</";
    out += name;
    out += '>';
}

std::string ResponseDocument(platform::Encoding encoding, const ReplyHeader& header) {
    std::string document = Declaration(encoding) + "<Response>";
    AppendElement(document, "Act", header.act);
    AppendElement(document, "Status", std::to_string(static_cast<int>(header.status)));
    AppendElement(document, "DiskID", header.diskId);
    AppendElement(document, "PathName", header.pathName);
    if (!header.lastUpdate.empty()) AppendElement(document, "LastUpdate", header.lastUpdate);
    if (!header.size.empty()) AppendElement(document, "Size", header.size);
    AppendElement(document, "DataType", "text/xml");
    document += "</Response>";
    return document;
}

}  // namespace

std::string FramedResponse(platform::Encoding encoding, ReplyHeader header) {
    std::string encoded;
    if (!platform::FromUtf8(encoding, ResponseDocument(encoding, header), encoded)) {
        header.pathName.clear();
        header.status = Status::nameNotWritable;
        // Every other field is ASCII, which each of the encodings writes unchanged.
        platform::FromUtf8(encoding, ResponseDocument(encoding, header), encoded);
    }
    // Taken after the conversion, since it counts encoded bytes: a Chinese character of three
    // bytes in UTF-8 takes two in gb2312.
    const auto length = static_cast<std::uint32_t>(encoded.size());
    std::string framed(wire::kLengthBytes, '\0');
    wire::WriteLength(framed.data(), length);
    framed += encoded;
    return framed;
}

std::string FolderDocument(platform::Encoding encoding, const std::vector<Entry>& entries,
                           bool& allWritten) {
    allWritten = true;
    std::string document = Declaration(encoding) + "<Folder>";
    std::string encoded;
    for (const Entry& entry : entries) {
        // A trial conversion whose output is dropped; the document itself takes the UTF-8 path.
        // Without it, one name that can't be written would fail the conversion at the end and lose
        // the whole listing.
        if (!platform::FromUtf8(encoding, entry.path, encoded)) {
            allWritten = false;
            continue;
        }
        // The time as an attribute, which a reader that takes only each child's text ignores.
        AppendElement(document, entry.folder ? "FolderName" : "FileName", entry.path,
                      entry.lastUpdate, entry.size);
    }
    document += "</Folder>";
    if (!platform::FromUtf8(encoding, document, encoded)) encoded.clear();
    return encoded;
}

}  // namespace storagesvc
