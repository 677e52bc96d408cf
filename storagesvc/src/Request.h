// Reading one framed request: the length, the document in its declared encoding, its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"
#include "storagesvc/Status.h"
#include "wire/Actions.h"

namespace storagesvc {

struct Request {
    platform::Encoding encoding = platform::Encoding::utf8;
    // The two digits of Act as sent, or "00" while they are unknown.
    std::string act = "00";
    // The action act names, once the request was read whole.
    std::optional<wire::Action> action;
    // Each element child of Request by name, its text in UTF-8.
    std::map<std::string, std::string> fields;
    const unsigned char* payload = nullptr;
    std::size_t payloadLength = 0;

    // The element's text, or empty when the request has none.
    const std::string& Field(const std::string& name) const;
    bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

// Fills request from the framed bytes. Whatever is known when it fails (the encoding, the
// action) stays in request, so that the refusal can be answered in kind.
Status ReadRequest(const unsigned char* bytes, std::size_t length, std::uint32_t maxDocumentBytes,
                   Request& request);

// Decodes a document (the L bytes of a frame) from the encoding it declares and parses it: its
// root's name and element children, their text in UTF-8. `encoding` is set as soon as it is
// known, so that a refusal of what follows can be answered in kind.
Status ReadDocument(std::string document, platform::Encoding& encoding, std::string& rootName,
                    std::vector<platform::Element>& children);

// A signed 32-bit decimal number, with nothing around it.
bool ParseInt32(const std::string& text, std::int32_t& value);

}  // namespace storagesvc
