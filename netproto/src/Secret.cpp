/*
 * Reads a secret from a file of at most 64 KiB into a Secret, whose destructor overwrites the
 * bytes it holds.
 */
#include "netproto/Secret.h"

#include <fstream>

namespace netproto {

namespace {

// The volatile writes keep the compiler from dropping stores to memory that is about to be freed.
void Wipe(std::string& text) {
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[i] = 0;
    }
}

}  // namespace

Secret::~Secret() { Wipe(bytes_); }

bool LoadSecretFile(const std::string& path, Secret& secret, std::string& error) {
    constexpr std::streamoff kMostBytes = 64 * 1024;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "secret file " + path + " can't be read";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure, which ends here as well.
    if (size < 0 || size > kMostBytes) {
        error = "secret file " + path + " is larger than 64 KiB";
        return false;
    }
    file.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size != 0 && !file.read(&bytes[0], static_cast<std::streamsize>(size))) {
        Wipe(bytes);
        error = "secret file " + path + " can't be read";
        return false;
    }
    std::size_t end = bytes.size();
    // "key\r\n" becomes "key"; a file of nothing but line ends counts as empty.
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r')) {
        --end;
    }
    if (end == 0) {
        error = "secret file " + path + " is empty";
        return false;
    }
    bytes.resize(end);
    secret = Secret{std::move(bytes)};
    return true;
}

}  // namespace netproto
