// Writing replies: the Response document and the Folder listing, in the request's encoding.
#pragma once

#include <string>
#include <vector>

#include "Platform.h"
#include "storagesvc/Status.h"

namespace storagesvc {

struct ReplyHeader {
    std::string act = "00";
    Status status = Status::ok;
    std::string diskId;
    std::string pathName;    // UTF-8
    std::string lastUpdate;  // left out of the document when empty
    std::string size;        // the file's bytes, decimal; left out when empty
};

// The 4-byte little-endian length and the Response document, encoded. A path name with no
// form in the encoding is left empty and the status becomes nameNotWritable.
std::string FramedResponse(platform::Encoding encoding, ReplyHeader header);

struct Entry {
    std::string path;  // UTF-8, from the disk's root
    bool folder = false;
    std::string lastUpdate;  // as ModifiedUtc gives it; empty when unknown
    std::string size;        // a file's bytes, decimal; empty for a folder
};

// The Folder document of a listing, encoded. Entries whose path has no form in the
// encoding are left out and reported through allWritten.
std::string FolderDocument(platform::Encoding encoding, const std::vector<Entry>& entries,
                           bool& allWritten);

}  // namespace storagesvc
