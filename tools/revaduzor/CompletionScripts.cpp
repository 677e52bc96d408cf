/*
 * Writes a completion script as text from the command table, with one writer for each shell.
 * CompletionScript picks the writer, which treats entry 0 as the tool itself and the entries from
 * 1 on as subcommands. Descriptions and word lists pass through the quoting helpers of the shell
 * that will read them, since the result is run as shell code. Names are written bare in the case
 * labels of bash and zsh and after fish's -a, so a subcommand name has to be a plain word.
 */
#include "CompletionScripts.h"

#include <sstream>

namespace revaduzor_cli {

namespace {

// text inside single quotes of a POSIX shell (zsh's too).
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside POSIX single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// text inside fish's single quotes, where \ and ' are escaped.
std::string FishQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

// The first line of a description, with what zsh reads in an option's description escaped.
std::string ZshDescription(const std::string& text) {
    std::string out;
    // Without a newline find gives npos, and substr then takes the whole text.
    for (const char c : text.substr(0, text.find('\n'))) {
        // Brackets enclose the description in an _arguments spec and colons part its fields, so a
        // bare one would end the description early.
        if (c == '[' || c == ']' || c == ':' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The entry's options with their dashes, parted by single spaces, such as "-r --recursive"; empty
// when it has none.
std::string Words(const CommandEntry& entry) {
    std::string words;
    for (const OptionEntry& option : entry.options) {
        for (const std::string& name : option.shortNames) {
            words += " -" + name;
        }
        for (const std::string& name : option.longNames) {
            words += " --" + name;
        }
    }
    // Each name was added with a space before it, so the first character is dropped; substr(1) on
    // an empty string would throw.
    return words.empty() ? words : words.substr(1);
}

// The script finds the subcommand as the first word before the cursor that doesn't start with a
// dash. While there is none it offers subcommands and the tool's own options; after that, the
// subcommand's options for a word starting with a dash, and local files for any other.
std::string Bash(const std::vector<CommandEntry>& table, const std::string& version) {
    std::ostringstream out;
    std::string subcommands;
    for (std::size_t i = 1; i < table.size(); ++i) {
        // The trailing space also parts the last subcommand from the tool's options, which are
        // appended to this list.
        subcommands += table[i].name + " ";
    }
    out << "# bash completion for revaduzor " << version << ", made by revaduzor completion bash\n"
        << "_revaduzor() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} sub= options i\n"
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        case ${COMP_WORDS[i]} in\n"
        << "            -*) ;;\n"
        << "            *) sub=${COMP_WORDS[i]}; break ;;\n"
        << "        esac\n"
        << "    done\n"
        << "    case $sub in\n"
        << "        '') COMPREPLY=($(compgen -W " << ShellQuoted(subcommands + Words(table[0]))
        << " -- \"$cur\")); return ;;\n";
    // One case label for each subcommand; the catch-all written after the loop has to come last,
    // as the shell takes the first match.
    for (std::size_t i = 1; i < table.size(); ++i) {
        out << "        " << table[i].name << ") options=" << ShellQuoted(Words(table[i]))
            << " ;;\n";
    }
    out << "        *) options= ;;\n"
        << "    esac\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        << "    else\n"
        << "        compopt -o filenames 2>/dev/null\n"
        << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "    fi\n"
        << "}\n"
        << "complete -F _revaduzor revaduzor\n";
    return out.str();
}

// One quoted _arguments spec for each name of each option. Every spec begins with a backslash and
// a newline that continue the line before it, so the caller writes "_arguments" first and no
// backslash is left over at the end.
std::string ZshOptionLines(const CommandEntry& entry) {
    std::string lines;
    for (const OptionEntry& option : entry.options) {
        // A flag stops after the bracketed description; an option with a value adds a field that
        // completes it as a file. The name "out" described as "Where" gives
        // '--out[Where]:value:_files'.
        const std::string text = "[" + ZshDescription(option.description) + "]" +
                                 (option.takesValue ? ":value:_files" : "");
        for (const std::string& name : option.shortNames) {
            // Quoting comes last, over the whole spec, so that the backslashes from ZshDescription
            // reach _arguments unchanged.
            lines += " \\\n        " + ShellQuoted("-" + name + text);
        }
        for (const std::string& name : option.longNames) {
            lines += " \\\n        " + ShellQuoted("--" + name + text);
        }
    }
    return lines;
}

// The #compdef line has to stay first, because zsh's completion system reads it there to learn
// which command the file serves.
std::string Zsh(const std::vector<CommandEntry>& table, const std::string& version) {
    std::ostringstream out;
    out << "#compdef revaduzor\n"
        << "# zsh completion for revaduzor " << version << ", made by revaduzor completion zsh\n"
        << "_revaduzor() {\n"
        << "    local -a subcommands\n"
        << "    subcommands=(\n";
    for (std::size_t i = 1; i < table.size(); ++i) {
        // _describe splits each item at the colon into a name and its description.
        out << "        " << ShellQuoted(table[i].name + ":" + FirstLine(table[i].description))
            << "\n";
    }
    out << "    )\n"
        << "    if (( CURRENT == 2 )); then\n"
        << "        _describe subcommand subcommands\n"
        << "        _arguments" << ZshOptionLines(table[0]) << "\n"
        << "        return\n"
        << "    fi\n"
        << "    case $words[2] in\n";
    // Reached once the cursor is past word 2, which is taken as the subcommand; its other
    // arguments complete as files.
    for (std::size_t i = 1; i < table.size(); ++i) {
        out << "    " << table[i].name << ")\n"
            << "        _arguments" << ZshOptionLines(table[i]) << " \\\n"
            << "        '*:file:_files' ;;\n";
    }
    out << "    esac\n"
        << "}\n"
        << "_revaduzor \"$@\"\n";
    return out.str();
}

// Writes one complete line for each option, with all its names on it. The text in when is pasted
// in as it stands, so it must already be a single fish word: a condition with a space in it has to
// come quoted.
void FishOptions(std::ostringstream& out, const CommandEntry& entry, const std::string& when) {
    for (const OptionEntry& option : entry.options) {
        out << "complete -c revaduzor -n " << when;
        for (const std::string& name : option.shortNames) {
            out << " -s " << name;
        }
        for (const std::string& name : option.longNames) {
            out << " -l " << name;
        }
        // In fish, -r says that the option needs a value.
        out << (option.takesValue ? " -r" : "") << " -d "
            << FishQuoted(FirstLine(option.description)) << "\n";
    }
}

std::string Fish(const std::vector<CommandEntry>& table, const std::string& version) {
    std::ostringstream out;
    out << "# fish completion for revaduzor " << version << ", made by revaduzor completion fish\n";
    FishOptions(out, table[0], "__fish_use_subcommand");
    for (std::size_t i = 1; i < table.size(); ++i) {
        // With -f, fish offers no files beside the subcommand names.
        out << "complete -c revaduzor -n __fish_use_subcommand -f -a " << table[i].name
            << " -d " << FishQuoted(FirstLine(table[i].description)) << "\n";
        FishOptions(out, table[i], FishQuoted("__fish_seen_subcommand_from " + table[i].name));
    }
    return out.str();
}

}  // namespace

std::string CompletionScript(const std::string& shell, const std::vector<CommandEntry>& table,
                             const std::string& version) {
    // The writers read table[0] without looking, so an empty table must not reach them.
    if (table.empty()) {
        return "";
    }
    if (shell == "bash") {
        return Bash(table, version);
    }
    if (shell == "zsh") {
        return Zsh(table, version);
    }
    if (shell == "fish") {
        return Fish(table, version);
    }
    return "";
}

}  // namespace revaduzor_cli
