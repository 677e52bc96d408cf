// revaduzor: list, fetch and store files through the reVaduzor library, as a host does.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Command.h"
#include "DashedFileHint.h"
#include "ExitCode.h"
#include "Output.h"
#include "Platform.h"
#include "storagesvc/Limits.h"

int main(int argc, char** argv) {
    using namespace revaduzor_cli;
    platform::UseUserLocale();
    platform::UseBinaryStdio();
    platform::CatchInterrupts();

    CLI::App app("Lists, fetches and stores files of a reVaduzor store.\n"
                 "The largest file is " + std::to_string(storagesvc::kMaxFileBytes) +
                 " bytes (512 MiB), on every route and both ways.\n"
                 "Exit codes: 0 ok, 1 local file, 2 usage, 3 refused argument, 4 not sent,\n"
                 "5 not found, 6 other service status, 7 transport, 8 authentication or\n"
                 "settings, 9 check found differences, 130 interrupted.",
                 "revaduzor");
    // The library and the command service have no call that tells their version; they come
    // from the same build as the tool, whose version they share.
    app.set_version_flag(
        "--version",
        std::string("revaduzor " REVADUZOR_VERSION "\n"
                    "reVaduzor library " REVADUZOR_VERSION " (the build's)\n"
                    "WYCmdSvc command service " REVADUZOR_VERSION " (the build's)"),
        "print the versions of the tool, the library and the command service");
    app.require_subcommand(1);
    // Store paths start with '/', which CLI11 would take for options on Windows; subcommands
    // inherit this.
    app.allow_windows_style_options(false);
    Command command;
    AddListCommand(app, command);
    AddTransferCommands(app, command);
    AddFileCommands(app, command);
    AddFolderCommands(app, command);
    AddAboutCommand(app, command);
    AddSyncCommand(app, command);
    AddCheckCommand(app, command);
    AddSizeCommand(app, command);
    AddPurgeCommand(app, command);
    AddCompletionCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int printed = app.exit(error);
        if (printed == 0) {
            return 0;
        }
        const std::string hint = DashedFileHint(argc, argv);
        if (!hint.empty()) {
            PrintMessage(hint);
        }
        // A script that asked for JSON reads its error as JSON too. The flag is looked for
        // by hand: the command line that holds it did not parse.
        const bool json = std::any_of(argv + 1, argv + argc, [](const char* argument) {
            return std::strcmp(argument, "--json") == 0;
        });
        if (json) {
            JsonObject usage;
            const std::vector<CLI::App*> chosen = app.get_subcommands();
            if (!chosen.empty()) {
                usage.Add("command", chosen.front()->get_name());
            }
            usage.Add("error", ExitCodeName(ExitCode::usage)).Add("message", error.what());
            if (!hint.empty()) {
                usage.Add("hint", hint);
            }
            PrintLine(usage.str());
        }
        return static_cast<int>(ExitCode::usage);
    }
    return command.exitCode();
}
