// about: the user's usage and quota, as the daemon keeps them.
#include "Command.h"
#include "UsageQuery.h"

namespace revaduzor_cli {
namespace {

// A value of kNone means no limit, so it must be tested before it is printed as a number. With
// unit "files", 500 gives "500 files" and kNone gives "files unlimited".
std::string Limit(std::uint64_t value, const char* unit) {
    return value == netproto::UsageFigures::kNone ? std::string(unit) + " unlimited"
                                                   : std::to_string(value) + " " + unit;
}

// Returns the same json it was given, so calls can be chained. With kNone the name is absent from
// the object, and a reader must take the absence as unlimited.
JsonObject& AddLimit(JsonObject& json, const std::string& name, std::uint64_t value) {
    // No limit is left out: a number that big has no exact JSON form.
    if (value != netproto::UsageFigures::kNone) json.Add(name, static_cast<long long>(value));
    return json;
}

}  // namespace

void AddAboutCommand(CLI::App& app, Command& command) {
    CLI::App* sub = app.add_subcommand("about", "Show your user's usage and quota (from the daemon)");
    command.AddCommonOptions(*sub);
    sub->callback([&command] {
        // The session goes unused, since AskUsage needs only the settings. Run still opens one
        // first, so a failure there ends the command before the figures are asked for.
        command.Run("about", [&](Session&) {
            const Settings& settings = command.settings();
            const netproto::UsageFigures figures = AskUsage(settings);
            if (!command.json()) {
                PrintLine("user " + Quoted(settings.userId) + " of app " + Quoted(settings.appId));
                PrintLine("used: " + std::to_string(figures.bytes) + " bytes in " +
                          std::to_string(figures.files) + " files");
                PrintLine("quota: " + Limit(figures.quotaBytes, "bytes") + ", " +
                          Limit(figures.quotaFiles, "files"));
            }
            // Built whether or not --json was given; Run prints it only with --json.
            JsonObject json;
            json.Add("appId", settings.appId)
                .Add("userId", settings.userId)
                .Add("bytes", static_cast<long long>(figures.bytes))
                .Add("files", static_cast<long long>(figures.files));
            AddLimit(json, "quotaBytes", figures.quotaBytes);
            AddLimit(json, "quotaFiles", figures.quotaFiles);
            return json;
        });
    });
}

}  // namespace revaduzor_cli
