// What the utility library reads of a reply before handing it to a parser: the prolog (XML
// declaration, comments, processing instructions) up to the first element. A reply with a DTD
// is refused here, before any parser sees it: neither platform's parser can be told to refuse
// one, and a DTD is how external entities and entity expansion get in.
#pragma once

#include <cstddef>
#include <string_view>

namespace kuutil {

// A character set a reply may declare, as each platform names it.
struct Charset {
    unsigned codePage;      // Windows code page
    const char* iconvName;  // iconv's name, for libxml2
};

struct Prolog {
    // False when the reply carries a DTD or its prolog is broken; nothing else is set then.
    bool accepted = false;
    // Where the text proper starts: after a UTF-8 byte order mark, if any.
    std::size_t start = 0;
    // The declared character set; UTF-8 when none is declared. Null when the declared name is
    // not one replies use, which refuses the reply.
    const Charset* charset = nullptr;
    // The encoding pseudo-attribute with its leading white space, [begin, end); empty when
    // there is none. Removing it leaves a declaration valid for already decoded text.
    std::size_t encodingBegin = 0;
    std::size_t encodingEnd = 0;
};

// Scans the 8-bit reply text. Linear in the length of the prolog.
Prolog ScanProlog(std::string_view text);

}  // namespace kuutil
