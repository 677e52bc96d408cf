#include "reply/CYmStorageDataCollection.h"

#include <cstring>

#include <boost/make_shared.hpp>

#include "ReplyDom.h"
#include "reply/ReplyFields.h"

namespace reVaduzor {

namespace {

const std::int32_t kFolderListing = 1;
const std::size_t kLengthPrefix = 4;

// Text up to its first NUL, as the DOM takes it.
std::string TextOf(const unsigned char* bytes, std::size_t length) {
    const void* nul = std::memchr(bytes, 0, length);
    const std::size_t size =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) : length;
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace

IYmStorageData* CYmStorageDataCollection::GetItem(int index) const {
    const auto at = static_cast<std::size_t>(static_cast<unsigned int>(index));
    return at < items_.size() ? items_[at].get() : nullptr;
}

bool CYmStorageDataCollection::ParseFirstPart(const boost::shared_array<unsigned char>& bytes,
                                              std::int32_t length, std::int32_t completes) {
    if (!bytes || length < static_cast<std::int32_t>(kLengthPrefix)) {
        return false;
    }
    const unsigned char* part = bytes.get();
    const std::uint32_t declared = std::uint32_t{part[0]} | std::uint32_t{part[1]} << 8 |
                                   std::uint32_t{part[2]} << 16 | std::uint32_t{part[3]} << 24;
    const std::size_t available = static_cast<std::size_t>(length) - kLengthPrefix;
    if (declared > available) {  // also a negative L, read as unsigned
        return false;
    }
    try {
        const std::string text = TextOf(part + kLengthPrefix, declared);
        const host::CComInit com;
        host::DomDocument document;
        if (!document.Parse(text)) {
            return false;
        }
        std::int32_t act = 0;
        ReadFirstMatch(document, "Response/Act", act);
        if (act != type_) {
            return false;
        }
        const auto header = boost::make_shared<CYmStorageData>();
        header->FillFromReply(document);
        items_.push_back(header);

        // A new header item starts the payload anew.
        payload_.Clear();
        const std::size_t start = kLengthPrefix + declared;
        const auto payloadLength = static_cast<std::int32_t>(available - declared);
        if (payloadLength <= 0) {
            return true;
        }
        if (!payload_.Append(part + start, payloadLength)) {
            return false;
        }
        if (completes != 0) {
            FinishPayload();
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CYmStorageDataCollection::AppendPart(const boost::shared_array<unsigned char>& bytes,
                                          std::int32_t length, std::int32_t completes) {
    if (!bytes || length <= 0) {
        return false;
    }
    if (!payload_.Append(bytes.get(), length)) {
        return false;
    }
    if (completes != 0) {
        FinishPayload();
    }
    return true;
}

bool CYmStorageDataCollection::DataError(std::int32_t code) {
    try {
        const auto item = boost::make_shared<CYmStorageData>();
        item->SetStatus(code);
        items_.push_back(item);
        return true;
    } catch (...) {
        return false;
    }
}

bool CYmStorageDataCollection::FinishPayload() {
    if (items_.empty()) {
        return false;
    }
    try {
        const boost::shared_ptr<CYmStorageData> header = items_.front();  // items may grow
        if (type_ == kFolderListing) {
            return FinishListing(header);
        }
        const std::int32_t length = payload_.length();
        header->SetData(payload_.Release(), length);
        return true;
    } catch (...) {
        return false;
    }
}

bool CYmStorageDataCollection::FinishListing(const boost::shared_ptr<CYmStorageData>& header) {
    // A listing completed by a later part is read outside the first part's COM scope.
    const host::CComInit com;
    host::DomDocument document;
    if (!payload_.data() ||
        !document.Parse(TextOf(payload_.data(), static_cast<std::size_t>(payload_.length())))) {
        return false;
    }
    const host::DomNodeList entries = document.childNodesOf("Folder");
    const std::int32_t count = entries.length();
    const std::int32_t diskId = header->GetDiskID();
    items_.reserve(items_.size() + static_cast<std::size_t>(count > 0 ? count - 1 : 0));
    for (std::int32_t i = 0; i < count; ++i) {
        boost::shared_ptr<CYmStorageData> entry = header;
        if (i > 0) {
            entry = boost::make_shared<CYmStorageData>();
            entry->CopyFrom(header);
            items_.push_back(entry);
        }
        entry->SetPathName(entries.itemText(i));
        entry->SetDiskID(entries.itemName(i) == "FolderName" ? 0 : diskId);
    }
    payload_.Clear();
    return true;
}

}  // namespace reVaduzor
