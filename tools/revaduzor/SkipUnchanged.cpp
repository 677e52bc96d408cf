#include "SkipUnchanged.h"

#include <map>

#include "Command.h"
#include "Platform.h"
#include "SyncDecision.h"

namespace revaduzor_cli {

std::vector<const TreeEntry*> ChangedHere(Command& command, Session& session,
                                          const std::string& remote,
                                          const std::vector<const TreeEntry*>& files,
                                          const TreeOptions& options, std::size_t& skipped) {
    if (options.ignoreTimes || files.empty()) {
        return files;
    }
    const std::optional<RemoteTree> listed =
        WalkRemote(command, session, remote, options.jobs, true);
    std::map<std::string, const TreeEntry*> there;
    if (listed) {
        for (const TreeEntry& entry : listed->entries) {
            there[entry.relative] = &entry;
        }
    }
    std::vector<const TreeEntry*> changed;
    for (const TreeEntry* file : files) {
        const auto found = there.find(file->relative);
        const TreeEntry* other = found == there.end() ? nullptr : found->second;
        if (DecideSync(*file, other, options.modifyWindow) == SyncStep::upToDate) {
            ++skipped;
            command.Verbose("skipped " + Quoted(RemotePath(remote, file->relative)) +
                            ": unchanged");
        } else {
            changed.push_back(file);
        }
    }
    return changed;
}

std::vector<const TreeEntry*> ChangedThere(const Command& command, const std::string& local,
                                           const std::vector<const TreeEntry*>& files,
                                           const TreeOptions& options, std::size_t& skipped) {
    if (options.ignoreTimes) {
        return files;
    }
    std::vector<const TreeEntry*> changed;
    for (const TreeEntry* file : files) {
        const std::string output = LocalPath(local, file->relative);
        const std::optional<platform::FileStamp> stamp = platform::StampOf(output);
        TreeEntry here;
        here.relative = file->relative;
        if (stamp) {
            here.bytes = stamp->bytes;
            here.modified = stamp->modifiedNs / 1000000000;
        }
        if (stamp && DecideSync(here, file, options.modifyWindow) == SyncStep::upToDate) {
            ++skipped;
            command.Verbose("skipped " + Quoted(output) + ": unchanged");
        } else {
            changed.push_back(file);
        }
    }
    return changed;
}

}  // namespace revaduzor_cli
