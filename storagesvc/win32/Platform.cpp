// The storage service on Windows: code-page conversions for the encodings, MSXML 3 for the
// request document, the ANSI file API for the files. Names on disk are in the process's ANSI
// code page, as the host's own strings are; a name with no exact form there is refused, never
// written as a best-fit look-alike that could be another file.
#include <initguid.h>

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "Platform.h"
#include "UtcTime.h"

// mingw-w64 declares these but its libraries do not define them.
DEFINE_GUID(CLSID_DOMDocument30, 0xf5078f32, 0xc551, 0x11d3, 0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f,
            0xe2, 0x21);
DEFINE_GUID(IID_IXMLDOMDocument2, 0x2933bf95, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98,
            0x3e, 0x60);

namespace storagesvc::platform {

// A file open for reading can be removed but not replaced while it is open.
const bool kOpenFilesCanBeReplaced = false;

namespace {

using Microsoft::WRL::ComPtr;

UINT CodePage(Encoding encoding) {
    switch (encoding) {
        case Encoding::gb2312: return 936;
        case Encoding::big5: return 950;
        case Encoding::utf8: break;
    }
    return CP_UTF8;
}

bool ToWide(UINT codePage, const std::string& bytes, std::wstring& wide) {
    wide.clear();
    if (bytes.empty()) return true;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(bytes.size());
    const int size =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0) return false;
    wide.resize(static_cast<std::size_t>(size));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, &wide[0],
                               size) == size;
}

// Strict: false when a character has no exact form in the code page.
bool FromWide(UINT codePage, const wchar_t* wide, std::size_t wideLength, std::string& bytes) {
    bytes.clear();
    if (wideLength == 0) return true;
    if (wideLength > static_cast<std::size_t>(INT_MAX)) return false;
    const int length = static_cast<int>(wideLength);
    // UTF-8 takes neither the best-fit flag nor a used-default report; it fails on a lone
    // surrogate instead.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* report = utf8 ? nullptr : &usedDefault;
    const int size =
        WideCharToMultiByte(codePage, flags, wide, length, nullptr, 0, nullptr, report);
    if (size <= 0 || usedDefault) return false;
    bytes.resize(static_cast<std::size_t>(size));
    return WideCharToMultiByte(codePage, flags, wide, length, &bytes[0], size, nullptr, report) ==
               size &&
           !usedDefault;
}

// The longest path the ANSI file API takes for a folder (MAX_PATH less room for an 8.3 name);
// files are held to it too, so that whatever can be made can also be made a folder.
constexpr std::size_t kMaxAnsiPath = MAX_PATH - 12 - 1;

// The path as the ANSI file API takes it; false when it has no exact form in the code page or
// is longer than that API allows.
bool Ansi(const std::filesystem::path& path, std::string& ansi) {
    const std::wstring& wide = path.native();
    return FromWide(CP_ACP, wide.data(), wide.size(), ansi) && ansi.size() <= kMaxAnsiPath;
}

// FILETIME counts 100 ns from 1601; the store's form counts seconds from 1970.
std::string FormatUtc(const FILETIME& time) {
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    return storagesvc::FormatUtc(static_cast<std::int64_t>(ticks / 10000000) - kSecondsFrom1601To1970);
}

Result FromError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY: return Result::notFound;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return Result::exists;
        case ERROR_DIR_NOT_EMPTY: return Result::notEmpty;
        default: return Result::failed;
    }
}

Result LastResult() { return FromError(GetLastError()); }

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
const std::intptr_t kNoHandle = Stored(INVALID_HANDLE_VALUE);

struct FindCloser {
    void operator()(HANDLE find) const noexcept { FindClose(find); }
};

Kind KindOf(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::other;
    return Kind::file;
}

// COM for the calling thread, for as long as the scope lives; a thread that is already in an
// apartment keeps it (the DOM document works in either kind).
class ComScope {
public:
    ComScope() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        entered_ = result == S_OK || result == S_FALSE;
    }
    ~ComScope() {
        if (entered_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool entered_ = false;
};

struct BstrFree {
    void operator()(wchar_t* text) const noexcept { SysFreeString(text); }
};
using Bstr = std::unique_ptr<wchar_t, BstrFree>;

// Reads a string property through get and frees it once copied out.
template <typename Getter>
bool ReadBstr(Getter get, std::string& utf8) {
    BSTR raw = nullptr;
    const HRESULT result = get(&raw);
    const Bstr text(raw);
    if (FAILED(result)) return false;
    const wchar_t* chars = text ? text.get() : L"";
    return FromWide(CP_UTF8, chars, SysStringLen(text.get()), utf8);
}

ParseResult ReadChildren(IXMLDOMElement* root, std::vector<Element>& children) {
    ComPtr<IXMLDOMNodeList> list;
    if (FAILED(root->get_childNodes(list.GetAddressOf())) || !list) return ParseResult::malformed;
    for (;;) {
        ComPtr<IXMLDOMNode> node;
        const HRESULT next = list->nextNode(node.GetAddressOf());
        if (FAILED(next)) return ParseResult::malformed;
        if (next != S_OK || !node) return ParseResult::ok;
        DOMNodeType type = NODE_INVALID;
        if (FAILED(node->get_nodeType(&type))) return ParseResult::malformed;
        if (type != NODE_ELEMENT) continue;
        Element element;
        if (!ReadBstr([&](BSTR* out) { return node->get_nodeName(out); }, element.name) ||
            !ReadBstr([&](BSTR* out) { return node->get_text(out); }, element.text)) {
            return ParseResult::malformed;
        }
        ComPtr<IXMLDOMNodeList> inner;
        if (FAILED(node->get_childNodes(inner.GetAddressOf())) || !inner) {
            return ParseResult::malformed;
        }
        for (;;) {
            ComPtr<IXMLDOMNode> child;
            const HRESULT more = inner->nextNode(child.GetAddressOf());
            if (FAILED(more)) return ParseResult::malformed;
            if (more != S_OK || !child) break;
            DOMNodeType childType = NODE_INVALID;
            if (FAILED(child->get_nodeType(&childType))) return ParseResult::malformed;
            if (childType == NODE_ELEMENT || childType == NODE_ENTITY_REFERENCE) {
                element.plain = false;
            }
        }
        children.push_back(std::move(element));
    }
}

// A name for a temporary file that no other request of any process is using right now.
std::string UniqueSuffix() {
    static std::atomic<unsigned long> counter{0};
    char text[64];
    // Short, since it counts against the ANSI API's path limit.
    std::snprintf(text, sizeof text, "%lx-%lx", GetCurrentProcessId(), ++counter);
    return text;
}

}  // namespace

bool ToUtf8(Encoding encoding, const std::string& bytes, std::string& utf8) {
    std::wstring wide;
    return ToWide(CodePage(encoding), bytes, wide) &&
           FromWide(CP_UTF8, wide.data(), wide.size(), utf8);
}

bool FromUtf8(Encoding encoding, const std::string& utf8, std::string& bytes) {
    std::wstring wide;
    return ToWide(CP_UTF8, utf8, wide) &&
           FromWide(CodePage(encoding), wide.data(), wide.size(), bytes);
}

ParseResult ParseDocument(const std::string& utf8, std::string& rootName,
                          std::vector<Element>& children) {
    std::wstring wide;
    if (!ToWide(CP_UTF8, utf8, wide) || wide.size() > UINT_MAX) return ParseResult::malformed;
    ComScope com;
    ComPtr<IXMLDOMDocument2> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(document.GetAddressOf())))) {
        return ParseResult::malformed;
    }
    // Nothing is fetched from outside, and text keeps its white space as libxml2 keeps it.
    if (FAILED(document->put_async(VARIANT_FALSE)) ||
        FAILED(document->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(document->put_resolveExternals(VARIANT_FALSE)) ||
        FAILED(document->put_preserveWhiteSpace(VARIANT_TRUE))) {
        return ParseResult::malformed;
    }
    const Bstr text(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
    if (!text) return ParseResult::malformed;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->loadXML(text.get(), &loaded) != S_OK || loaded != VARIANT_TRUE) {
        return ParseResult::malformed;
    }
    // Wine's MSXML loads a DTD whatever it is told; the caller's scan refuses one first.
    ComPtr<IXMLDOMDocumentType> doctype;
    if (FAILED(document->get_doctype(doctype.GetAddressOf()))) return ParseResult::malformed;
    if (doctype) return ParseResult::dtd;
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(root.GetAddressOf())) || !root) {
        return ParseResult::malformed;
    }
    if (!ReadBstr([&](BSTR* out) { return root->get_nodeName(out); }, rootName)) {
        return ParseResult::malformed;
    }
    children.clear();
    return ReadChildren(root.Get(), children);
}

Kind Probe(const std::filesystem::path& path) {
    std::string ansi;
    if (!Ansi(path, ansi)) return Kind::unnamable;
    const DWORD attributes = GetFileAttributesA(ansi.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FromError(GetLastError()) == Result::notFound ? Kind::missing : Kind::error;
    }
    return KindOf(attributes);
}

std::string ModifiedUtc(const std::filesystem::path& path) {
    std::string ansi;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!Ansi(path, ansi) || !GetFileAttributesExA(ansi.c_str(), GetFileExInfoStandard, &data)) {
        return {};
    }
    return FormatUtc(data.ftLastWriteTime);
}

Result ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                  bool& skipped) {
    entries.clear();
    skipped = false;
    std::string ansi;
    if (!Ansi(folder, ansi)) return Result::unnamable;
    // Read in UTF-16: the ANSI form of a name the code page lacks is a best-fit guess that
    // may be the name of another file. Such names are reported as skipped.
    std::wstring pattern = folder.native() + L"\\*";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return LastResult();
    std::unique_ptr<void, FindCloser> closer(find);
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string inCodePage;
        std::string utf8;
        if (!FromWide(CP_ACP, name.data(), name.size(), inCodePage) ||
            !FromWide(CP_UTF8, name.data(), name.size(), utf8)) {
            skipped = true;
            continue;
        }
        entries.push_back(FolderEntry{
            utf8, KindOf(data.dwFileAttributes), FormatUtc(data.ftLastWriteTime),
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
    } while (FindNextFileW(find, &data));
    return GetLastError() == ERROR_NO_MORE_FILES ? Result::ok : Result::failed;
}

Result MakeFolder(const std::filesystem::path& path) {
    std::string ansi;
    if (!Ansi(path, ansi)) return Result::unnamable;
    return CreateDirectoryA(ansi.c_str(), nullptr) ? Result::ok : LastResult();
}

Result RemoveFile(const std::filesystem::path& path) {
    std::string ansi;
    if (!Ansi(path, ansi)) return Result::unnamable;
    return DeleteFileA(ansi.c_str()) ? Result::ok : LastResult();
}

// A writer holds its temporary open sharing nothing (TempFile::Create), so it can't be
// removed until the writer lets go, or its process dies.
bool RemoveUnusedTemp(const std::filesystem::path& path) { return RemoveFile(path) == Result::ok; }

Result RemoveEmptyFolder(const std::filesystem::path& path) {
    std::string ansi;
    if (!Ansi(path, ansi)) return Result::unnamable;
    return RemoveDirectoryA(ansi.c_str()) ? Result::ok : LastResult();
}

ReadFile::~ReadFile() {
    if (handle_ != kNoHandle) CloseHandle(Handle(handle_));
}

Result ReadFile::Open(const std::filesystem::path& path) {
    std::string ansi;
    if (!Ansi(path, ansi)) return Result::unnamable;
    // The reparse point itself, not what it points to, so that a link is seen as one. A file
    // that is replaced or removed while it is read stays readable through this handle.
    const HANDLE file = CreateFileA(
        ansi.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastResult();
    handle_ = Stored(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return Result::failed;
    if (KindOf(info.dwFileAttributes) != Kind::file) return Result::wrongKind;
    size_ = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    modified_ = FormatUtc(info.ftLastWriteTime);
    return Result::ok;
}

std::int64_t ReadFile::Read(unsigned char* buffer, std::size_t length) {
    const DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), buffer, want, &got, nullptr)) return -1;
    return static_cast<std::int64_t>(got);
}

std::int64_t ReadFile::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t length) {
    const DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), buffer, want, &got, &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::int64_t>(got);
}

TempFile::~TempFile() { Discard(); }

Result TempFile::Create(const std::filesystem::path& folder, const std::string& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = folder / (prefix + UniqueSuffix());
        std::string ansi;
        if (!Ansi(path, ansi)) return Result::unnamable;
        const HANDLE file = CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = Stored(file);
            path_ = path;
            return Result::ok;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return Result::failed;
    }
    return Result::failed;
}

bool TempFile::Write(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        const DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(Handle(handle_), bytes, want, &written, nullptr) || written == 0) {
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

bool TempFile::Flush() { return FlushFileBuffers(Handle(handle_)) != 0; }

// No replaced file is held here (FreeBehind.cpp): the rename frees it.
Result TempFile::Commit(const std::filesystem::path& target, bool replace, FreeBehind*) {
    std::string from;
    std::string to;
    if (!Ansi(path_, from) || !Ansi(target, to)) return Result::unnamable;
    // Windows moves no file that is open without shared delete; it is flushed already.
    CloseHandle(Handle(handle_));
    handle_ = kNoHandle;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExA(from.c_str(), to.c_str(), flags)) {
        const Result result = LastResult();
        return result == Result::exists ? result : Result::failed;
    }
    path_.clear();
    return Result::ok;
}

bool TempFile::SetModified(const std::filesystem::path& target, std::int64_t seconds) {
    std::string ansi;
    if (!Ansi(target, ansi)) return false;
    const HANDLE file =
        CreateFileA(ansi.c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000u;
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return set;
}

void TempFile::Discard() {
    if (handle_ != kNoHandle) CloseHandle(Handle(handle_));
    handle_ = kNoHandle;
    std::string ansi;
    if (!path_.empty() && Ansi(path_, ansi)) DeleteFileA(ansi.c_str());
    path_.clear();
}

Result RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::string source;
    std::string target;
    if (!Ansi(from, source) || !Ansi(to, target)) return Result::unnamable;
    return MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? Result::ok
                                                                               : LastResult();
}

}  // namespace storagesvc::platform
