// The platform seam of the storage service: one implementation file per platform
// (posix/Platform.cpp, win32/Platform.cpp), picked by the build. Everything here is safe to
// call from several threads at once; nothing keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "FreeBehind.h"

namespace storagesvc::platform {

// The encodings a request may declare. gb2312 is read and written as code page 936 (GBK) and
// big5 as code page 950, which is what a client on Windows really sends.
enum class Encoding { utf8, gb2312, big5 };

// Bytes in the encoding to UTF-8; false when they are not valid in it.
bool ToUtf8(Encoding encoding, const std::string& bytes, std::string& utf8);
// UTF-8 to bytes in the encoding; false when a character has no form in it.
bool FromUtf8(Encoding encoding, const std::string& utf8, std::string& bytes);

// One element child of the document's root.
struct Element {
    std::string name;
    std::string text;   // UTF-8, untrimmed
    bool plain = true;  // false when the element holds elements of its own
};

enum class ParseResult { ok, malformed, dtd };

// Parses a UTF-8 document without a declaration. No entity is substituted and nothing is
// loaded from outside; a document with a DTD is refused.
ParseResult ParseDocument(const std::string& utf8, std::string& rootName,
                          std::vector<Element>& children);

// Names on disk are UTF-8 bytes on POSIX and in the process's ANSI code page on Windows; a
// path with no form there is "unnamable" (Kind or Result) rather than some other file.

// What a path names, without following a symbolic link (or other reparse point).
enum class Kind { missing, file, folder, link, other, unnamable, error };
Kind Probe(const std::filesystem::path& path);

// Modification time as "YYYY-MM-DDTHH:MM:SSZ" (UTC); empty when it can't be read.
std::string ModifiedUtc(const std::filesystem::path& path);

enum class Result { ok, notFound, exists, wrongKind, notEmpty, unnamable, failed };

// One entry of a folder: its name in UTF-8, what it is (links not followed), its
// modification time as ModifiedUtc gives it, and a file's size.
struct FolderEntry {
    std::string name;
    Kind kind = Kind::other;
    std::string modified;
    std::uint64_t size = 0;
};

// Every entry of the folder but "." and "..". Entries whose name has no form the service can
// express (no UTF-8 form, or on Windows none in the ANSI code page) are left out; skipped tells
// whether there were any.
Result ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                  bool& skipped);

// A new folder (exists when anything has the name), a file removed, a folder removed only
// while empty (notEmpty otherwise).
Result MakeFolder(const std::filesystem::path& path);
Result RemoveFile(const std::filesystem::path& path);
Result RemoveEmptyFolder(const std::filesystem::path& path);
// Removes an upload's temporary file unless a writer (of any process) still has it open:
// true when it went.
bool RemoveUnusedTemp(const std::filesystem::path& path);

// Whether a file open for reading can be replaced by a rename, the reader going on reading
// the old bytes: then a reader need not hold off writers while it streams.
extern const bool kOpenFilesCanBeReplaced;

// A file opened for reading; refuses to open through a link at its last component.
class ReadFile {
public:
    ReadFile() = default;
    ~ReadFile();
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    Result Open(const std::filesystem::path& path);
    std::uint64_t Size() const { return size_; }
    std::string ModifiedUtc() const { return modified_; }
    // Bytes read into buffer (0 at the end); -1 on a read error.
    std::int64_t Read(unsigned char* buffer, std::size_t length);
    // The same from offset on, safe from several threads at once; where Read goes on from is
    // then anybody's guess.
    std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length);

private:
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    std::string modified_;
};

// A new file written beside its target under a temporary name, flushed to the disk, then
// renamed over the target (or onto a free name only), so the target is either the old file
// or the whole new one. Removed again unless committed.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file in folder with a unique name that starts with prefix: ok, unnamable
    // (the temporary name has no form on the disk), failed. Held as in use until committed or
    // discarded, so that no sweep (RemoveUnusedTemp) takes it meanwhile.
    Result Create(const std::filesystem::path& folder, const std::string& prefix);
    bool Write(const unsigned char* bytes, std::size_t length);
    bool Flush();
    // ok, exists (replace false and the target is there), failed. A file replaced is freed by
    // freeBehind when one is given.
    Result Commit(const std::filesystem::path& target, bool replace,
                  FreeBehind* freeBehind = nullptr);
    // After Commit: gives the committed file at target the modification time seconds (since
    // 1970 in UTC). False when it could not.
    bool SetModified(const std::filesystem::path& target, std::int64_t seconds);

private:
    void Discard();

    std::intptr_t handle_ = -1;
    std::filesystem::path path_;
};

// Renames a file, refusing to replace an existing target (exists).
Result RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace storagesvc::platform
