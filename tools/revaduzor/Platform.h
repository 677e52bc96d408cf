// What the tool needs from the operating system, one implementation file per platform
// (posix/, win32/). Called from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace revaduzor_cli::platform {

// True when standard error is a terminal, so progress may be drawn on it.
bool StderrIsTerminal();

// Standard input and output carry file bytes unchanged (no line-end translation).
void UseBinaryStdio();

// Sets a variable of this process's environment, seen by the libraries it loads afterwards.
void SetEnv(const std::string& name, const std::string& value);

// The value of an environment variable; nullopt when unset or empty.
std::optional<std::string> Env(const std::string& name);
// True when the variable is set, even to nothing.
bool EnvIsSet(const std::string& name);

// The folder relative names are taken from; empty when unknown.
std::string CurrentFolder();

// After this, an interrupt (Ctrl-C, SIGINT/SIGTERM) only sets the flag Interrupted() reads.
void CatchInterrupts();
bool Interrupted();

// The name of the user running the tool; empty when unknown.
std::string LoginName();

// The permission bits of the file path names when they let users other than its owner read
// or write it (group or others), as a key file must not; nullopt when they don't, or on a
// platform where its permissions are not such bits.
std::optional<unsigned> OpenToOthers(const std::string& path);

// Why the call just failed, in the system's words (errno's text; on Windows, the last system
// error's when one is set); empty when nothing tells. Taken at once, before another call.
std::string LastErrorText();

// Moves from over to, replacing to if it exists; false on failure.
bool MoveReplacing(const std::string& from, const std::string& to);

// What a fetched file is written to.
struct WriteTarget {
    // The file path names once its symbolic links are followed; path itself when none.
    std::string path;
    // It exists and is no regular file (a device, FIFO, socket, pipe, console): written
    // through in place, never replaced.
    bool special = false;
    // A regular file reached through a descriptor's name (/dev/stdout redirected to a file):
    // written at its end, as the stream it stands for.
    bool append = false;
};
WriteTarget ResolveWriteTarget(const std::string& path);

// A new file in path's folder, created exclusively under a name of its own that starts with
// path, open for binary writing, with the permissions path has (or a new file would get);
// its name in name. Null on failure.
std::FILE* CreateBeside(const std::string& path, std::string& name);

// The size of the open file when it is a regular file, before anything is read from it;
// nullopt for a pipe, a terminal or a device.
std::optional<std::uint64_t> RegularFileSize(std::FILE* file);

// What tells a regular file's content changed: its size and its modification time, to the
// file system's own resolution.
struct FileStamp {
    std::uint64_t bytes = 0;
    std::int64_t modifiedNs = 0;  // since 1970 in UTC
    bool operator==(const FileStamp& other) const {
        return bytes == other.bytes && modifiedNs == other.modifiedNs;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
// The open file's, and the one path names now (through links); nullopt when it can't be
// had or it is no regular file.
std::optional<FileStamp> StampOf(std::FILE* file);
std::optional<FileStamp> StampOf(const std::string& path);

char DirSeparator();

// Whether a name a listing of the store gives can be a file's or folder's name here, and
// means no other place: false for a separator or a drive or stream mark of this platform.
bool NameFitsHere(const std::string& name);

// One entry of a local folder. A link is taken for what it names, except a link to a folder,
// which is left out so that a walk can't loop.
struct LocalEntry {
    std::string name;
    enum class Kind { file, folder, other } kind = Kind::other;
    std::uint64_t bytes = 0;
    std::int64_t modified = 0;  // seconds since 1970 in UTC
    bool danglingLink = false;  // (other) a symbolic link to nothing
};
// The entries of folder, without . and ..; nullopt when it is no folder or can't be read.
std::optional<std::vector<LocalEntry>> ListLocalFolder(const std::string& folder);
// True when path is a folder (through links).
bool IsLocalFolder(const std::string& path);
// Makes folder; true when it exists as a folder afterwards.
bool MakeLocalFolder(const std::string& folder);

// Columns text takes on a terminal; in a double-byte code page that is its byte count.
std::size_t DisplayWidth(const std::string& text);

// Sets the C library's locale from the environment, so that the library hands reply text to
// this process in its own code set. A locale of plain ASCII (C, POSIX) is taken as its UTF-8
// form, so that names outside ASCII are not lost on their way from the library.
void UseUserLocale();

// The bytes of the character of this process's code set that starts at text[at]; 0 when it
// is a control character (C0 or C1) or no character at all.
std::size_t PrintableLength(const std::string& text, std::size_t at);

// text, in this process's code set (the locale's on POSIX, the ANSI code page on Windows),
// rewritten in UTF-8; a byte that starts no character of the code set becomes U+FFFD.
std::string ToUtf8(const std::string& text);

// text, in this process's code set (the locale's on POSIX, the ANSI code page on Windows),
// rewritten in encoding ("gb2312" or "big5"), which the library declares for its requests;
// nullopt when some character has no form there.
std::optional<std::string> ToRequestEncoding(const std::string& text,
                                             const std::string& encoding);

}  // namespace revaduzor_cli::platform
