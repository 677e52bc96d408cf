/*
 * Turns framed bytes into a Request. ReadRequest checks the length in front, has ReadDocument
 * decode and parse the document, then stores the root's children as fields and looks up the
 * action. Results go into the caller's objects as they become known, so a failed call can leave
 * them partly filled. The payload is not copied: the Request points into the caller's bytes, which
 * must stay alive while it is used.
 */
#include "Request.h"

#include <cctype>
#include <charconv>
#include <locale>
#include <cstring>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>

#include "wire/Frame.h"

namespace storagesvc {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The XML declaration's pseudo-attributes; only the encoding matters here. The parser never
// sees the declaration, since the document reaches it already decoded to UTF-8.
bool ReadDeclaration(const std::string& declaration, std::string& encoding) {
    std::size_t i = 0;
    const std::size_t n = declaration.size();
    // Each round takes one name, '=' and quoted value: " version='1.0' encoding='big5'" takes two,
    // and a third finds the end. Without an encoding, the caller's default stands.
    for (;;) {
        // If skipping white space moves nothing, the separator is missing. This holds for the
        // first round too, so a document starting with "<?xml-stylesheet" is refused.
        const std::size_t before = i;
        while (i < n && IsSpace(declaration[i])) ++i;
        if (i == n) return true;
        if (i == before) return false;  // pseudo-attributes are separated by white space
        const std::size_t nameStart = i;
        while (i < n && std::isalpha(static_cast<unsigned char>(declaration[i]))) ++i;
        const std::string name = declaration.substr(nameStart, i - nameStart);
        while (i < n && IsSpace(declaration[i])) ++i;
        if (i == n || declaration[i] != '=') return false;
        ++i;
        while (i < n && IsSpace(declaration[i])) ++i;
        if (i == n || (declaration[i] != '\'' && declaration[i] != '"')) return false;
        const char quote = declaration[i++];
        const std::size_t end = declaration.find(quote, i);
        if (end == std::string::npos) return false;
        const std::string value = declaration.substr(i, end - i);
        i = end + 1;
        if (name == "encoding") {
            encoding = value;
        } else if (name != "version" && name != "standalone") {
            return false;
        }
    }
}

}  // namespace

const std::string& Request::Field(const std::string& name) const {
    // Static, so the reference returned for an absent field stays valid after the call.
    static const std::string empty;
    const auto found = fields.find(name);
    return found == fields.end() ? empty : found->second;
}

bool ParseInt32(const std::string& text, std::int32_t& value) {
    // from_chars takes a '-' but no '+' and no white space, as the documents write numbers.
    std::int32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // The stop check refuses trailing text such as "12a", and the error check a number out of
    // range such as "2147483648". On failure value keeps what it had.
    if (text.empty() || error != std::errc() || stop != end) return false;
    value = number;
    return true;
}

Status ReadDocument(std::string document, platform::Encoding& encoding, std::string& rootName,
                    std::vector<platform::Element>& children) {
    std::string declared = "utf-8";
    // A UTF-8 byte order mark says the encoding as well; the parsers would each treat it
    // their own way, so it goes before they see the text.
    const bool byteOrderMark = document.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (byteOrderMark) document.erase(0, 3);
    if (document.compare(0, 5, "<?xml") == 0) {
        const std::size_t end = document.find("?>");
        if (end == std::string::npos) return Status::badRequest;
        if (!ReadDeclaration(document.substr(5, end - 5), declared)) return Status::badRequest;
        document.erase(0, end + 2);
    }
    // Encoding names are matched without regard to case, so "GB2312" works; the classic locale
    // keeps the program's global locale out of it.
    boost::algorithm::to_lower(declared, std::locale::classic());
    // The mark and the declaration contradict each other. The encoding is not set yet, so the
    // caller's value stays for the reply.
    if (byteOrderMark && declared != "utf-8") return Status::badRequest;
    if (declared == "gb2312") {
        encoding = platform::Encoding::gb2312;
    } else if (declared == "big5") {
        encoding = platform::Encoding::big5;
    } else if (declared == "utf-8") {
        encoding = platform::Encoding::utf8;
    } else {
        return Status::unsupportedEncoding;
    }

    std::string utf8;
    if (!platform::ToUtf8(encoding, document, utf8)) return Status::badRequest;
    // Refused before any parser sees it: a DTD can only begin with these characters.
    if (utf8.find("<!DOCTYPE") != std::string::npos) return Status::badRequest;
    if (utf8.find('\0') != std::string::npos) return Status::badRequest;
    if (platform::ParseDocument(utf8, rootName, children) != platform::ParseResult::ok) {
        return Status::badRequest;
    }
    return Status::ok;
}

Status ReadRequest(const unsigned char* bytes, std::size_t length, std::uint32_t maxDocumentBytes,
                   Request& request) {
    if (bytes == nullptr || length < wire::kLengthBytes) return Status::badRequest;
    const std::uint32_t documentLength = wire::ReadLength(bytes);
    // Subtracting here can't wrap, since length was checked above. Both size checks must come
    // before the document is touched: when either fails, HandleStreamed has supplied no document
    // bytes.
    if (documentLength > length - wire::kLengthBytes) return Status::badRequest;
    if (documentLength > maxDocumentBytes) return Status::tooLarge;
    const unsigned char* document = bytes + wire::kLengthBytes;
    request.payload = document + documentLength;
    request.payloadLength = length - wire::kLengthBytes - documentLength;

    std::string rootName;
    std::vector<platform::Element> children;
    const Status read =
        ReadDocument(std::string(reinterpret_cast<const char*>(document), documentLength),
                     request.encoding, rootName, children);
    if (read != Status::ok) return read;
    if (rootName != "Request") return Status::badRequest;
    // The action first, so that even a refusal of the other fields answers it.
    for (const platform::Element& child : children) {
        if (child.name != "Act") continue;
        if (child.text.size() == 2 && std::isdigit(static_cast<unsigned char>(child.text[0])) &&
            std::isdigit(static_cast<unsigned char>(child.text[1]))) {
            request.act = child.text;
        }
        // Only the first Act counts; one that is not two digits leaves act at "00".
        break;
    }
    for (platform::Element& child : children) {
        // A repeated name is refused rather than one value silently winning. Fields stored before
        // the refusal stay in request.
        if (!child.plain || request.fields.count(child.name) != 0) return Status::badRequest;
        request.fields.emplace(std::move(child.name), std::move(child.text));
    }

    request.action = wire::ActionFromCode(request.act);
    if (!request.action) return Status::badRequest;
    return Status::ok;
}

}  // namespace storagesvc
