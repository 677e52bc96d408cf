// libxml2 keeps every text node; the views below leave out what MSXML's default settings leave
// out, so that readers see the same tree on both platforms. Names and text come out of
// libxml2 as UTF-8 and are converted to the code set of the process locale.
#include "ReplyDom.h"

#include <iconv.h>
#include <langinfo.h>
#include <libxml/tree.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "kuUtil.h"

namespace platform {

namespace {

// What MSXML reports for a path it cannot read.
constexpr std::int32_t kDomBadPath = static_cast<std::int32_t>(0x80004005u);

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view View(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsBlank(std::string_view text) {
    for (const char c : text) {
        if (!IsXmlSpace(c)) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsXmlSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsXmlSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The length of the UTF-8 sequence that starts with lead, at most remaining.
std::size_t SequenceLength(unsigned char lead, std::size_t remaining) {
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    return length < remaining ? length : remaining;
}

// UTF-8 to the code set of the locale, with '?' for what the code set lacks. The converter is
// opened on the first text that is not ASCII and kept for the document's life.
class LocaleText {
public:
    LocaleText() = default;
    ~LocaleText() {
        if (state_ == State::Converting) {
            iconv_close(converter_);
        }
    }
    LocaleText(const LocaleText&) = delete;
    LocaleText& operator=(const LocaleText&) = delete;

    std::string Convert(std::string_view utf8) {
        if (IsAscii(utf8)) {
            return std::string(utf8);
        }
        if (state_ == State::Unopened) {
            Open();
        }
        if (state_ == State::Identity) {
            return std::string(utf8);
        }
        return state_ == State::Converting ? ConvertNonAscii(utf8) : Replace(utf8);
    }

private:
    enum class State { Unopened, Identity, Converting, Unavailable };

    void Open() {
        const char* codeset = nl_langinfo(CODESET);
        if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0) {
            state_ = State::Identity;
            return;
        }
        converter_ = iconv_open(codeset, "UTF-8");
        state_ = converter_ == reinterpret_cast<iconv_t>(-1) ? State::Unavailable
                                                              : State::Converting;
    }

    // A code set iconv does not know: keep ASCII, replace the rest.
    static std::string Replace(std::string_view utf8) {
        std::string out;
        for (std::size_t at = 0; at < utf8.size();) {
            const auto lead = static_cast<unsigned char>(utf8[at]);
            out += lead < 0x80 ? utf8[at] : '?';
            at += SequenceLength(lead, utf8.size() - at);
        }
        return out;
    }

    std::string ConvertNonAscii(std::string_view utf8) {
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        std::string out(utf8.size() + 16, '\0');
        std::size_t used = 0;
        char* in = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        while (inLeft > 0) {
            char* outAt = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t result = iconv(converter_, &in, &inLeft, &outAt, &outLeft);
            used = out.size() - outLeft;
            if (result != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG || used == out.size()) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL: a character the code set lacks.
            out[used++] = '?';
            const std::size_t skip = SequenceLength(static_cast<unsigned char>(*in), inLeft);
            in += skip;
            inLeft -= skip;
        }
        // Back to the initial shift state, for stateful code sets.
        for (;;) {
            char* outAt = out.data() + used;
            std::size_t outLeft = out.size() - used;
            const std::size_t result = iconv(converter_, nullptr, nullptr, &outAt, &outLeft);
            used = out.size() - outLeft;
            if (result != static_cast<std::size_t>(-1) || errno != E2BIG) {
                break;
            }
            out.resize(out.size() * 2);
        }
        out.resize(used);
        return out;
    }

    State state_ = State::Unopened;
    iconv_t converter_{};
};

struct Document {
    IXMLDOMDocument2Ptr xml;
    LocaleText locale;
    std::string scratch;  // an element's text gathered from several nodes
};

bool IsChild(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        case XML_TEXT_NODE:
            return !IsBlank(View(node->content));
        default:
            return false;
    }
}

// Positions in an element's joined text that trimming must not cross: a CDATA section keeps its
// white space even at either end.
struct Kept {
    std::size_t first = std::string::npos;  // where the first CDATA section starts
    std::size_t last = 0;                   // where the last one ends
};

bool IsCdata(const xmlNode* node) { return node && node->type == XML_CDATA_SECTION_NODE; }

// White space between CDATA sections: MSXML makes no node of it, so the sections become one,
// and the white space counts as following that one section.
bool IsBlankBetweenCdata(const xmlNode* node) {
    return node->type == XML_TEXT_NODE && IsBlank(View(node->content)) && IsCdata(node->prev) &&
           IsCdata(node->next);
}

// Appends the text of element's descendants to out, joined as MSXML joins them: a run of
// white-space-only text nodes between pieces of text becomes one space; at the start of an
// element it is dropped. Returns whether such a run is still open at the end of the element,
// for the caller to join on.
bool AppendDescendantText(const xmlNode* element, std::string& out, Kept& kept) {
    bool blank = false;     // a run of white-space-only text is open
    bool text = false;      // this element has given text already
    bool deferred = false;  // white space inside a run of CDATA sections
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (IsBlankBetweenCdata(child)) {
            deferred = true;
            continue;
        }
        if (deferred && !IsCdata(child)) {
            blank = true;
            deferred = false;
        }
        if (child->type == XML_ELEMENT_NODE) {
            const std::size_t mark = out.size();
            const Kept before = kept;
            const bool trailing = AppendDescendantText(child, out, kept);
            if (out.size() > mark) {
                if (blank && text) {
                    out.insert(mark, 1, ' ');
                    kept.first += kept.first != before.first ? 1 : 0;
                    kept.last += kept.last != before.last ? 1 : 0;
                }
                text = true;
                blank = trailing;
            } else {
                blank = blank || trailing;
            }
            continue;
        }
        const bool cdata = child->type == XML_CDATA_SECTION_NODE;
        if (!cdata && child->type != XML_TEXT_NODE) {
            continue;
        }
        const std::string_view piece = View(child->content);
        if (!cdata && IsBlank(piece)) {
            if (!IsCdata(child->prev) || !IsCdata(child->next)) {
                blank = true;
            }
            continue;
        }
        if (blank && text) {
            out += ' ';
        }
        if (cdata && kept.first == std::string::npos) {
            kept.first = out.size();
        }
        out += piece;
        if (cdata) {
            kept.last = out.size();
        }
        text = true;
        blank = false;
    }
    return blank || deferred;
}

// Trims white space at both ends, but not into a CDATA section.
std::string_view TrimOutside(std::string_view text, const Kept& kept) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && begin < kept.first && IsXmlSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && end > kept.last && IsXmlSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// A node as the readers see it: itself, or for CDATA sections that MSXML joins into one, the
// first and the last of them.
struct Item {
    const xmlNode* node;
    const xmlNode* last;
};

std::string NodeText(Document& document, const Item& item) {
    const xmlNode* node = item.node;
    if (item.last != node) {
        document.scratch.clear();
        for (const xmlNode* part = node; part != item.last->next; part = part->next) {
            if (part->type == XML_CDATA_SECTION_NODE) {
                document.scratch += View(part->content);
            }
        }
        return document.locale.Convert(document.scratch);
    }
    switch (node->type) {
        case XML_ELEMENT_NODE: {
            const xmlNode* only = node->children;
            if (only == nullptr) {
                return std::string();
            }
            if (only->next == nullptr && only->type == XML_TEXT_NODE) {
                return document.locale.Convert(Trim(View(only->content)));
            }
            document.scratch.clear();
            Kept kept;
            AppendDescendantText(node, document.scratch, kept);
            return document.locale.Convert(TrimOutside(document.scratch, kept));
        }
        case XML_TEXT_NODE:
            return document.locale.Convert(Trim(View(node->content)));
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return document.locale.Convert(View(node->content));
        default:
            return std::string();
    }
}

std::string NodeName(Document& document, const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
            if (node->ns != nullptr && node->ns->prefix != nullptr) {
                std::string qualified(View(node->ns->prefix));
                qualified += ':';
                qualified += View(node->name);
                return document.locale.Convert(qualified);
            }
            return document.locale.Convert(View(node->name));
        case XML_TEXT_NODE:
            return "#text";
        case XML_CDATA_SECTION_NODE:
            return "#cdata-section";
        case XML_COMMENT_NODE:
            return "#comment";
        case XML_PI_NODE:
            return document.locale.Convert(View(node->name));
        default:
            return std::string();
    }
}

// NodeName(node) == name, without making the name where it is ASCII, which is the same in
// every code set a locale may have.
bool NameIs(Document& document, const xmlNode* node, std::string_view name) {
    const std::string_view own = View(node->name);
    if (node->type == XML_ELEMENT_NODE && (node->ns == nullptr || node->ns->prefix == nullptr) &&
        IsAscii(own)) {
        return own == name;
    }
    return NodeName(document, node) == name;
}

bool NameIs(const xmlNode* element, std::string_view step) {
    const std::string_view name = View(element->name);
    if (element->ns == nullptr || element->ns->prefix == nullptr) {
        return step == name;
    }
    const std::string_view prefix = View(element->ns->prefix);
    return step.size() == prefix.size() + 1 + name.size() && step.substr(0, prefix.size()) == prefix &&
           step[prefix.size()] == ':' && step.substr(prefix.size() + 1) == name;
}

// The elements that the child steps of path select from the document node, in document order.
std::vector<const xmlNode*> Select(const xmlDoc* document, const char* path) {
    if (path == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    std::string_view rest(path);
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    std::vector<const xmlNode*> parents{document->children};  // first children
    std::vector<const xmlNode*> matches;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        if (step.empty()) {
            throw DomError(kDomBadPath);
        }
        matches.clear();
        for (const xmlNode* first : parents) {
            for (const xmlNode* node = first; node; node = node->next) {
                if (node->type == XML_ELEMENT_NODE && NameIs(node, step)) {
                    matches.push_back(node);
                }
            }
        }
        if (slash == std::string_view::npos) {
            return matches;
        }
        rest.remove_prefix(slash + 1);
        parents.clear();
        for (const xmlNode* match : matches) {
            parents.push_back(match->children);
        }
    }
}

// The value of the element's attribute name (without a namespace), its entities resolved as
// the parser left them; empty when there is none.
std::string AttributeText(Document& document, const xmlNode* node, std::string_view name) {
    if (node->type != XML_ELEMENT_NODE) {
        return std::string();
    }
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        if (attribute->ns != nullptr || View(attribute->name) != name) {
            continue;
        }
        const xmlNode* value = attribute->children;
        if (value && !value->next && value->type == XML_TEXT_NODE) {
            return document.locale.Convert(View(value->content));
        }
        document.scratch.clear();
        for (; value; value = value->next) {
            if (value->type == XML_TEXT_NODE) {
                document.scratch += View(value->content);
            }
        }
        return document.locale.Convert(document.scratch);
    }
    return std::string();
}

// Calls take with each child of parent as the readers see it, in document order.
template <typename Take>
void ForEachChild(const xmlNode* parent, Take take) {
    for (const xmlNode* child = parent->children; child; child = child->next) {
        if (!IsChild(child)) {
            continue;
        }
        Item item{child, child};
        if (IsCdata(child)) {
            while (child->next && IsBlankBetweenCdata(child->next)) {
                child = child->next->next;
                item.last = child;
            }
        }
        take(item);
    }
}

}  // namespace

struct DomNodeList::Impl {
    std::shared_ptr<Document> document;  // lists keep their document, as COM lists do
    std::vector<Item> nodes;

    const Item& At(std::int32_t index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= nodes.size()) {
            throw DomError(kDomInvalidPointer);
        }
        return nodes[static_cast<std::size_t>(index)];
    }
};

struct DomDocument::Impl {
    std::shared_ptr<Document> document;
};

CComInit::CComInit() : entered_(false) {}

CComInit::~CComInit() { static_cast<void>(entered_); }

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
    return NodeText(*impl_->document, impl_->At(index));
}

std::string DomNodeList::itemName(std::int32_t index) const {
    if (!impl_) {
        throw DomError(kDomInvalidPointer);
    }
    return NodeName(*impl_->document, impl_->At(index).node);
}

bool DomNodeList::itemNameIs(std::int32_t index, const char* name) const {
    if (!impl_ || name == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    return NameIs(*impl_->document, impl_->At(index).node, name);
}

std::string DomNodeList::itemAttribute(std::int32_t index, const char* name) const {
    if (!impl_ || name == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    return AttributeText(*impl_->document, impl_->At(index).node, name);
}

DomDocument::DomDocument() = default;
DomDocument::~DomDocument() = default;

bool DomDocument::Parse(const std::string& text) {
    impl_.reset();
    IXMLDOMDocument2Ptr xml;
    if (CXMLHelper::ParseXML(text, xml) == 0 || !xml) {
        return false;
    }
    auto document = std::make_shared<Document>();
    document->xml = std::move(xml);
    impl_ = std::make_unique<Impl>(Impl{std::move(document)});
    return true;
}

DomNodeList DomDocument::selectNodes(const char* path) const {
    if (!impl_) {
        throw DomError(kDomInvalidPointer);
    }
    auto list = std::make_unique<DomNodeList::Impl>();
    list->document = impl_->document;
    const std::vector<const xmlNode*> matches = Select(impl_->document->xml.get(), path);
    list->nodes.reserve(matches.size());
    for (const xmlNode* match : matches) {
        list->nodes.push_back(Item{match, match});
    }
    return DomNodeList(std::move(list));
}

DomNodeList DomDocument::childNodesOf(const char* path) const {
    if (!impl_) {
        throw DomError(kDomInvalidPointer);
    }
    const std::vector<const xmlNode*> matches = Select(impl_->document->xml.get(), path);
    if (matches.empty()) {
        throw DomError(kDomInvalidPointer);
    }
    auto list = std::make_unique<DomNodeList::Impl>();
    list->document = impl_->document;
    ForEachChild(matches.front(), [&list](const Item& item) { list->nodes.push_back(item); });
    return DomNodeList(std::move(list));
}

void DomDocument::readChildrenOf(const char* path, const char* name, const char* attribute,
                                 DomChildReader& reader, const char* second) const {
    if (!impl_ || name == nullptr) {
        throw DomError(kDomInvalidPointer);
    }
    const std::vector<const xmlNode*> matches = Select(impl_->document->xml.get(), path);
    if (matches.empty()) {
        throw DomError(kDomInvalidPointer);
    }
    Document& document = *impl_->document;
    const std::string_view wanted(name);
    const std::string_view attributeName(attribute ? attribute : "");
    const std::string_view secondName(second ? second : "");
    ForEachChild(matches.front(), [&](const Item& item) {
        std::string text = NodeText(document, item);
        const bool named = NameIs(document, item.node, wanted);
        reader.Child(std::move(text), named,
                     attribute ? AttributeText(document, item.node, attributeName)
                               : std::string(),
                     second ? AttributeText(document, item.node, secondName) : std::string());
    });
}

}  // namespace platform
