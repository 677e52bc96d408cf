/*
 * Moves file contents between the local disk and memory for transfers. ReadLocalFile loads a
 * source as FileBytes, along with a stamp of the file as it was opened, which ExpectUnchanged
 * later compares with the file on disk. FetchTarget goes the other way: its constructor opens a
 * destination, Write fills it, and Commit makes the result final. An ordinary file is written
 * under a temporary name and moved into place by Commit, so a target that is destroyed without it
 * leaves the old file alone.
 */
#include "LocalFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "LastUpdate.h"
#include "Output.h"
#include "Platform.h"
#include "Progress.h"
#include "largepages/LargePages.h"
#include "storagesvc/Limits.h"

namespace revaduzor_cli {

namespace {

// Also sets how often a long read reports progress and notices an interrupt, which happens once
// per piece.
constexpr std::size_t kChunk = 256 * 1024;
// From this size on a file is mapped where it can be held still: below it a read costs less
// than taking the hold.
constexpr std::uint64_t kHeldFrom = 1024 * 1024;

// The holder text has to end in "more", since the message goes on with "than the largest file".
Failure TooLarge(const std::string& holder) {
    return Failure(ExitCode::refused, holder + " than the largest file (" +
                                          std::to_string(storagesvc::kMaxFileBytes) +
                                          " bytes); nothing was sent");
}

}  // namespace

// Call it straight after the failure, before anything else can replace the system's last error;
// callers therefore store the text before they build their message.
std::string Because() {
    const std::string reason = platform::LastErrorText();
    return reason.empty() ? std::string() : ": " + reason;
}

// Reads source ("-" for standard input) in one of three ways: mapped when it is large and can be
// held, into one buffer when its size is known, and in pieces otherwise. Throws when it can't be
// opened or read, is too large, changes meanwhile, or the user interrupts.
FileBytes ReadLocalFile(const std::string& source, Progress& progress) {
    const bool standardInput = source == "-";
    std::FILE* in = standardInput ? stdin : std::fopen(source.c_str(), "rb");
    if (!in) {
        const std::string because = Because();
        throw Failure(ExitCode::localFile,
                      "cannot open " + Quoted(source) + " for reading" + because);
    }
    // Closes the file on every way out, throws included, but leaves standard input open.
    struct Closer {
        std::FILE* file;
        bool own;
        ~Closer() {
            if (own) {
                std::fclose(file);
            }
        }
    } closer{in, !standardInput};
    // Without a value the size can't be known ahead, and the limit is then checked while reading.
    const std::optional<std::uint64_t> size = platform::RegularFileSize(in);
    if (size && *size > storagesvc::kMaxFileBytes) {
        throw TooLarge(Quoted(source) + " holds " + std::to_string(*size) + " bytes, more");
    }
    const Failure grew = TooLarge(standardInput ? std::string("standard input holds more")
                                                : Quoted(source) + " grew, while it was read, to more");
    auto check = [&progress](std::uint64_t done) {
        progress.Bytes(done);
        if (platform::Interrupted()) {
            throw Failure(ExitCode::interrupted, "interrupted; nothing was sent");
        }
    };
    // Taken before the first byte is read, so that a change during the read shows up in
    // ExpectUnchanged. Standard input has no path to look at again and gets no stamp.
    const std::optional<platform::FileStamp> opened =
        standardInput ? std::nullopt : platform::StampOf(in);
    FileBytes bytes;
    std::unique_ptr<platform::HeldFile> held;
    // Standard input may have been read from already: it is read on from where it is.
    if (!standardInput && size && *size >= kHeldFrom &&
        (held = platform::HoldForReading(in, *size))) {
        // The file's own pages, neither copied nor faulted in afresh.
        bytes = FileBytes(std::move(held), static_cast<std::size_t>(*size));
        check(bytes.size());
    } else if (size) {
        // Read once into a buffer of its final size, its pages faulted in as few as can be.
        bytes = FileBytes(static_cast<std::size_t>(*size));
        largepages::AdviseLargeBlock(bytes.block(), bytes.size());
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t n =
                std::fread(bytes.block() + done, 1, std::min(kChunk, bytes.size() - done), in);
            done += n;
            check(done);
            // Either the end or an error; the ferror test further down tells them apart.
            if (n == 0) {
                break;
            }
        }
        // Fewer bytes than the size arrive when the file was cut short, or when standard input is
        // a file that had been read from already.
        bytes.Shorten(done);
        unsigned char more = 0;
        if (done == *size && std::fread(&more, 1, 1, in) == 1) {
            throw grew;  // the limit was checked against the size it had
        }
    } else {
        // In pieces while the total is unknown: one growing buffer would need half as much
        // again each time it moves.
        std::vector<std::vector<unsigned char>> pieces;
        std::uint64_t total = 0;
        for (;;) {
            std::vector<unsigned char> piece(kChunk);
            const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
            // Tested before the piece is stored, so no more than the limit is kept.
            if (total + n > storagesvc::kMaxFileBytes) {
                throw grew;
            }
            total += n;
            piece.resize(n);
            pieces.push_back(std::move(piece));
            check(total);
            // fread returns less than asked for only at the end or on an error, so a short piece
            // is the last.
            if (n < kChunk) {
                break;
            }
        }
        bytes = FileBytes(static_cast<std::size_t>(total));
        std::size_t at = 0;
        for (std::vector<unsigned char>& piece : pieces) {
            // The last piece is empty when the total is a multiple of kChunk: 524288 bytes give
            // two full pieces and an empty one, whose data() may be null and must not go to
            // memcpy.
            if (!piece.empty()) {
                std::memcpy(bytes.block() + at, piece.data(), piece.size());
            }
            at += piece.size();
            // Swapping with an empty vector gives the memory back at once, which clear() would
            // not, so the pieces shrink away while the copy fills.
            std::vector<unsigned char>().swap(piece);
        }
    }
    if (std::ferror(in) != 0) {
        const std::string because = Because();
        throw Failure(ExitCode::localFile, "cannot read " + Quoted(source) + because);
    }
    // Has to come first, as ExpectUnchanged takes the stamp from bytes and does nothing without
    // one.
    bytes.SetOpened(opened);
    ExpectUnchanged(source, bytes);
    progress.Done();
    return bytes;
}

// Looks the file up again by its path, so one that is gone counts as changed too. Bytes without a
// stamp pass, as there is nothing to compare.
void ExpectUnchanged(const std::string& source, const FileBytes& bytes) {
    if (!bytes.opened()) {
        return;
    }
    const std::optional<platform::FileStamp> now = platform::StampOf(source);
    if (!now || *now != *bytes.opened()) {
        throw Failure(ExitCode::localFile, Quoted(source) + " changed while it was being stored");
    }
}

std::string LastUpdateOf(const FileBytes& bytes) {
    if (!bytes.opened()) {
        return {};
    }
    // Whole seconds, rounded down, as a listing of the folder gives them.
    const std::int64_t ns = bytes.opened()->modifiedNs;
    // Division rounds towards zero, so a negative remainder takes one more off: -1500000000 ns
    // gives -2, not -1. FormatLastUpdate returns an empty text for such times before 1970.
    const std::int64_t seconds = ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
    return FormatLastUpdate(seconds);
}

namespace {

// An interrupt goes before the system's reason, since it may be what made the write fail.
Failure NotWritten(const std::string& target, const std::string& because) {
    if (platform::Interrupted()) {
        return Failure(ExitCode::interrupted, "interrupted; " + Quoted(target) + " left as it was");
    }
    return Failure(ExitCode::localFile, "cannot write " + Quoted(target) + because);
}

}  // namespace

// Opens one of three kinds of destination: standard output, a special target written in place, or
// a temporary file beside the final path. The last is the only one that sets temporary_, which is
// how Commit and the destructor know that there is something to move or remove.
FetchTarget::FetchTarget(std::string output) : output_(std::move(output)) {
    if (output_ == "-") {
        file_ = stdout;
        return;
    }
    const platform::WriteTarget target = platform::ResolveWriteTarget(output_);
    finalPath_ = target.path;
    if (target.special) {
        file_ = std::fopen(target.path.c_str(), target.append ? "ab" : "wb");
        if (!file_) {
            const std::string because = Because();
            throw Failure(ExitCode::localFile,
                          "cannot open " + Quoted(output_) + " for writing" + because);
        }
        return;
    }
    file_ = platform::CreateBeside(target.path, temporary_);
    if (!file_) {
        const std::string because = Because();
        throw Failure(ExitCode::localFile,
                      "cannot create a file beside " + Quoted(output_) + because);
    }
    // Written in pieces of kChunk: straight through, as stdio's buffer would split each piece
    // into two writes and copy a part of it.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

// Cleans up after a fetch that was not committed. The file is closed before it is removed, as some
// platforms refuse to delete an open one.
FetchTarget::~FetchTarget() {
    if (file_ && file_ != stdout) {
        std::fclose(file_);
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
    }
}

// Returns false instead of throwing and keeps the reason in because_, from which Failed() builds
// the error.
bool FetchTarget::Write(const unsigned char* bytes, std::size_t length) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(kChunk, length - done);
        if (std::fwrite(bytes + done, 1, n, file_) != n) {
            // Reads errno before calling Because(), which might change it.
            readerGone_ = file_ == stdout && errno == EPIPE;
            because_ = Because();
            return false;
        }
        done += n;
    }
    return true;
}


// Call once, after the last successful Write; until then an ordinary target keeps its old
// contents.
void FetchTarget::Commit() {
    if (file_ == stdout) {
        // Bytes may still sit in stdio's buffer, so a full disk or a closed pipe can first show up
        // here.
        if (std::fflush(stdout) != 0) {
            readerGone_ = errno == EPIPE;
            because_ = Because();
            throw Failed();
        }
        return;
    }
    // Closing can report a write error that came late, so its result decides whether the file may
    // replace the old one.
    const bool closed = std::fclose(file_) == 0;
    if (!closed) {
        because_ = Because();
    }
    // Cleared even when closing failed, as the stream is gone in either case and the destructor
    // must not close it again.
    file_ = nullptr;
    if (closed && !platform::Interrupted() && !temporary_.empty() &&
        !platform::MoveReplacing(temporary_, finalPath_)) {
        because_ = Because();
        throw Failed();
    }
    if (!closed || platform::Interrupted()) {
        throw Failed();
    }
    // The temporary name no longer belongs to this object, so the destructor must not remove it.
    temporary_.clear();
}


// The message is empty when the reader of a pipe has left, as with "| head"; the exit code still
// tells of the failure.
Failure FetchTarget::Failed() const {
    if (file_ != stdout) {
        return NotWritten(output_, because_);
    }
    return Failure(ExitCode::localFile,
                   readerGone_ ? "" : "cannot write to standard output" + because_);
}

}  // namespace revaduzor_cli
