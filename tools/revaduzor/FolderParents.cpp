/*
 * Makes a folder together with the missing folders above it, working from the top down because
 * each one is made inside the one before. The path is first split into its prefixes, and each
 * prefix is then sent to the store and awaited before the next. With a plan, the folders are
 * listed instead, and nothing is made.
 */
#include "FolderParents.h"

#include "Command.h"
#include "DryRun.h"
#include "Progress.h"
#include "Tree.h"
#include "storagesvc/Status.h"

namespace revaduzor_cli {

std::vector<std::string> FoldersOnTheWay(const std::string& path) {
    const std::string canonical = Canonical(path);
    std::vector<std::string> folders;
    // The search starts at 1 to pass over the leading slash. For "/a/b" it finds 2 and adds "/a",
    // then finds nothing and adds the whole path. The break is needed then, since npos + 1 would
    // wrap to 0 and start again. "/" gives an empty list.
    for (std::size_t slash = canonical.find('/', 1); canonical != "/";
         slash = canonical.find('/', slash + 1)) {
        folders.push_back(canonical.substr(0, slash));
        if (slash == std::string::npos) {
            break;
        }
    }
    return folders;
}

// A failure throws and stops at that folder; the ones made before it stay, as nothing is undone.
std::size_t MakeFolderWithParents(Command& command, Session& session, const std::string& path,
                                  DryRun* plan) {
    constexpr int kExists = static_cast<int>(storagesvc::Status::alreadyExists);
    const std::vector<std::string> folders = FoldersOnTheWay(path);
    std::size_t made = 0;
    for (const std::string& folder : folders) {
        const std::size_t slash = folder.rfind('/');
        const std::string what = "make-folder " + Quoted(folder);
        Progress progress(command.ShowProgress(), "make-folder");
        if (plan) {
            // What exists is read, so that only what is missing is named.
            const Reply listed =
                session.Await(session.storage().ListFolder(command.settings().diskId,
                                                           command.Remote(folder)),
                              command.WaitMs(), progress);
            // Only a missing folder is planned. Any other answer goes to Check, and the reply's
            // status is not read unless it has items.
            if (!listed.items.empty() &&
                listed.Status() == static_cast<int>(storagesvc::Status::notFound)) {
                plan->Would("make folder", folder);
                ++made;
            } else {
                Command::Check(listed, what);
            }
            continue;
        }
        // The parent is passed with its slash: "/a/b" becomes "/a/" and "b", and "/a" becomes "/"
        // and "a".
        const reVaduzor::TaskId id = session.storage().FolderAct06(
            command.settings().diskId, command.Remote(folder.substr(0, slash + 1)),
            command.Remote(folder.substr(slash + 1)), command.settings().timeoutMs);
        // An id of -1 means that no task was started, so there is no reply to wait for.
        if (id == -1) {
            throw Session::RefusedByLibrary(what);
        }
        const Reply reply = session.Await(id, command.WaitMs(), progress);
        Command::Check(reply, what, kExists);
        // Only folders really made are counted; one that existed gets past Check through kExists.
        // The last folder is recognised by its address, which works because the loop goes by
        // reference.
        if (reply.Status() == 0) {
            ++made;
        } else if (&folder == &folders.back()) {
            // Taken: by a folder is fine, by a file is not (its listing says "is a file").
            Command::Check(session.Await(session.storage().ListFolder(command.settings().diskId,
                                                                      command.Remote(folder)),
                                         command.WaitMs(), progress),
                           what);
        }
    }
    return made;
}

}  // namespace revaduzor_cli
