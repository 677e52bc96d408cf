/*
 * Reads the settings of a stress run from environment variables, once, into one object the whole
 * process shares. Bad input throws from the call that builds the object instead of falling back to
 * a default. One table of names serves both directions, parsing the skip list and writing it back
 * for the log.
 */
#include "StressOptions.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace librarytest {

namespace {

const std::pair<Scenario, const char*> kNames[] = {
    {Scenario::ExtraUnadvise, "extra-unadvise"},
    {Scenario::ReleaseFinished, "release-finished"},
    {Scenario::CancelInSink, "cancel-in-sink"},
    {Scenario::FiniInSink, "fini-in-sink"},
    {Scenario::AdviseDuringFini, "advise-during-fini"},
    {Scenario::FiniInSinkDuringFini, "fini-in-sink-during-fini"},
    {Scenario::ResultsDuringFini, "results-during-fini"},
    {Scenario::RefusedSend, "refused-send"},
    {Scenario::GetSvcDuringFini, "getsvc-during-fini"},
    {Scenario::BigPutUnlocked, "big-put-unlocked"},
};

// Unset and empty both give otherwise. The whole text must be digits to its end: "10" gives 10,
// while "10s" stops at the s and throws.
std::uint64_t Number(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    if (!text || !*text) {
        return otherwise;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0') {
        throw std::invalid_argument(std::string(name) + " is not a number: " + text);
    }
    return value;
}

}  // namespace

const StressOptions& StressOptions::Get() {
    // Built by the first call, and concurrent first calls wait for it. If the constructor throws,
    // the next call tries again.
    static const StressOptions options;
    return options;
}

StressOptions::StressOptions() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    seed_ = Number("REVADUZOR_STRESS_SEED",
                   static_cast<std::uint64_t>(
                       std::chrono::duration_cast<std::chrono::microseconds>(now).count()) %
                       1000000007u);
    budget_ = std::chrono::milliseconds(1000 * Number("REVADUZOR_STRESS_SECONDS", 3));
    maxRequests_ = static_cast<int>(Number("REVADUZOR_STRESS_REQUESTS", 2500));
    const char* skip = std::getenv("REVADUZOR_STRESS_SKIP");
    std::string list = skip ? skip : "";
    std::size_t start = 0;
    // With "a,b" the pieces start at 0 and 2, then start becomes 4, past the size of 3, and the
    // loop ends.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string name = list.substr(start, end - start);
        // An empty piece is accepted, so an unset variable or a trailing comma skips nothing.
        // Spaces are not trimmed and make a name unknown.
        bool known = name.empty();
        for (const auto& [scenario, text] : kNames) {
            if (name == text) {
                skipped_.insert(scenario);
                known = true;
            }
        }
        if (!known) {
            throw std::invalid_argument("REVADUZOR_STRESS_SKIP names no scenario " + name);
        }
        start = end + 1;
    }
}

// Names come in table order, whatever order they were given in; "none" is for the log and is not
// accepted as a skip list.
std::string StressOptions::SkippedNames() const {
    std::string names;
    for (const auto& [scenario, text] : kNames) {
        if (skipped_.count(scenario)) {
            names += names.empty() ? "" : ",";
            names += text;
        }
    }
    return names.empty() ? "none" : names;
}

}  // namespace librarytest
