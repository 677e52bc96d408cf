// What every subcommand shares: its options, the settings it resolves, the session it runs
// in, and how its outcome becomes output and an exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "ExitCode.h"
#include "Output.h"
#include "Session.h"
#include "Settings.h"

namespace revaduzor_cli {

class Progress;
struct FilterOptions;
struct TreeOptions;

// How much tree work may hold and send at once: --max-memory and --bwlimit.
struct TransferLimits {
    std::uint64_t maxMemory = 0;
    std::uint64_t bytesPerSecond = 0;  // 0: no limit
};

class Command {
public:
    Command();

    // Adds the options every subcommand takes to sub.
    void AddCommonOptions(CLI::App& sub);
    // Adds --jobs and --dry-run, for work on many files.
    static void AddTreeOptions(CLI::App& sub, TreeOptions& options);
    // Adds --include, --exclude, --min-size, --max-size and --max-age.
    static void AddFilterOptions(CLI::App& sub, FilterOptions& options);
    // Adds --max-memory and --bwlimit, for work that moves files.
    void AddTransferOptions(CLI::App& sub);

    // Resolves the settings, opens a session, runs body in it and turns a Failure into its
    // message and exit code. body returns the JSON object of its result (printed with
    // --json); its own human output it prints itself.
    void Run(const std::string& name, const std::function<JsonObject(Session&)>& body);

    // Sends nothing itself: waits for the request id with the command's time-out and turns a
    // status other than success into a Failure naming what.
    Reply Expect(Session& session, reVaduzor::TaskId id, const std::string& what,
                 Progress& progress);

    // Throws a Failure naming what unless reply is a success (or, when given, has the one
    // status also taken for one).
    static void Check(const Reply& reply, const std::string& what, int alsoFine = 0);
    // The time a request is given to answer, and then some: a listing always has 20000 ms.
    int WaitMs() const;

    // A store path as the library sends it: in the encoding the region's requests declare.
    // Throws Failure (refused) when it has no form there.
    std::string Remote(const std::string& path) const;

    bool json() const { return given_.json; }
    bool quiet() const { return given_.quiet; }
    // Progress only on a terminal, and not with --quiet or --json.
    bool ShowProgress() const;
    // A line for standard error unless --quiet or --json.
    void Tell(const std::string& message) const;
    // A line of one file's outcome ("stored /a/b.txt"): on standard error with -v (unless
    // --quiet or --json), and in the --log-file with -v.
    void Verbose(const std::string& line) const;

    const TransferLimits& limits() const { return limits_; }
    // The exit code of a command whose result is printed all the same (check's differences).
    void EndWith(ExitCode code) { endWith_ = code; }

    const Settings& settings() const { return settings_; }
    int exitCode() const { return exitCode_; }

private:
    // Throws the message of a store refused for its user's quota, with the daemon's figures;
    // returns when they can't be had.
    void ExplainOverQuota(const std::string& what) const;

    CommandLine given_;
    Settings settings_;
    std::string maxMemory_, bwlimit_, logFile_;
    TransferLimits limits_;
    ExitCode endWith_ = ExitCode::ok;
    int exitCode_ = 0;

    // --max-memory's and --bwlimit's values; throws Failure (usage) for one that can't be read.
    void ResolveLimits();
};

// Each adds its subcommands to app; they run through command.
void AddListCommand(CLI::App& app, Command& command);
void AddTransferCommands(CLI::App& app, Command& command);  // get, put
void AddFileCommands(CLI::App& app, Command& command);      // rename, delete
void AddFolderCommands(CLI::App& app, Command& command);    // make-folder, remove-folder
void AddSyncCommand(CLI::App& app, Command& command);
void AddCheckCommand(CLI::App& app, Command& command);
void AddSizeCommand(CLI::App& app, Command& command);
void AddAboutCommand(CLI::App& app, Command& command);      // the user's usage and quota
void AddPurgeCommand(CLI::App& app, Command& command);  // delete -r by another name
// Last: it reads the table of every subcommand added before.
void AddCompletionCommand(CLI::App& app);

}  // namespace revaduzor_cli
