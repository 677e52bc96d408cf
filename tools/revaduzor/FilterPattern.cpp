/*
 * Decides whether a path fits a command-line pattern, in three stages. ExpandBraces first writes
 * out the plain patterns that the braces stand for, Tokenize turns one of these into tokens, and
 * MatchFrom compares the tokens with the path from a given start. OneMatches picks the starts to
 * try, and PatternMatches stops at the first alternative that fits. A stage that can't read its
 * input returns false, which ends as no match rather than as an error.
 */
#include "FilterPattern.h"

#include <vector>

namespace revaduzor_cli {

namespace {

// One step of a pattern: star and anything may take a run of characters and are handled in
// MatchFrom, while the other kinds take exactly one, judged by TokenTakes.
struct Token {
    enum class Kind { literal, one, star, anything, set } kind = Kind::literal;
    char literal = 0;
    std::string set;  // pairs of bounds: "aazz" for [az], "az" for [a-z]
    bool negated = false;
};

// [...] from pattern[at] (just past '['); false when it is not closed.
bool ReadSet(const std::string& pattern, std::size_t& at, Token& token) {
    token.kind = Token::Kind::set;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        token.negated = true;
        ++at;
    }
    // A ']' in first place, also after '!' or '^', is a member and not the end: "[]a]" holds ']'
    // and 'a'.
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        char low = pattern[at++];
        if (low == '\\' && at < pattern.size()) {
            low = pattern[at++];
        }
        char high = low;
        // A '-' right before the closing ']' makes no range and is read as a member on the next
        // round, so "[a-]" holds 'a' and '-'.
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            high = pattern[at + 1];
            at += 2;
        }
        token.set += low;
        token.set += high;
    }
    if (at >= pattern.size()) {
        return false;
    }
    ++at;  // the ']'
    return true;
}

bool Tokenize(const std::string& pattern, std::vector<Token>& tokens) {
    for (std::size_t at = 0; at < pattern.size();) {
        Token token;
        const char c = pattern[at++];
        if (c == '*') {
            token.kind = Token::Kind::star;
            // Stars are taken in pairs from the left: "***" becomes anything and then star.
            if (at < pattern.size() && pattern[at] == '*') {
                token.kind = Token::Kind::anything;
                ++at;
            }
        } else if (c == '?') {
            token.kind = Token::Kind::one;
        } else if (c == '[') {
            if (!ReadSet(pattern, at, token)) {
                return false;
            }
        } else {
            // A backslash at the very end has nothing to escape and stands for itself.
            token.literal = c == '\\' && at < pattern.size() ? pattern[at++] : c;
        }
        tokens.push_back(token);
    }
    return true;
}

bool TokenTakes(const Token& token, char c) {
    switch (token.kind) {
    case Token::Kind::literal: return c == token.literal;
    case Token::Kind::one: return c != '/';
    case Token::Kind::set: {
        bool in = false;
        for (std::size_t i = 0; i + 1 < token.set.size(); i += 2) {
            in = in || (c >= token.set[i] && c <= token.set[i + 1]);
        }
        // The '/' is refused before negation counts, so "[!a]" does not match a separator either.
        return c != '/' && in != token.negated;
    }
    case Token::Kind::star:
    case Token::Kind::anything: break;
    }
    return false;
}

// Whether tokens match text from start to its end; by a table of suffixes, so no pattern can
// take more than tokens x characters steps.
bool MatchFrom(const std::vector<Token>& tokens, const std::string& text, std::size_t start) {
    const std::size_t n = text.size() - start;
    // next[j]: tokens[i+1..] match text[start+j..]; row for i == tokens.size() first.
    std::vector<char> next(n + 1, 0);
    // With no tokens left, only the empty rest of the text matches.
    next[n] = 1;
    for (std::size_t i = tokens.size(); i-- > 0;) {
        std::vector<char> row(n + 1, 0);
        const Token& token = tokens[i];
        // j runs downwards because a star reads row[j + 1] of the row being filled.
        for (std::size_t j = n + 1; j-- > 0;) {
            const bool more = j < n;
            const char c = more ? text[start + j] : 0;
            if (token.kind == Token::Kind::star || token.kind == Token::Kind::anything) {
                const bool extend = more && (token.kind == Token::Kind::anything || c != '/');
                // A run either ends here (next[j]) or takes c and goes on with the same token
                // (row[j + 1]). For "*b" on "ab", row[1] is true through next[1], and row[0] then
                // follows from it by taking 'a'.
                row[j] = next[j] || (extend && row[j + 1]);
            } else {
                row[j] = more && TokenTakes(token, c) && next[j + 1];
            }
        }
        next.swap(row);
    }
    return next[0] != 0;
}

// Every word {a,b} stands for, written out; false for an unclosed '{'.
bool ExpandBraces(const std::string& pattern, std::vector<std::string>& out, int depth = 0) {
    // Expands the first unescaped group and calls itself on each result for the groups after it or
    // nested in it: "{a,b}{c,d}" gives "a{c,d}" and "b{c,d}", then "ac", "ad", "bc" and "bd". It
    // also returns false when the limits on depth or on the number of words are passed, and out
    // may then hold a part of the words.
    std::size_t open = std::string::npos;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            ++i;
        } else if (pattern[i] == '{') {
            open = i;
            break;
        }
    }
    if (open == std::string::npos) {
        out.push_back(pattern);
        return out.size() <= 4096;
    }
    // The first group is expanded at depth 0 and the ninth at depth 8, so nine groups in a row
    // still work and a tenth makes the whole pattern fail.
    if (depth > 8) {
        return false;
    }
    std::vector<std::string> words{""};
    int nesting = 0;
    for (std::size_t i = open + 1; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            // The backslash is kept with its character, as the word is scanned again here and then
            // by Tokenize, which finally removes it.
            words.back() += pattern.substr(i++, 2);
        } else if (c == '}' && nesting == 0) {
            for (const std::string& word : words) {
                const std::string whole = pattern.substr(0, open) + word + pattern.substr(i + 1);
                if (!ExpandBraces(whole, out, depth + 1)) {
                    return false;
                }
            }
            return true;
        } else if (c == ',' && nesting == 0) {
            words.emplace_back();
        } else {
            // Commas and braces of an inner group are copied unchanged: "{a,{b,c}}" gives the
            // words "a" and "{b,c}", and the second is expanded by the next call.
            nesting += c == '{' ? 1 : c == '}' ? -1 : 0;
            words.back() += c;
        }
    }
    return false;
}

bool OneMatches(const std::string& pattern, const std::string& path) {
    const bool anchored = !pattern.empty() && pattern.front() == '/';
    std::vector<Token> tokens;
    if (!Tokenize(anchored ? pattern.substr(1) : pattern, tokens)) {
        return false;
    }
    if (MatchFrom(tokens, path, 0)) {
        return true;
    }
    // Without a leading '/', a match may also start after any separator, but it still has to reach
    // the path's end: "b/c" fits "a/b/c" from position 2.
    for (std::size_t i = 0; !anchored && i < path.size(); ++i) {
        if (path[i] == '/' && MatchFrom(tokens, path, i + 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool PatternMatches(const std::string& pattern, const std::string& path) {
    std::vector<std::string> alternatives;
    if (!ExpandBraces(pattern, alternatives)) {
        return false;
    }
    for (const std::string& one : alternatives) {
        if (OneMatches(one, path)) {
            return true;
        }
    }
    return false;
}

}  // namespace revaduzor_cli
