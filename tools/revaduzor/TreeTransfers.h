// Whole trees between a local folder and a folder of the store: put -r, get -r, list -r and
// sync, many requests at once.
#pragma once

#include <string>

#include "FilterRules.h"
#include "Output.h"

namespace revaduzor_cli {

class Command;
class Session;

struct TreeOptions {
    int jobs = 4;
    bool dryRun = false;
    bool onlyNew = false;      // put: never replace
    bool deleteExtra = false;  // sync: remove from the store what is no longer local
    int modifyWindow = 0;      // seconds two times of one file may differ by
    bool ignoreTimes = false;  // put, get: move every file, also one of the same size and time
    FilterOptions filters;
};

// Like cp -r local/. remote: makes remote and the folders beneath, stores every file.
JsonObject PutTree(Command& command, Session& session, const std::string& local,
                   const std::string& remote, const TreeOptions& options);
// Like cp -r remote/. local.
JsonObject GetTree(Command& command, Session& session, const std::string& remote,
                   const std::string& local, const TreeOptions& options);
// Every entry beneath remote, as list shows one folder's.
JsonObject ListTree(Command& command, Session& session, const std::string& remote,
                    const TreeOptions& options);
// Stores what is missing in remote or not the same there (size or LastUpdate) as here.
JsonObject SyncTree(Command& command, Session& session, const std::string& local,
                    const std::string& remote, const TreeOptions& options);

}  // namespace revaduzor_cli
