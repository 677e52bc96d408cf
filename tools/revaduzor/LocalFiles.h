// Local files as get and put use them: a source read whole, and a target a fetch writes to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ExitCode.h"

namespace revaduzor_cli {

class Progress;

// Makes a buffer's bytes without writing them: the file is read into them at once, and a
// vector's resize would otherwise zero every byte first, one more pass over the whole file.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using FileBytes = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

// The whole of source (- for standard input), refused before it is read when its size shows
// it too large (standard input: as soon as its count passes the limit). Throws Failure.
FileBytes ReadLocalFile(const std::string& source, Progress& progress);

// Where a fetch writes, opened before the request so that the payload goes there from inside
// OnResult, never held a second time. A device, FIFO or socket is written through; a regular
// file is written beside itself under a name of its own and renamed into place by Commit, so
// an interrupted or failed fetch never leaves a truncated file, and two fetches to one name
// each leave a whole file. A symbolic link stays: the file it names is replaced.
class FetchTarget {
public:
    // output "-" is standard output. Throws Failure when it can't be opened.
    explicit FetchTarget(std::string output);
    ~FetchTarget();
    FetchTarget(const FetchTarget&) = delete;
    FetchTarget& operator=(const FetchTarget&) = delete;

    // On the library's thread, inside OnResult, or on the main thread.
    bool Write(const unsigned char* bytes, std::size_t length);

    // Once the whole payload is written: puts it in place. Throws Failure when it can't.
    void Commit();

    // What went wrong with the output. A standard output whose reader went away (the tool
    // piped into `head`) fails quietly: an empty message, which is not printed.
    Failure Failed() const;

private:
    const std::string output_;
    std::string finalPath_;
    std::string temporary_;  // removed unless committed
    std::FILE* file_ = nullptr;
    bool readerGone_ = false;  // standard output is a pipe whose reader has closed it
};

}  // namespace revaduzor_cli
