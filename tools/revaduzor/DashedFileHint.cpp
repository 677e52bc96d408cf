/*
 * Goes through the words of a command line once and returns a hint for the first that fits,
 * looking at local files only for words before a "--".
 */
#include "DashedFileHint.h"

#include "Output.h"
#include "Platform.h"

namespace revaduzor_cli {

std::string DashedFileHint(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            for (int j = i + 1; j < argc; ++j) {
                if (std::string(argv[j]).compare(0, 2, "--") == 0) {
                    return Quoted(argv[j]) +
                           " came after --, and after -- every word is an argument: put the "
                           "options before it";
                }
            }
            // What follows "--" has been searched by now, and those words are arguments, so the
            // outer loop must not go on to them.
            return "";
        }
        // A lone "-" is too short to be an option and is passed over.
        if (word.size() < 2 || word.front() != '-') {
            continue;
        }
        if (platform::StampOf(word) || platform::IsLocalFolder(word)) {
            return Quoted(word) + " was taken for an option; to name that local file, write " +
                   Quoted("." + std::string(1, platform::DirSeparator()) + word) +
                   ", or put it after -- (options before the --)";
        }
    }
    return "";
}

}  // namespace revaduzor_cli
