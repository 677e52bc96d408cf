// A key: the daemon's master key, or the key of one user derived from it, which signs that
// user's requests and their answers. It is read from a file named by a setting, never built
// in, and this type offers no way to print it: no stream operator, no conversion; only the
// signing code reads its bytes. Immutable, so any thread may read it.
#pragma once

#include <string>

namespace netproto {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string bytes) : bytes_(std::move(bytes)) {}
    Secret(const Secret&) = default;
    Secret& operator=(const Secret&) = default;
    // Overwrites the bytes before the memory goes back to the heap.
    ~Secret();

    bool empty() const { return bytes_.empty(); }
    // For the signing code alone.
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Reads a key file from `path`: the whole file, less any trailing CR and LF characters. Fails
// for a file that can't be read, is larger than 64 KiB, or holds nothing but line ends; the
// error names the path and the reason, never the content.
bool LoadSecretFile(const std::string& path, Secret& secret, std::string& error);

}  // namespace netproto
