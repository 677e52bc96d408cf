#include "Platform.h"

#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <system_error>
#include <vector>

namespace revaduzor_cli::platform {

namespace {

std::atomic<bool> interrupted{false};

// Storing a flag is about all a signal handler may do; the reaction is left to code that polls
// Interrupted().
extern "C" void OnInterrupt(int) { interrupted.store(true); }

}  // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// POSIX streams make no difference between text and binary.
void UseBinaryStdio() {}

void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

// An empty value counts as unset: after NAME= this gives nullopt, while EnvIsSet says true.
std::optional<std::string> Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::string(value);
}

bool EnvIsSet(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

std::string CurrentFolder() {
    std::vector<char> name(PATH_MAX + 1);
    return getcwd(name.data(), name.size()) ? std::string(name.data()) : std::string();
}

void CatchInterrupts() {
    // Zeroed flags leave out SA_RESTART, so a blocking call can return with EINTR instead of going
    // on as if no signal had come. Neither signal ends the process by itself any longer.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that went away (get ... | head) is a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interrupted.load(); }

std::string LoginName() {
    // The account of the real user id comes first; USER, which anyone can set, counts only when
    // that account has no entry.
    if (const passwd* entry = getpwuid(getuid())) {
        return entry->pw_name ? entry->pw_name : "";
    }
    return Env("USER").value_or(std::string());
}

std::optional<unsigned> OpenToOthers(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & 077) == 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(status.st_mode & 07777);
}

std::string LastErrorText() {
    const int error = errno;
    return error == 0 ? std::string() : std::generic_category().message(error);
}

// rename swaps the name in one step, so a reader finds the old file or the new one. Across file
// systems it fails and from stays.
bool MoveReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// The names path leads to, link by link: path first, the file (or a missing name) last.
std::vector<std::string> LinkChain(const std::string& path) {
    // With /tmp/a linking to b, and /tmp/b to /var/c, the chain is /tmp/a, /tmp/b, /var/c.
    std::vector<std::string> chain{path};
    // The bound ends a loop of links: a link to itself gives 41 names, then stops.
    for (int hop = 0; hop < 40; ++hop) {
        const std::string& current = chain.back();
        struct stat link {};
        if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            break;
        }
        std::vector<char> to(PATH_MAX + 1);
        // readlink writes no terminating zero, so the length alone tells where the target ends.
        const ssize_t length = readlink(current.c_str(), to.data(), to.size() - 1);
        if (length <= 0) {
            break;
        }
        std::string next(to.data(), static_cast<std::size_t>(length));
        const std::size_t slash = current.rfind('/');
        // A relative target counts from the folder of its link, not from the current folder; a
        // link named without a slash is in the current folder already.
        if (next[0] != '/' && slash != std::string::npos) {
            next = current.substr(0, slash + 1) + next;
        }
        chain.push_back(next);
    }
    return chain;  // after a loop, creating the file fails
}

// A name of an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N).
bool NamesDescriptor(const std::vector<std::string>& chain) {
    // Every hop is looked at because /dev/stdout itself has neither prefix; on Linux it is the
    // next hop, /proc/self/fd/1, that shows it.
    return std::any_of(chain.begin(), chain.end(), [](const std::string& hop) {
        return hop.compare(0, 6, "/proc/") == 0 || hop.compare(0, 8, "/dev/fd/") == 0;
    });
}

}  // namespace

WriteTarget ResolveWriteTarget(const std::string& path) {
    const std::vector<std::string> chain = LinkChain(path);
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
        return {chain.back(), false, false};  // a dangling link creates the file it names
    }
    // Pipes, terminals and folders all end here, before the descriptor test, which therefore sees
    // regular files only.
    if (!S_ISREG(target.st_mode)) {
        // Written through the name as given: /dev/stdout may lead to a pipe with no path.
        return {path, true, false};
    }
    if (NamesDescriptor(chain)) {
        return {path, true, true};  // a stream redirected to a file: added to, not replaced
    }
    // Replacing the link's own name would leave the file behind it untouched, so the real path is
    // returned. Unlike LinkChain, realpath also resolves links among the parent folders. Its
    // buffer comes from malloc and is freed once copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        return {chain.back(), false, false};
    }
    WriteTarget found{resolved, false, false};
    std::free(resolved);
    return found;
}

// On success the caller owns the stream and name holds the new file's path; on failure name is
// left as it was and no file remains.
std::FILE* CreateBeside(const std::string& path, std::string& name) {
    mode_t mode = 0;
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once; it belongs to the
        // whole process, not to the thread. A mask of 022 gives mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    std::string pattern = path + ".revaduzor-part-XXXXXX";
    // mkstemp writes the name it chose over the six X, so pattern is the real path from here on.
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        return nullptr;
    }
    // mkstemp creates with mode 0600, and fchmod ignores the umask, which is why mode had it taken
    // off above.
    std::FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        // Without a stream nothing else owns the descriptor.
        close(fd);
        unlink(pattern.c_str());
        return nullptr;
    }
    name = pattern;
    return file;
}

std::optional<std::uint64_t> RegularFileSize(std::FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

namespace {

FileStamp StampOfStat(const struct stat& status) {
    FileStamp stamp;
    stamp.bytes = static_cast<std::uint64_t>(status.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                       status.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace

std::optional<FileStamp> StampOf(std::FILE* file) {
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return StampOfStat(status);
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return StampOfStat(status);
}

char DirSeparator() { return '/'; }

bool NameFitsHere(const std::string& name) { return name.find('/') == std::string::npos; }

std::optional<std::vector<LocalEntry>> ListLocalFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<LocalEntry> entries;
    while (const dirent* found = readdir(dir)) {
        const std::string name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + name;
        struct stat link {};
        struct stat status {};
        if (lstat(path.c_str(), &link) != 0) {
            continue;  // gone since
        }
        LocalEntry entry;
        entry.name = name;
        if (stat(path.c_str(), &status) != 0) {
            entry.danglingLink = S_ISLNK(link.st_mode);
            if (entry.danglingLink) {
                entries.push_back(std::move(entry));
            }
            continue;
        }
        if (S_ISREG(status.st_mode)) {
            entry.kind = LocalEntry::Kind::file;
        } else if (S_ISDIR(status.st_mode) && !S_ISLNK(link.st_mode)) {
            entry.kind = LocalEntry::Kind::folder;
        }
        entry.bytes = static_cast<std::uint64_t>(status.st_size);
        entry.modified = static_cast<std::int64_t>(status.st_mtime);
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return entries;
}

// Follows links, so a link to a folder is a folder here, though ListLocalFolder does not list it
// as one.
bool IsLocalFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool MakeLocalFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0777) == 0) {
        return true;
    }
    const int error = errno;  // kept for LastErrorText, past the look that follows
    if (IsLocalFolder(folder)) {
        return true;
    }
    errno = error;
    return false;
}

// Counts terminal columns: two Chinese characters, six bytes in UTF-8, take four. Text that does
// not decode, or that holds control characters, counts by its bytes.
std::size_t DisplayWidth(const std::string& text) {
    std::vector<wchar_t> wide(text.size() + 1);
    const std::size_t count = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (count == static_cast<std::size_t>(-1)) {
        return text.size();
    }
    const int width = wcswidth(wide.data(), count);
    return width < 0 ? text.size() : static_cast<std::size_t>(width);
}

void UseUserLocale() {
    std::setlocale(LC_ALL, "");
    // This is glibc's name for ASCII, the code set of the C locale, in which no other character
    // would decode.
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) {
        std::setlocale(LC_ALL, "C.UTF-8");  // where it exists; else plain ASCII stays
    }
}

std::size_t PrintableLength(const std::string& text, std::size_t at) {
    // A fresh state each time, so that one bad character does not affect the next call. Zero is
    // returned for a NUL, an invalid or cut-off sequence and a control character; é in UTF-8 gives
    // 2.
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (length == 0 || length == static_cast<std::size_t>(-1) ||
        length == static_cast<std::size_t>(-2)) {
        return 0;
    }
    // Refuses the control ranges up to 0x1f and from 0x7f to 0x9f, among them ESC, which a
    // terminal obeys instead of showing.
    return wide < 0x20 || (wide >= 0x7f && wide < 0xa0) ? 0 : length;
}

namespace {

bool IsUtf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// Each byte of text that starts no character of UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out += text[at++];
            continue;
        }
        // Decoded by hand: the locale need not be a UTF-8 one.
        const std::size_t length = byte < 0xc2 ? 0 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : byte < 0xf5 ? 4 : 0;
        // Lead bytes below 0xc2 are continuations or overlong forms, and those above 0xf4 lie past
        // U+10FFFF. The length test comes first, so the loop stays within text.
        bool good = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; good && i < length; ++i) {
            good = (static_cast<unsigned char>(text[at + i]) & 0xc0) == 0x80;
        }
        // The second byte settles the rest: after 0xe0 and 0xf0 a low one is an overlong form,
        // after 0xed a high one is a surrogate, and after 0xf4 a high one exceeds U+10FFFF.
        if (good && length == 3) {
            const auto next = static_cast<unsigned char>(text[at + 1]);
            good = !(byte == 0xe0 && next < 0xa0) && !(byte == 0xed && next >= 0xa0);
        } else if (good && length == 4) {
            const auto next = static_cast<unsigned char>(text[at + 1]);
            good = !(byte == 0xf0 && next < 0x90) && !(byte == 0xf4 && next >= 0x90);
        }
        if (good) {
            out.append(text, at, length);
            at += length;
        } else {
            // Only one byte is skipped, so what follows is kept: 0xe4 then A becomes U+FFFD and A.
            out += "\xef\xbf\xbd";
            ++at;
        }
    }
    return out;
}

}  // namespace

std::string ToUtf8(const std::string& text) {
    const char* codeset = nl_langinfo(CODESET);
    // ASCII needs no converter and passes through ValidUtf8 unchanged.
    if (IsUtf8(codeset) || std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) {
        return ValidUtf8(text);
    }
    const iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return ValidUtf8(text);
    }
    std::string out(text.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* at = &out[0];
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        // Even when it fails, iconv has moved the pointers and counts past what it converted, so
        // the loop goes on from the offending byte.
        if (iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            break;  // no room: cannot be, three bytes out for each byte in
        }
        // A byte that starts no character, or a character cut short at the end.
        if (outLeft < 3) {
            break;
        }
        std::memcpy(at, "\xef\xbf\xbd", 3);
        at += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
        // Puts the converter back in its initial shift state after the skipped byte.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// Strict where ToUtf8 is lenient: a character that iconv cannot convert gives nullopt, not a
// substitute, so the request never carries a changed name.
std::optional<std::string> ToRequestEncoding(const std::string& text,
                                             const std::string& encoding) {
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return text;  // ASCII reads the same in every code set here
    }
    const iconv_t converter = iconv_open(encoding.c_str(), nl_langinfo(CODESET));
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* at = &out[0];
    std::size_t outLeft = out.size();
    // iconv takes a non-const pointer but does not write to the input, hence the cast above.
    const std::size_t result = iconv(converter, &in, &inLeft, &at, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    // outLeft is the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace revaduzor_cli::platform
