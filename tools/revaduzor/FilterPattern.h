// The patterns of --include and --exclude.
#pragma once

#include <string>

namespace revaduzor_cli {

// Whether pattern matches path, a '/'-separated path relative to the tree's top. '*' matches
// any run of characters but '/', '**' any run at all, '?' one character but '/', [abc],
// [a-z] and [!a-z] (or [^a-z]) one of a set, {a,b} either word, and '\' takes the next
// character as it is. A pattern that starts with '/' matches from the top; any other matches
// the last names of the path ("*.txt" matches "a/b.txt", "b/c" matches "a/b/c" but not "ab/c").
// A malformed pattern (an unclosed '[' or '{') matches nothing.
bool PatternMatches(const std::string& pattern, const std::string& path);

}  // namespace revaduzor_cli
