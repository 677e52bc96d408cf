// completion: the shell completion script for bash, zsh or fish, from the tool's own table of
// subcommands and options.
#include <cstdio>
#include <memory>

#include "Command.h"
#include "CommandTable.h"
#include "CompletionScripts.h"

namespace revaduzor_cli {

// Runs without Command::Run, so printing a script resolves no settings and opens no session.
void AddCompletionCommand(CLI::App& app) {
    // Shared with the callback below, because the parser writes the chosen shell into it after
    // this function has returned.
    auto shell = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand(
        "completion", "Print the shell completion script for bash, zsh or fish");
    sub->add_option("shell", *shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    sub->footer("  bash: revaduzor completion bash > ~/.local/share/bash-completion/completions/revaduzor\n"
                "  zsh:  revaduzor completion zsh > \"${fpath[1]}/_revaduzor\"\n"
                "  fish: revaduzor completion fish > ~/.config/fish/completions/revaduzor.fish");
    const CLI::App* tool = &app;
    // The table is built when the callback runs, not here, so it holds the subcommands app has by
    // then, completion itself among them.
    sub->callback([tool, shell] {
        const std::string script =
            CompletionScript(*shell, CommandTableOf(*tool), REVADUZOR_VERSION);
        std::fputs(script.c_str(), stdout);
        std::fflush(stdout);
    });
}

}  // namespace revaduzor_cli
