// The document handle of the libxml2 DOM: owns one xmlDoc, empty when created.
#pragma once

#include <libxml/tree.h>

#include <memory>

struct XmlDocFree {
    void operator()(xmlDoc* document) const noexcept { xmlFreeDoc(document); }
};

using IXMLDOMDocument2Ptr = std::unique_ptr<xmlDoc, XmlDocFree>;
