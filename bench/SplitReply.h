// A reply cut into parts as the command service delivers them: the first part holds the framed
// reply document and the start of the payload, every later part the next bytes, each part at
// most partSize long. The parts are consecutive slices of one block, so that the bytes a
// collection joins come from memory as cold as a baseline's single source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_array.hpp>

namespace benchsupport {

struct ReplyParts {
    std::vector<boost::shared_array<unsigned char>> parts;
    std::vector<std::int32_t> lengths;
};

inline ReplyParts SplitReply(const std::string& framedDocument, const std::string& payload,
                             std::size_t partSize) {
    auto block = std::make_shared<std::vector<unsigned char>>(framedDocument.begin(),
                                                              framedDocument.end());
    block->insert(block->end(), payload.begin(), payload.end());
    ReplyParts reply;
    for (std::size_t at = 0; at < block->size() || at == 0; at += partSize) {
        const std::size_t left = block->size() - at;
        const std::size_t length = left < partSize ? left : partSize;
        // Each slice keeps the block alive and frees nothing itself.
        reply.parts.emplace_back(block->data() + at, [block](unsigned char*) {});
        reply.lengths.push_back(static_cast<std::int32_t>(length));
    }
    return reply;
}

}  // namespace benchsupport
