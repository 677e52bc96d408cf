#include "Platform.h"

#include <iconv.h>
#include <langinfo.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace revaduzor_cli::platform {

namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

}  // namespace

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void UseBinaryStdio() {}

void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::string> Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::string(value);
}

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that went away (get ... | head) is a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interrupted.load(); }

std::string LoadedModuleFile(const std::string& stem) {
    struct Search {
        std::string wanted;
        std::string found;
    } search{"lib" + stem + ".so", std::string()};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            const char* name = info->dlpi_name ? info->dlpi_name : "";
            const char* base = std::strrchr(name, '/');
            base = base ? base + 1 : name;
            if (std::strncmp(base, s->wanted.c_str(), s->wanted.size()) == 0) {
                s->found = name;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

std::string DefaultStoreFolder() {
    // The XDG rule, as the command service applies it: a relative XDG_DATA_HOME is ignored.
    const std::optional<std::string> xdg = Env("XDG_DATA_HOME");
    if (xdg && (*xdg)[0] == '/') {
        return *xdg + "/revaduzor";
    }
    const std::optional<std::string> home = Env("HOME");
    return home ? *home + "/.local/share/revaduzor" : std::string();
}

std::string LoginName() {
    if (const passwd* entry = getpwuid(getuid())) {
        return entry->pw_name ? entry->pw_name : "";
    }
    return Env("USER").value_or(std::string());
}

bool MoveReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

char DirSeparator() { return '/'; }

std::size_t DisplayWidth(const std::string& text) {
    std::vector<wchar_t> wide(text.size() + 1);
    const std::size_t count = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (count == static_cast<std::size_t>(-1)) {
        return text.size();
    }
    const int width = wcswidth(wide.data(), count);
    return width < 0 ? text.size() : static_cast<std::size_t>(width);
}

void UseUserLocale() { std::setlocale(LC_ALL, ""); }

std::optional<std::string> ToRequestEncoding(const std::string& text,
                                             const std::string& encoding) {
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return text;  // ASCII reads the same in every code set here
    }
    const iconv_t converter = iconv_open(encoding.c_str(), nl_langinfo(CODESET));
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* at = &out[0];
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &at, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace revaduzor_cli::platform
