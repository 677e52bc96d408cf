/*
 * Decides from the start of an XML reply whether it may go to a parser and under which character
 * set. ScanProlog steps past a byte order mark, lets ReadDeclaration record the encoding and its
 * position, then skips comments and processing instructions until something else begins. The
 * character set starts as UTF-8 and turns null for an unlisted name. Refusals return a fresh
 * Prolog, so values found before them are not passed on.
 */
#include "Prolog.h"

namespace kuutil {

namespace {

// gb2312 is read as its superset GBK and big5 as code page 950, as Windows does, so that both
// platforms accept the same replies.
constexpr Charset kUtf8{65001, "UTF-8"};
constexpr Charset kGbk{936, "CP936"};
constexpr Charset kBig5{950, "CP950"};

struct NamedCharset {
    std::string_view name;
    const Charset* charset;
};

// Names must be in lower case, since SameIgnoringAsciiCase folds only its first argument.
constexpr NamedCharset kCharsets[] = {
    {"utf-8", &kUtf8},
    {"gb2312", &kGbk},
    {"gbk", &kGbk},
    {"big5", &kBig5},
};

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

const Charset* FindCharset(std::string_view name) {
    for (const NamedCharset& known : kCharsets) {
        if (SameIgnoringAsciiCase(name, known.name)) {
            return known.charset;
        }
    }
    return nullptr;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// at must not exceed text.size(), or compare throws. A text that ends within the prefix simply
// does not match.
bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// Reads the pseudo-attributes of the declaration in text[at, end), where end is the "?>".
// Only the encoding matters here; the parser checks the rest.
bool ReadDeclaration(std::string_view text, std::size_t at, std::size_t end, Prolog& prolog) {
    while (at < end) {
        const std::size_t spaceBegin = at;
        while (at < end && IsSpace(text[at])) {
            ++at;
        }
        if (at == end) {
            break;
        }
        // White space must precede each attribute: version="1.0"encoding="gbk" is refused here.
        if (at == spaceBegin) {
            return false;
        }
        const std::size_t nameBegin = at;
        while (at < end && text[at] != '=' && !IsSpace(text[at])) {
            ++at;
        }
        const std::string_view name = text.substr(nameBegin, at - nameBegin);
        while (at < end && IsSpace(text[at])) {
            ++at;
        }
        if (at == end || text[at] != '=') {
            return false;
        }
        ++at;
        while (at < end && IsSpace(text[at])) {
            ++at;
        }
        if (at == end || (text[at] != '"' && text[at] != '\'')) {
            return false;
        }
        // Only the same kind of quote ends the value; the other kind may stand inside it.
        const char quote = text[at++];
        const std::size_t valueBegin = at;
        while (at < end && text[at] != quote) {
            ++at;
        }
        if (at == end) {
            return false;
        }
        if (name == "encoding") {
            prolog.charset = FindCharset(text.substr(valueBegin, at - valueBegin));
            // In <?xml version="1.0" encoding="gbk"?> the range is [19, 34): from the space before
            // the name to just past the closing quote. Cutting it leaves <?xml version="1.0"?>.
            prolog.encodingBegin = spaceBegin;
            prolog.encodingEnd = at + 1;
        }
        ++at;
    }
    return true;
}

}  // namespace

Prolog ScanProlog(std::string_view text) {
    Prolog prolog;
    prolog.charset = &kUtf8;
    std::size_t at = 0;
    if (StartsWith(text, 0, "\xEF\xBB\xBF")) {
        at = 3;
    }
    prolog.start = at;
    // The white space test keeps <?xml-stylesheet from being read as a declaration; the loop below
    // skips it as a processing instruction.
    if (StartsWith(text, at, "<?xml") && at + 5 < text.size() && IsSpace(text[at + 5])) {
        const std::size_t end = text.find("?>", at);
        if (end == std::string_view::npos || !ReadDeclaration(text, at + 5, end, prolog)) {
            return Prolog{};
        }
        at = end + 2;
    }
    // A UTF-8 byte order mark contradicts any other declared character set, so the two together
    // are refused.
    if (prolog.charset == nullptr || (prolog.start != 0 && prolog.charset != &kUtf8)) {
        return Prolog{};
    }
    for (;;) {
        while (at < text.size() && IsSpace(text[at])) {
            ++at;
        }
        std::string_view close;
        // Tested before "<!", which a comment also begins with.
        if (StartsWith(text, at, "<!--")) {
            close = "-->";
        } else if (StartsWith(text, at, "<?")) {
            close = "?>";
        } else if (StartsWith(text, at, "<!")) {
            return Prolog{};  // <!DOCTYPE, the only other markup a prolog may hold
        } else {
            break;  // the root element, or something the parser will refuse
        }
        const std::size_t end = text.find(close, at + 2);
        if (end == std::string_view::npos) {
            return Prolog{};
        }
        at = end + close.size();
    }
    // Empty text gets here too, as UTF-8: what follows the prolog is left to the parser.
    prolog.accepted = true;
    return prolog;
}

}  // namespace kuutil
