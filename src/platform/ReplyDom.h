// The DOM behind reply documents: MSXML through COM on Windows, libxml2 elsewhere. Documents
// come from CXMLHelper::ParseXML of the utility library; this layer only queries them and
// turns the DOM's text into 8-bit text of the host's code page (the ANSI code page on Windows,
// the code set of the process locale elsewhere), with the default character in place of what
// the code page lacks.
//
// Every failing query raises DomError; running out of memory raises std::bad_alloc. The reply
// readers catch both around their whole body. Documents and lists belong to the thread that
// made them and never leave the reading routine; a list stays readable after its document is
// destroyed, as COM lists do.
//
// The tree seen through this layer is the one MSXML gives with its default settings: text
// nodes of white space only are no nodes at all (CDATA sections that only white space
// separates become one), comments are child nodes named "#comment" and processing
// instructions are named by their target, with their content, untrimmed, as text; elements
// are named by their qualified name. An element's text is the text and CDATA of its
// descendants, joined, a run of white space only between them becoming one space, then
// trimmed at both ends, but never into a CDATA section.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace platform {

// A failed DOM call, with the code it reported (an HRESULT on Windows).
class DomError : public std::exception {
public:
    explicit DomError(std::int32_t code) : code_(code) {}
    std::int32_t code() const { return code_; }
    const char* what() const noexcept override { return "DOM call failed"; }

private:
    std::int32_t code_;
};

// An empty handle was used: no document, no node selected, an index out of range.
constexpr std::int32_t kDomInvalidPointer = static_cast<std::int32_t>(0x80004003u);

// The COM apartment around a reply's parsing; nothing where there is no COM. Leaves the
// apartment only when entering it succeeded, so a thread that already belongs to another
// apartment keeps it.
class CComInit {
public:
    CComInit();
    ~CComInit();
    CComInit(const CComInit&) = delete;
    CComInit& operator=(const CComInit&) = delete;

private:
    bool entered_;
};

// Nodes selected from a document, or a node's children, in document order. Reading an item
// by index costs the same for every index.
class DomNodeList {
public:
    struct Impl;

    DomNodeList();
    explicit DomNodeList(std::unique_ptr<Impl> impl);
    ~DomNodeList();
    DomNodeList(DomNodeList&&) noexcept;
    DomNodeList& operator=(DomNodeList&&) noexcept;

    // The number of nodes; 0 for an empty list.
    std::int32_t length() const;
    // item(index)->text and item(index)->nodeName, as 8-bit text. DomError(kDomInvalidPointer)
    // when index is not below length().
    std::string itemText(std::int32_t index) const;
    std::string itemName(std::int32_t index) const;
    // itemName(index) == name, without making the name's string where that can be avoided.
    bool itemNameIs(std::int32_t index, const char* name) const;
    // The value of item(index)'s attribute name, as 8-bit text; empty when the item is no
    // element or has no such attribute.
    std::string itemAttribute(std::int32_t index, const char* name) const;

private:
    std::unique_ptr<Impl> impl_;
};

// Takes the children of one node in document order, as DomDocument::readChildrenOf reads them.
class DomChildReader {
public:
    // The child's text, whether its node name is the name readChildrenOf was given, and the
    // values of the attributes it was given (empty when the child has none).
    virtual void Child(std::string text, bool named, std::string attribute,
                       std::string second) = 0;

protected:
    ~DomChildReader() = default;
};

class DomDocument {
public:
    struct Impl;

    DomDocument();
    ~DomDocument();
    DomDocument(const DomDocument&) = delete;
    DomDocument& operator=(const DomDocument&) = delete;

    // CXMLHelper::ParseXML on text, up to its first NUL byte. False when the text was refused
    // (malformed, an encoding that can't be read, a DTD): the document then stays empty and no
    // DOM call has been made.
    bool Parse(const std::string& text);

    // selectNodes(path) on the document node: every node that the path of child steps (such
    // as "Response/Status") selects, in document order.
    DomNodeList selectNodes(const char* path) const;
    // selectSingleNode(path)->childNodes. DomError(kDomInvalidPointer) when the path selects
    // nothing.
    DomNodeList childNodesOf(const char* path) const;
    // childNodesOf(path), each child handed to reader with itemText, itemNameIs(name),
    // itemAttribute(attribute) and itemAttribute(second) as it is read, without a list in
    // between: one walk over a large listing instead of two. Whatever reader raises passes
    // through.
    void readChildrenOf(const char* path, const char* name, const char* attribute,
                        DomChildReader& reader, const char* second = nullptr) const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
