// The tool's subcommands and options as data, read from its own command line parser, so that
// what is made from them (shell completion) names exactly what the tool takes.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace revaduzor_cli {

struct OptionEntry {
    std::vector<std::string> shortNames;  // "r" for -r
    std::vector<std::string> longNames;   // "recursive" for --recursive
    std::string description;
    bool takesValue = false;
};

struct CommandEntry {
    std::string name;  // empty for the tool itself
    std::string description;
    std::vector<OptionEntry> options;
};

// The tool itself first (its own options), then each subcommand in the order --help gives.
std::vector<CommandEntry> CommandTableOf(const CLI::App& app);

}  // namespace revaduzor_cli
