/*
 * Turns a CLI11 parser into plain data: the tool's own entry first, with an empty name, then one
 * entry for each subcommand defined on it.
 */
#include "CommandTable.h"

namespace revaduzor_cli {

namespace {

CommandEntry EntryOf(const CLI::App& app, const std::string& name) {
    CommandEntry entry;
    entry.name = name;
    entry.description = app.get_description();
    for (const CLI::Option* option : app.get_options()) {
        if (!option->nonpositional()) {
            continue;  // positional arguments are completed as local files
        }
        OptionEntry named;
        named.shortNames = option->get_snames();
        named.longNames = option->get_lnames();
        named.description = option->get_description();
        // A flag expects no values, so its maximum is 0; an option that takes one has 1 or more.
        named.takesValue = option->get_expected_max() > 0;
        entry.options.push_back(std::move(named));
    }
    return entry;
}

}  // namespace

std::vector<CommandEntry> CommandTableOf(const CLI::App& app) {
    std::vector<CommandEntry> table{EntryOf(app, "")};
    // The filter matters: get_subcommands without one gives just the subcommands parsed on this
    // command line.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        table.push_back(EntryOf(*sub, sub->get_name()));
    }
    return table;
}

}  // namespace revaduzor_cli
