// The utility library, as reVaduzor uses it: CXMLHelper::ParseXML turns reply text into a
// document of the platform's DOM (IXMLDOMDocument2Ptr, declared per platform in
// XMLDocumentPtr.h). The document belongs to the caller's thread; on Windows, ParseXML needs
// COM initialised on that thread.
#pragma once

#include <string>

#include "XMLDocumentPtr.h"

#if defined(_WIN32)
#  if defined(KUUTIL_BUILDING)
#    define KUUTIL_API __declspec(dllexport)
#  else
#    define KUUTIL_API __declspec(dllimport)
#  endif
#else
#  define KUUTIL_API __attribute__((visibility("default")))
#endif

class KUUTIL_API CXMLHelper {
public:
    // Parses text up to its first NUL byte. Non-zero with document set to the parsed document;
    // 0 with document empty when the text is malformed, declares an encoding other than UTF-8,
    // gb2312 (read as its superset GBK), gbk or big5 (read as code page 950), in any case; none
    // declared means UTF-8. Also 0 for bytes invalid in that encoding, and for any DTD: no file
    // or network resource is read and no entity is expanded.
    static int ParseXML(const std::string& text, IXMLDOMDocument2Ptr& document);
};
