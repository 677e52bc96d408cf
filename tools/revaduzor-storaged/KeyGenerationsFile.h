// Users' key generations in one small file under a local store's root, shared by every daemon
// on that folder. Each line is "<generation> <app id>/<user id>", the ids percent-encoded as
// they travel; a user with no line is at generation 0. The file is replaced whole (written
// aside, then renamed), so a reader sees the old table or the new one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "netproto/KeyGenerations.h"

namespace storaged {

using GenerationTable = std::map<std::string, std::uint64_t>;  // "<app>/<user>", encoded

// The table's key of one user (decoded ids).
std::string GenerationKey(const std::string& appId, const std::string& userId);
// The file's text of `table`, and back; Parse fails on any line it can't read.
std::string FormatGenerations(const GenerationTable& table);
bool ParseGenerations(const std::string& text, GenerationTable& table);

class KeyGenerationsFile final : public netproto::KeyGenerations {
public:
    // Where a local store at `root` keeps it (a name no app id can take).
    static std::string PathIn(const std::string& root);

    // `log` hears of a file that can't be read; the table read before is kept then.
    KeyGenerationsFile(std::string path, std::function<void(const std::string&)> log);

    // Looks at the file's status at most once a second, reads it again when it changed.
    std::uint64_t Current(const std::string& appId, const std::string& userId) override;

    // Moves one user to its next generation, under a lock that other bumps of the same file
    // wait for; `generation` is the new one. False with `error` set when the file can't be
    // read or written (nothing changed then).
    static bool Bump(const std::string& path, const std::string& appId, const std::string& userId,
                     std::uint64_t& generation, std::string& error);

private:
    struct Seen {
        ino_t inode = 0;
        std::int64_t mtimeNs = -1;
        std::int64_t size = -1;
        bool operator!=(const Seen& other) const {
            return inode != other.inode || mtimeNs != other.mtimeNs || size != other.size;
        }
    };
    void Refresh();

    const std::string path_;
    const std::function<void(const std::string&)> log_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point lastLook_{};  // guarded by mutex_
    bool looked_ = false;                               // guarded by mutex_
    Seen seen_;                                         // guarded by mutex_
    GenerationTable table_;                             // guarded by mutex_
};

}  // namespace storaged
