// MSXML2 through COM. Node lists are read once into a vector of node references: Wine's
// childNodes walks its children for every item(), which a 100,000-entry listing cannot afford.
#include "ReplyDom.h"

#include <windows.h>

#include <climits>
#include <memory>
#include <cwchar>
#include <vector>

#include "kuUtil.h"

namespace platform {

namespace {

using Microsoft::WRL::ComPtr;

void Check(HRESULT result) {
    if (FAILED(result)) {
        throw DomError(static_cast<std::int32_t>(result));
    }
}

[[noreturn]] void ThrowLastError() {
    throw DomError(static_cast<std::int32_t>(HRESULT_FROM_WIN32(GetLastError())));
}

struct BstrFree {
    void operator()(wchar_t* text) const noexcept { SysFreeString(text); }
};
using Bstr = std::unique_ptr<wchar_t, BstrFree>;

// An 8-bit path in the ANSI code page as a COM string.
Bstr ToBstr(const char* text) {
    if (text == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 0) {
        ThrowLastError();
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(size));
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size) != size) {
        ThrowLastError();
    }
    Bstr result(SysAllocString(wide.data()));
    if (!result) {
        throw DomError(static_cast<std::int32_t>(E_OUTOFMEMORY));
    }
    return result;
}

// A COM string in the ANSI code page, up to its first U+0000, with the system's default
// character for what the code page lacks.
std::string FromBstr(const wchar_t* text) {
    if (text == nullptr) {
        return std::string();
    }
    const std::size_t length = std::wcslen(text);
    if (length == 0) {
        return std::string();
    }
    if (length > static_cast<std::size_t>(INT_MAX)) {
        throw DomError(static_cast<std::int32_t>(E_OUTOFMEMORY));
    }
    const int wide = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_ACP, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        ThrowLastError();
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, wide, result.data(), size, nullptr, nullptr) !=
        size) {
        ThrowLastError();
    }
    return result;
}

// Reads a string property and frees it once copied out.
template <typename Getter>
std::string ReadString(Getter get) {
    BSTR raw = nullptr;
    Check(get(&raw));
    const Bstr text(raw);
    return FromBstr(text.get());
}

}  // namespace

struct DomNodeList::Impl {
    std::vector<ComPtr<IXMLDOMNode>> nodes;

    IXMLDOMNode* At(std::int32_t index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= nodes.size() ||
            !nodes[static_cast<std::size_t>(index)]) {
            throw DomError(kDomInvalidPointer);
        }
        return nodes[static_cast<std::size_t>(index)].Get();
    }
};

struct DomDocument::Impl {
    IXMLDOMDocument2Ptr document;
};

namespace {

DomNodeList ReadList(IXMLDOMNodeList* list) {
    if (list == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    long length = 0;
    Check(list->get_length(&length));
    auto impl = std::make_unique<DomNodeList::Impl>();
    impl->nodes.reserve(static_cast<std::size_t>(length > 0 ? length : 0));
    Check(list->reset());
    for (;;) {
        ComPtr<IXMLDOMNode> node;
        const HRESULT result = list->nextNode(node.GetAddressOf());
        Check(result);
        if (result != S_OK || !node) {
            break;
        }
        impl->nodes.push_back(std::move(node));
    }
    return DomNodeList(std::move(impl));
}

}  // namespace

CComInit::CComInit() {
    const HRESULT result = CoInitialize(nullptr);
    entered_ = result == S_OK || result == S_FALSE;
}

CComInit::~CComInit() {
    if (entered_) {
        CoUninitialize();
    }
}

DomNodeList::DomNodeList() = default;
DomNodeList::DomNodeList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DomNodeList::~DomNodeList() = default;
DomNodeList::DomNodeList(DomNodeList&&) noexcept = default;
DomNodeList& DomNodeList::operator=(DomNodeList&&) noexcept = default;

std::int32_t DomNodeList::length() const {
    return impl_ ? static_cast<std::int32_t>(impl_->nodes.size()) : 0;
}

std::string DomNodeList::itemText(std::int32_t index) const {
    if (!impl_) {
        throw DomError(kDomInvalidPointer);
    }
    IXMLDOMNode* node = impl_->At(index);
    return ReadString([node](BSTR* text) { return node->get_text(text); });
}

std::string DomNodeList::itemName(std::int32_t index) const {
    if (!impl_) {
        throw DomError(kDomInvalidPointer);
    }
    IXMLDOMNode* node = impl_->At(index);
    return ReadString([node](BSTR* name) { return node->get_nodeName(name); });
}

bool DomNodeList::itemNameIs(std::int32_t index, const char* name) const {
    if (name == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    return itemName(index) == name;
}

std::string DomNodeList::itemAttribute(std::int32_t index, const char* name) const {
    if (!impl_) {
        throw DomError(kDomInvalidPointer);
    }
    const Bstr wanted = ToBstr(name);
    ComPtr<IXMLDOMElement> element;
    if (FAILED(impl_->At(index)->QueryInterface(IID_IXMLDOMElement,
                                                reinterpret_cast<void**>(element.GetAddressOf())))) {
        return std::string();  // not an element
    }
    VARIANT value;
    VariantInit(&value);
    Check(element->getAttribute(wanted.get(), &value));
    std::string text = value.vt == VT_BSTR ? FromBstr(value.bstrVal) : std::string();
    VariantClear(&value);
    return text;
}

DomDocument::DomDocument() = default;
DomDocument::~DomDocument() = default;

bool DomDocument::Parse(const std::string& text) {
    impl_.reset();
    IXMLDOMDocument2Ptr document;
    if (CXMLHelper::ParseXML(text, document) == 0 || !document) {
        return false;
    }
    impl_ = std::make_unique<Impl>(Impl{std::move(document)});
    return true;
}

DomNodeList DomDocument::selectNodes(const char* path) const {
    if (!impl_ || !impl_->document) {
        throw DomError(kDomInvalidPointer);
    }
    const Bstr query = ToBstr(path);
    ComPtr<IXMLDOMNodeList> list;
    Check(impl_->document->selectNodes(query.get(), list.GetAddressOf()));
    return ReadList(list.Get());
}

DomNodeList DomDocument::childNodesOf(const char* path) const {
    if (!impl_ || !impl_->document) {
        throw DomError(kDomInvalidPointer);
    }
    const Bstr query = ToBstr(path);
    ComPtr<IXMLDOMNode> node;
    Check(impl_->document->selectSingleNode(query.get(), node.GetAddressOf()));
    if (!node) {
        throw DomError(kDomInvalidPointer);
    }
    ComPtr<IXMLDOMNodeList> children;
    Check(node->get_childNodes(children.GetAddressOf()));
    return ReadList(children.Get());
}

void DomDocument::readChildrenOf(const char* path, const char* name, const char* attribute,
                                 DomChildReader& reader, const char* second) const {
    const DomNodeList children = childNodesOf(path);
    const std::int32_t count = children.length();
    for (std::int32_t i = 0; i < count; ++i) {
        std::string text = children.itemText(i);
        const bool named = children.itemNameIs(i, name);
        reader.Child(std::move(text), named,
                     attribute ? children.itemAttribute(i, attribute) : std::string(),
                     second ? children.itemAttribute(i, second) : std::string());
    }
}

}  // namespace platform
