/*
 * Keeps the generations in a text file, one line per user, that running daemons poll and Bump
 * rewrites. Current answers from a table in memory and has Refresh look at the file at intervals;
 * a file that can't be read or parsed leaves the old table in force. Bump works on the file alone,
 * under a lock shared with other processes, and replaces it by rename, so a reader opens either
 * the old contents or the new.
 */
#include "KeyGenerationsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "netproto/Protocol.h"

namespace storaged {

namespace {

// A bump may go unnoticed by a running daemon for about this long.
constexpr auto kLookEvery = std::chrono::seconds(1);

// An absent file is a success with absent set and text left alone, so callers go on with an empty
// table.
bool ReadWhole(const std::string& path, std::string& text, bool& absent) {
    std::ifstream in(path, std::ios::binary);
    absent = false;
    if (!in) {
        absent = errno == ENOENT;
        return absent;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return !in.bad();
}

// Closes the descriptor, which drops its lock.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

std::string GenerationKey(const std::string& appId, const std::string& userId) {
    return netproto::EncodeId(appId) + "/" + netproto::EncodeId(userId);
}

std::string FormatGenerations(const GenerationTable& table) {
    std::string text;
    for (const auto& [user, generation] : table) {
        text += std::to_string(generation) + " " + user + "\n";
    }
    return text;
}

// One bad line rejects the whole text, and table is assigned only at the end, so a failure leaves
// it as it was. If a user appears twice, the later line wins.
bool ParseGenerations(const std::string& text, GenerationTable& table) {
    GenerationTable parsed;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::size_t slash = line.find('/', space == std::string::npos ? 0 : space);
        std::string app;
        std::string user;
        std::uint64_t generation = 0;
        // The order matters: the position checks come first, so substr never gets a missing space
        // or slash. The first character that is not a digit must be the space, which refuses "3x",
        // and from_chars refuses a number too large for 64 bits.
        if (space == 0 || space == std::string::npos || slash == std::string::npos ||
            line.find_first_not_of("0123456789") != space ||
            std::from_chars(line.data(), line.data() + space, generation).ec != std::errc{} ||
            !netproto::DecodeId(line.substr(space + 1, slash - space - 1), app) ||
            !netproto::DecodeId(line.substr(slash + 1), user) || user.empty()) {
            return false;
        }
        parsed[GenerationKey(app, user)] = generation;
    }
    table = std::move(parsed);
    return true;
}

std::string KeyGenerationsFile::PathIn(const std::string& root) {
    return root + "/revaduzor~key-generations";
}

KeyGenerationsFile::KeyGenerationsFile(std::string path,
                                       std::function<void(const std::string&)> log)
    : path_(std::move(path)), log_(std::move(log)) {}

// A user not in the table is at generation 0. The lock is held through Refresh, so other callers
// wait for the read rather than see a table half replaced.
std::uint64_t KeyGenerationsFile::Current(const std::string& appId, const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!looked_ || now - lastLook_ >= kLookEvery) {
        looked_ = true;
        lastLook_ = now;
        Refresh();
    }
    const auto found = table_.find(GenerationKey(appId, userId));
    return found == table_.end() ? 0 : found->second;
}

void KeyGenerationsFile::Refresh() {
    struct stat status {};
    Seen now;
    if (::stat(path_.c_str(), &status) == 0) {
        now.inode = status.st_ino;
        now.mtimeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                      status.st_mtim.tv_nsec;
        now.size = static_cast<std::int64_t>(status.st_size);
    } else if (errno != ENOENT) {
        log_("key generations " + path_ + " can't be looked at: " + std::strerror(errno) +
             "; the ones read before stay");
        return;
    }
    // An unchanged inode, time and size spare the read. The status was taken before reading, so a
    // file replaced in between looks different at the next look and is read again.
    if (!(now != seen_)) {
        return;
    }
    std::string text;
    bool absent = false;
    GenerationTable table;
    if (!ReadWhole(path_, text, absent) || (!absent && !ParseGenerations(text, table))) {
        log_("key generations " + path_ + " can't be read; the ones read before stay");
        return;
    }
    // Set only after a good read, so a file that failed to parse is tried again at the next look.
    seen_ = now;
    table_ = std::move(table);
}

bool KeyGenerationsFile::Bump(const std::string& path, const std::string& appId,
                              const std::string& userId, std::uint64_t& generation,
                              std::string& error) {
    // The lock is on a file of its own because the rename below puts a new inode at path; a lock
    // on the old one would not hold out a process that opens the new. It is held until return, so
    // two bumps can't start from the same number.
    const std::string lockPath = path + ".lock";
    const Descriptor lock{::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX) != 0) {
        error = "can't lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    bool absent = false;
    GenerationTable table;
    if (!ReadWhole(path, text, absent) || (!absent && !ParseGenerations(text, table))) {
        error = path + " can't be read";
        return false;
    }
    // A new user is inserted at 0, so the first bump gives 1.
    std::uint64_t& current = table[GenerationKey(appId, userId)];
    if (current == UINT64_MAX) {
        error = "the key generation of that user can't go higher";
        return false;
    }
    generation = ++current;
    text = FormatGenerations(table);
    const std::string partial = path + ".partial";
    // Readable by the daemons' user whoever revokes: generations are no secret.
    const Descriptor out{::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    bool written = out.fd >= 0;
    // write may take less than asked: of 100 bytes it may take 60, and the next round sends the
    // other 40.
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t wrote = ::write(out.fd, text.data() + done, text.size() - done);
        written = wrote > 0;
        done += written ? static_cast<std::size_t>(wrote) : 0;
    }
    // Synced before the rename, so that path doesn't come to name a file whose contents are not
    // yet on disk.
    if (!written || ::fsync(out.fd) != 0 || ::rename(partial.c_str(), path.c_str()) != 0) {
        error = "can't write " + path + ": " + std::strerror(errno);
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace storaged
