// The storage service on POSIX: iconv for the encodings, libxml2 for the request document,
// open/lstat/renameat2 for the files. Names on disk are UTF-8 bytes.
#include "Platform.h"
#include "UtcTime.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace storagesvc::platform {

// A rename replaces the name; the open file lives on until it is closed.
const bool kOpenFilesCanBeReplaced = true;

namespace {

// CP936 is a superset of GB 2312, so characters outside the plain GB 2312 table convert as well.
// The utf8 case leaves the switch for the return at the end, which also serves a value outside the
// enum.
const char* IconvName(Encoding encoding) {
    switch (encoding) {
        case Encoding::gb2312: return "CP936";
        case Encoding::big5: return "CP950";
        case Encoding::utf8: break;
    }
    return "UTF-8";
}

// Converts the whole string or fails: one character without a counterpart makes the result false,
// and out may then hold the part converted before it. Note the order of the first two arguments,
// target before source, as iconv_open takes them.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    out.clear();
    char* source = const_cast<char*>(in.data());
    std::size_t sourceLeft = in.size();
    char buffer[4096];
    // Each round converts as much as fits in the 4096-byte buffer, and iconv itself moves source
    // and sourceLeft forward. 10000 ASCII bytes take three rounds: 4096, 4096 and 1808. Empty
    // input skips the loop and gives an empty result.
    while (sourceLeft > 0) {
        char* target = buffer;
        std::size_t targetLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &source, &sourceLeft, &target, &targetLeft);
        out.append(buffer, sizeof buffer - targetLeft);
        // E2BIG only asks for another round; EILSEQ and EINVAL mean a character that has no
        // form on the other side, or a truncated one.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    // A call without input makes iconv put out whatever it still holds back, such as a closing
    // shift sequence; without it the end of the text could be lost.
    char* target = buffer;
    std::size_t targetLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &target, &targetLeft) == static_cast<std::size_t>(-1)) {
        return false;
    }
    out.append(buffer, sizeof buffer - targetLeft);
    return true;
}

std::string FormatUtc(time_t seconds) { return storagesvc::FormatUtc(static_cast<std::int64_t>(seconds)); }

// ENOTDIR counts as not found because a file stands where the path needs a folder. ELOOP and
// EEXIST from rmdir have another meaning for their callers, so ReadFile::Open and
// RemoveEmptyFolder look at those before they come here.
Result FromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return Result::notFound;
        case EEXIST: return Result::exists;
        case EISDIR: return Result::wrongKind;
        case ENOTEMPTY: return Result::notEmpty;
        default: return Result::failed;
    }
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

bool ToUtf8(Encoding encoding, const std::string& bytes, std::string& utf8) {
    return Convert("UTF-8", IconvName(encoding), bytes, utf8);
}

// With Encoding::utf8 this converts UTF-8 to itself, which changes nothing but fails on malformed
// bytes; ListFolder uses it as a validity check.
bool FromUtf8(Encoding encoding, const std::string& utf8, std::string& bytes) {
    return Convert(IconvName(encoding), "UTF-8", utf8, bytes);
}

// Expects text already converted to UTF-8. The outputs are touched only once the document has
// parsed, has no DTD and has a root.
ParseResult ParseDocument(const std::string& utf8, std::string& rootName,
                          std::vector<Element>& children) {
    // xmlReadMemory takes the length as an int, so a longer text would be cut or turn negative in
    // the cast.
    if (utf8.size() > INT_MAX) return ParseResult::malformed;
    // No XML_PARSE_NOENT: entities stay unsubstituted and external ones unloaded.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The encoding passed here overrides the one the document declares, which no longer fits after
    // the conversion to UTF-8.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options),
        xmlFreeDoc);
    if (!doc) return ParseResult::malformed;
    // libxml2 2.9 has no option that refuses a DTD; it always parses the internal subset.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr) return ParseResult::dtd;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return ParseResult::malformed;
    rootName = reinterpret_cast<const char*>(root->name);
    children.clear();
    // Only direct children of the root become elements, in document order and with duplicates
    // kept; white space and comments between them are passed over.
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        Element element;
        element.name = reinterpret_cast<const char*>(node->name);
        for (const xmlNode* inner = node->children; inner != nullptr; inner = inner->next) {
            // The text gathered below runs through nested elements too: <A>x<B>y</B></A> gives
            // "xy". Clearing plain lets the caller tell that from an element that holds just "xy".
            if (inner->type == XML_ELEMENT_NODE || inner->type == XML_ENTITY_REF_NODE) {
                element.plain = false;
            }
        }
        // xmlNodeGetContent returns a copy that the caller owns, hence the xmlFree.
        std::unique_ptr<xmlChar, void (*)(void*)> text(xmlNodeGetContent(node), xmlFree);
        if (text) element.text = reinterpret_cast<const char*>(text.get());
        children.push_back(std::move(element));
    }
    return ParseResult::ok;
}

// Uses lstat, so a link is reported as a link whatever it points to, even when its target is gone.
Kind Probe(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::error;
    }
    if (S_ISLNK(info.st_mode)) return Kind::link;
    if (S_ISREG(info.st_mode)) return Kind::file;
    if (S_ISDIR(info.st_mode)) return Kind::folder;
    return Kind::other;
}

std::string ModifiedUtc(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return {};
    return FormatUtc(info.st_mtime);
}

Result ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                  bool& skipped) {
    entries.clear();
    skipped = false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return FromErrno(errno);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) return errno == 0 ? Result::ok : Result::failed;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string checked;
        if (!FromUtf8(Encoding::utf8, name, checked)) {
            skipped = true;
            continue;
        }
        const std::filesystem::path path = folder / name;
        FolderEntry found{name, Probe(path), ModifiedUtc(path)};
        struct stat info {};
        if (found.kind == Kind::file && lstat(path.c_str(), &info) == 0) {
            found.size = static_cast<std::uint64_t>(info.st_size);
        }
        entries.push_back(std::move(found));
    }
}

Result MakeFolder(const std::filesystem::path& path) {
    return mkdir(path.c_str(), 0777) == 0 ? Result::ok : FromErrno(errno);
}

Result RemoveFile(const std::filesystem::path& path) {
    return unlink(path.c_str()) == 0 ? Result::ok : FromErrno(errno);
}

// A writer holds its temporary under an exclusive lock (TempFile::Create), which the system
// lets go when the writer's process dies.
bool RemoveUnusedTemp(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool unused = flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = unused && unlink(path.c_str()) == 0;
    close(fd);
    return removed;
}

Result RemoveEmptyFolder(const std::filesystem::path& path) {
    if (rmdir(path.c_str()) == 0) return Result::ok;
    // POSIX lets rmdir say EEXIST for a folder that holds entries.
    return errno == EEXIST ? Result::notEmpty : FromErrno(errno);
}

ReadFile::~ReadFile() {
    if (handle_ >= 0) close(Fd(handle_));
}

Result ReadFile::Open(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in the file's place after the probe can't hold the
    // request; it is refused below like any other file that is not a regular one.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ELOOP ? Result::wrongKind : FromErrno(errno);
    // Stored before the checks, so that the destructor closes the descriptor when one of them
    // fails.
    handle_ = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0) return Result::failed;
    if (!S_ISREG(info.st_mode)) return Result::wrongKind;
    size_ = static_cast<std::uint64_t>(info.st_size);
    modified_ = FormatUtc(info.st_mtime);
    return Result::ok;
}

// May return fewer bytes than asked for; 0 means the end of the file. A call interrupted by a
// signal is repeated, not reported as a failure.
std::int64_t ReadFile::Read(unsigned char* buffer, std::size_t length) {
    for (;;) {
        const ssize_t n = read(Fd(handle_), buffer, length);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

// pread leaves the descriptor's own position alone, so parallel calls don't disturb each other.
std::int64_t ReadFile::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) {
    for (;;) {
        const ssize_t n = pread(Fd(handle_), buffer, length, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

TempFile::~TempFile() { Discard(); }

Result TempFile::Create(const std::filesystem::path& folder, const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = (folder / (prefix + "XXXXXX")).string();
        const int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return Result::failed;
        // Locked as in use; a sweep that took it between its making and the lock has unlinked
        // it, and then a new one is made.
        struct stat made {};
        struct stat named {};
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &made) != 0) {
            close(fd);
            unlink(name.c_str());
            return Result::failed;
        }
        if (lstat(name.c_str(), &named) != 0 || named.st_ino != made.st_ino ||
            named.st_dev != made.st_dev) {
            close(fd);
            continue;
        }
        handle_ = fd;
        path_ = name;
        return Result::ok;
    }
    return Result::failed;
}

// write may take only part of the bytes. If it takes 600000 of 1048576, the next round starts at
// byte 600000 with 448576 left.
bool TempFile::Write(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(Fd(handle_), bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Commit doesn't flush the file's contents, so this has to come before it; otherwise the new name
// could outlast a crash that the bytes did not.
bool TempFile::Flush() { return fsync(Fd(handle_)) == 0; }

Result TempFile::Commit(const std::filesystem::path& target, bool replace,
                        FreeBehind* freeBehind) {
    // The old file must be opened before the rename, while its name still leads to it. The open
    // descriptor then keeps its blocks from being freed inside rename; that happens when the
    // FreeBehind worker closes it.
    const std::intptr_t replaced = replace && freeBehind ? freeBehind->Hold(target) : -1;
    const Result result =
        replace ? (rename(path_.c_str(), target.c_str()) == 0 ? Result::ok : FromErrno(errno))
                : RenameNoReplace(path_, target);
    // Runs after a failed rename too, or the held descriptor would stay open; -1 is ignored.
    if (freeBehind) freeBehind->Release(replaced);
    if (result != Result::ok) return result == Result::exists ? result : Result::failed;
    // The temporary name is gone now. With path_ empty, Discard only closes the handle and unlinks
    // nothing.
    path_.clear();
    // The rename itself reaches the disk only with its folder.
    const int folder = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return Result::ok;
}

bool TempFile::SetModified(const std::filesystem::path&, std::int64_t seconds) {
    // Through the descriptor, which still names the file committed whatever took its name.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return handle_ >= 0 && futimens(Fd(handle_), times) == 0;
}

// Also run by the destructor, so an uncommitted file disappears with its object. Both members are
// reset, which makes a second call do nothing.
void TempFile::Discard() {
    if (handle_ >= 0) close(Fd(handle_));
    handle_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

Result RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Result::ok;
    }
    if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno);
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target too.
    if (link(from.c_str(), to.c_str()) != 0) return FromErrno(errno);
    // Until this unlink the file has both names; removing the old one completes the rename.
    unlink(from.c_str());
    return Result::ok;
}

}  // namespace storagesvc::platform
