#include "Platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace revaduzor_cli::platform {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
    interrupted.store(true);
    return TRUE;
}

}  // namespace

bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void UseBinaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void SetEnv(const std::string& name, const std::string& value) {
    _putenv_s(name.c_str(), value.c_str());
}

std::optional<std::string> Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value || !*value) {
        return std::nullopt;
    }
    return std::string(value);
}

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return interrupted.load(); }

std::string LoadedModuleFile(const std::string& stem) {
    HMODULE module = GetModuleHandleA((stem + ".dll").c_str());
    if (!module) {
        return std::string();
    }
    std::vector<char> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < name.size()) {
            return std::string(name.data(), length);
        }
        name.resize(name.size() * 2);
    }
}

std::string DefaultStoreFolder() {
    const std::optional<std::string> local = Env("LOCALAPPDATA");
    return local ? *local + "\\revaduzor" : std::string();
}

std::string LoginName() { return Env("USERNAME").value_or(std::string()); }

bool MoveReplacing(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

char DirSeparator() { return '\\'; }

std::size_t DisplayWidth(const std::string& text) { return text.size(); }

void UseUserLocale() {}

std::optional<std::string> ToRequestEncoding(const std::string& text,
                                             const std::string& encoding) {
    const UINT target = encoding == "gb2312" ? 936 : 950;
    if (text.empty() || GetACP() == target) {
        return text;
    }
    const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                        wideLength);
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(target, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                           nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(target, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &out[0], length,
                        nullptr, nullptr);
    return out;
}

}  // namespace revaduzor_cli::platform
