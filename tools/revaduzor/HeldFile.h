// A regular file's bytes mapped for reading and held still while the view lives, so that a
// put reads its source without copying it into memory of its own. One implementation file per
// platform (posix/, win32/).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace revaduzor_cli::platform {

class HeldFile {
public:
    virtual ~HeldFile() = default;
    virtual const unsigned char* data() const = 0;
};

// The whole of the open file, whose size is size (more than 0), mapped while nothing can
// change it: on Linux under a read lease, which makes any other process's open of the file for
// writing or truncating wait until the view is gone, so that nothing cuts the file short under
// the mapping. Null when no such hold can be had (the file is open for writing elsewhere, is
// another user's, lives where leases aren't kept, or its size is no longer size; elsewhere
// always): the caller then reads the file.
std::unique_ptr<HeldFile> HoldForReading(std::FILE* file, std::uint64_t size);

}  // namespace revaduzor_cli::platform
