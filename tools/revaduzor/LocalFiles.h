// Local files as get and put use them: a source read whole, and a target a fetch writes to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ExitCode.h"
#include "HeldFile.h"
#include "Platform.h"

namespace revaduzor_cli {

class Progress;

// A file's bytes: a view of the file held still, or read once into a block of their size. No
// vector: its resize would write every byte once before the file is read into them, one more
// pass over the whole file.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::size_t size)
        : block_(size != 0 ? new unsigned char[size] : nullptr), size_(size) {}
    FileBytes(std::unique_ptr<platform::HeldFile> held, std::size_t size)
        : held_(std::move(held)), size_(size) {}
    // Where a block is read into; null for a view.
    unsigned char* block() { return block_.get(); }
    const unsigned char* data() const { return held_ ? held_->data() : block_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Keeps only the first size bytes (a file that shrank while it was read).
    void Shorten(std::size_t size) { size_ = size < size_ ? size : size_; }
    // The file's size and time when it was opened; nullopt for no regular file.
    const std::optional<platform::FileStamp>& opened() const { return opened_; }
    void SetOpened(std::optional<platform::FileStamp> stamp) { opened_ = stamp; }

private:
    std::unique_ptr<unsigned char[]> block_;
    std::unique_ptr<platform::HeldFile> held_;
    std::size_t size_ = 0;
    std::optional<platform::FileStamp> opened_;
};

// The whole of source (- for standard input), refused before it is read when its size shows
// it too large (standard input: as soon as its count passes the limit). A regular file is
// mapped where it can be held still meanwhile (platform::HoldForReading): let the bytes go as
// soon as the library has framed them, since writers of the file wait for them. Throws
// Failure.
FileBytes ReadLocalFile(const std::string& source, Progress& progress);

// ": " and the system's reason the call just made failed; empty when none is known.
std::string Because();

// Throws Failure ("changed while it was being stored") when source's size or time is no
// longer what it was when bytes were read from it: bytes may mix two versions. Called once
// they are read and again once the library has framed a view.
void ExpectUnchanged(const std::string& source, const FileBytes& bytes);

// The last update a store of bytes carries: the file's modification time when it was opened,
// so that a later sync finds the stored copy as old as the bytes it holds; empty for no file.
std::string LastUpdateOf(const FileBytes& bytes);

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
    std::string because_;      // the system's reason for the failure, ": ..." or empty
};

}  // namespace revaduzor_cli
