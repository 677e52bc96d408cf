// MSXML 3 through COM. Wine's MSXML cannot decode a declared gb2312 or big5, so the reply is
// decoded here under the code page its declaration names, the encoding is dropped from the
// declaration, and MSXML is handed the UTF-16 text. The prolog scan refuses any DTD, since
// Wine's MSXML ignores ProhibitDTD; the doctype check after loading only guards against one
// the scan might miss.
#include <initguid.h>

#include <windows.h>

#include <climits>
#include <memory>
#include <cstring>
#include <string>

#include "Prolog.h"
#include "kuUtil.h"

// mingw-w64 declares these but its libraries do not define them.
DEFINE_GUID(CLSID_DOMDocument30, 0xf5078f32, 0xc551, 0x11d3, 0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f,
            0xe2, 0x21);
DEFINE_GUID(IID_IXMLDOMDocument2, 0x2933bf95, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98,
            0x3e, 0x60);

namespace {

using Microsoft::WRL::ComPtr;

struct BstrFree {
    void operator()(wchar_t* text) const noexcept { SysFreeString(text); }
};
using Bstr = std::unique_ptr<wchar_t, BstrFree>;

// The text in UTF-16, or null when it has bytes invalid in the code page.
Bstr Decode(const std::string& text, unsigned codePage) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    const int length = static_cast<int>(text.size());
    const int wide =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wide <= 0) {
        return nullptr;
    }
    Bstr result(SysAllocStringLen(nullptr, static_cast<UINT>(wide)));
    if (!result || MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length,
                                       result.get(), wide) != wide) {
        return nullptr;
    }
    return result;
}

VARIANT BoolVariant(bool value) {
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_BOOL;
    variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return variant;
}

ComPtr<IXMLDOMDocument2> Load(BSTR text) {
    ComPtr<IXMLDOMDocument2> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(document.GetAddressOf())))) {
        return nullptr;
    }
    if (FAILED(document->put_async(VARIANT_FALSE)) ||
        FAILED(document->put_validateOnParse(VARIANT_FALSE)) ||
        FAILED(document->put_resolveExternals(VARIANT_FALSE))) {
        return nullptr;
    }
    // Honoured by real MSXML, ignored by Wine's; the scan is what refuses DTDs.
    if (Bstr name{SysAllocString(L"ProhibitDTD")}) {
        document->setProperty(name.get(), BoolVariant(true));
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->loadXML(text, &loaded) != S_OK || loaded != VARIANT_TRUE) {
        return nullptr;
    }
    ComPtr<IXMLDOMDocumentType> doctype;
    if (FAILED(document->get_doctype(doctype.GetAddressOf())) || doctype) {
        return nullptr;
    }
    return document;
}

}  // namespace

int CXMLHelper::ParseXML(const std::string& text, IXMLDOMDocument2Ptr& document) {
    document.Reset();
    const char* bytes = text.c_str();
    const std::size_t length = std::strlen(bytes);
    const kuutil::Prolog prolog = kuutil::ScanProlog(std::string_view(bytes, length));
    if (!prolog.accepted) {
        return 0;
    }
    std::string body(bytes + prolog.start, bytes + length);
    if (prolog.encodingEnd > prolog.encodingBegin) {
        body.erase(prolog.encodingBegin - prolog.start, prolog.encodingEnd - prolog.encodingBegin);
    }
    const Bstr wide = Decode(body, prolog.charset->codePage);
    if (!wide) {
        return 0;
    }
    document = Load(wide.get());
    return document ? 1 : 0;
}
