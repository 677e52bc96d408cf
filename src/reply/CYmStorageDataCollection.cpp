#include "reply/CYmStorageDataCollection.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "ReplyDom.h"
#include "WYCmdSvcErrors.h"
#include "reply/ReplyFields.h"
#include "wire/Frame.h"

namespace reVaduzor {

namespace {

const std::int32_t kFolderListing = 1;
const std::int32_t kFetch = 2;
constexpr std::size_t kLengthPrefix = wire::kLengthBytes;
const std::int32_t kUnreadable = WYCmdSvr::kErrorUnreadableAnswer;
const std::int32_t kNoMemory = WYCmdSvr::kErrorOutOfMemory;
const std::int32_t kCutShort = WYCmdSvr::kErrorReplyCutShort;

// Text up to its first NUL, as the DOM takes it.
std::string TextOf(const unsigned char* bytes, std::size_t length) {
    const void* nul = std::memchr(bytes, 0, length);
    const std::size_t size =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) : length;
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

// What a get's reply says follows its document: the sender's word, which only tells how much
// room to make, and 0 when it says nothing readable.
std::int64_t DeclaredSize(const platform::DomDocument& document) {
    try {
        std::int32_t size = 0;
        ReadFirstMatch(document, "Response/Size", size);
        return size;
    } catch (...) {
        return 0;
    }
}

// The text of a fetch's Size element; empty when there is none.
std::string SizeText(const platform::DomDocument& document) {
    std::string text;
    ReadFirstMatch(document, "Response/Size", text);
    return text;
}

// Whether text, a declared Size, is the decimal number length: digits alone, leading zeros
// allowed. Any other text is a declaration no payload adds up to.
bool Declares(const std::string& text, std::int32_t length) {
    std::size_t from = 0;
    while (from + 1 < text.size() && text[from] == '0') {
        ++from;
    }
    if (text.find_first_not_of("0123456789", from) != std::string::npos) {
        return false;
    }
    return text.compare(from, std::string::npos, std::to_string(length)) == 0;
}

// Room for one more element, growing geometrically: the push_back that follows can't fail.
template <typename Vector>
void RoomForOne(Vector& vector) {
    if (vector.size() == vector.capacity()) {
        vector.reserve(vector.size() * 2 + 4);
    }
}

}  // namespace

CYmStorageDataCollection::CYmStorageDataCollection()
    : failure_(std::make_unique<CYmStorageData>()) {
    items_.reserve(1);
}

IYmStorageData* CYmStorageDataCollection::GetItem(int index) const {
    const auto at = static_cast<std::size_t>(static_cast<unsigned int>(index));
    return at < items_.size() ? items_[at] : nullptr;
}

void CYmStorageDataCollection::AddSingle(std::unique_ptr<CYmStorageData> item) {
    RoomForOne(items_);
    RoomForOne(singles_);
    items_.push_back(item.get());
    singles_.push_back(std::move(item));
}

bool CYmStorageDataCollection::Refuse(std::int32_t status) {
    refusal_ = status;
    return false;
}

void CYmStorageDataCollection::Fail(std::int32_t status) noexcept {
    failed_ = true;
    items_.clear();  // keeps its room for the one item
    singles_.clear();
    listings_.clear();
    ClearPayload();
    declaredSize_.clear();
    failure_->SetStatus(status);
    items_.push_back(failure_.get());
}

void CYmStorageDataCollection::Conclude() noexcept {
    if (failed_) {
        return;
    }
    if (items_.empty()) {
        Fail(kUnreadable);  // nothing of the reply could be read
        return;
    }
    if (type_ == kFetch && !declaredSize_.empty()) {
        int length = 0;
        singles_.front()->GetData(&length);
        if (!Declares(declaredSize_, length)) {
            Fail(kCutShort);
        }
    }
}

void CYmStorageDataCollection::ExpectPayload(std::int64_t declared) {
    if (type_ != kFolderListing) {
        payload_.Expect(declared);
        return;
    }
    try {
        listing_.reserve(PayloadBuffer::ReservationFor(declared));
    } catch (...) {  // room is made as the bytes come
    }
}

bool CYmStorageDataCollection::AppendPayload(const unsigned char* bytes, std::int32_t length) {
    if (type_ != kFolderListing) {
        return payload_.Append(bytes, length);
    }
    if (std::int64_t{length} + static_cast<std::int64_t>(listing_.size()) >
        std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    try {
        listing_.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        return true;
    } catch (...) {
        return false;  // the text stays as it was
    }
}

void CYmStorageDataCollection::ClearPayload() {
    payload_.Clear();
    std::string().swap(listing_);
}

bool CYmStorageDataCollection::ParseFirstPart(const boost::shared_array<unsigned char>& bytes,
                                              std::int32_t length, std::int32_t completes) {
    if (failed_) {
        return Refuse(0);
    }
    if (!bytes || length < static_cast<std::int32_t>(kLengthPrefix)) {
        return Refuse(kUnreadable);
    }
    const unsigned char* part = bytes.get();
    const std::uint32_t declared = wire::ReadLength(part);
    const std::size_t available = static_cast<std::size_t>(length) - kLengthPrefix;
    if (declared > available) {  // also a negative L, read as unsigned
        return Refuse(kUnreadable);
    }
    try {
        const std::string text = TextOf(part + kLengthPrefix, declared);
        const platform::CComInit com;
        platform::DomDocument document;
        if (!document.Parse(text)) {
            return Refuse(kUnreadable);
        }
        std::int32_t act = 0;
        ReadFirstMatch(document, "Response/Act", act);
        if (act != type_) {
            return Refuse(kUnreadable);
        }
        std::string size = type_ == kFetch ? SizeText(document) : std::string();
        auto header = std::make_unique<CYmStorageData>();
        if (header->FillFromReply(document) == 0) {
            return Refuse(kNoMemory);  // a field could not be read out
        }
        AddSingle(std::move(header));

        // A new header item starts the payload anew.
        ClearPayload();
        declaredSize_.swap(size);
        const std::size_t start = kLengthPrefix + declared;
        const auto payloadLength = static_cast<std::int32_t>(available - declared);
        if (completes != 0 && type_ != kFolderListing && payloadLength > 0) {
            return AdoptPayload(bytes, bytes.get() + start, payloadLength);
        }
        ExpectPayload(DeclaredSize(document));
        if (payloadLength <= 0) {
            return true;
        }
        if (!AppendPayload(part + start, payloadLength)) {
            return Refuse(kNoMemory);
        }
        return completes == 0 || Finish();
    } catch (const std::bad_alloc&) {
        return Refuse(kNoMemory);
    } catch (...) {
        return Refuse(kUnreadable);
    }
}

bool CYmStorageDataCollection::AppendPart(const boost::shared_array<unsigned char>& bytes,
                                          std::int32_t length, std::int32_t completes) {
    if (failed_ || !bytes || length <= 0) {
        return Refuse(0);  // nothing to keep
    }
    if (completes != 0 && type_ != kFolderListing && payload_.length() == 0 && !items_.empty()) {
        return AdoptPayload(bytes, bytes.get(), length);
    }
    if (!AppendPayload(bytes.get(), length)) {
        return Refuse(kNoMemory);
    }
    return completes == 0 || Finish();
}

bool CYmStorageDataCollection::Finish() {
    return FinishPayload() || refusal_ == 0;  // without a header item there is nothing to lose
}

bool CYmStorageDataCollection::DataError(std::int32_t code) {
    // A failed task's reply is not complete: whatever of it came is no result.
    Fail(code);
    return true;
}

bool CYmStorageDataCollection::AdoptPayload(const boost::shared_array<unsigned char>& block,
                                            unsigned char* payload, std::int32_t length) {
    try {
        ClearPayload();
        // Shares the part's block rather than copying the payload out of it: the document
        // before the payload stays with it until the item goes.
        singles_.front()->SetData(boost::shared_array<unsigned char>(block, payload), length);
        return true;
    } catch (...) {
        return Refuse(kNoMemory);  // only the shared count can fail
    }
}

bool CYmStorageDataCollection::FinishPayload() {
    if (failed_ || items_.empty()) {
        return Refuse(0);
    }
    try {
        CYmStorageData& header = *singles_.front();
        if (type_ == kFolderListing) {
            return FinishListing(header) || Refuse(kUnreadable);
        }
        const std::int32_t length = payload_.length();
        header.SetData(payload_.Release(), length);
        return true;
    } catch (const std::bad_alloc&) {
        return Refuse(kNoMemory);
    } catch (...) {
        return Refuse(kUnreadable);  // a listing the DOM failed on half-way
    }
}

// Makes one item of each child of the listing's Folder element: the first child goes to the
// header item, every later one to a new entry, which is added to the items as soon as it is
// made, so that a failure keeps the entries made before it.
class CYmStorageDataCollection::EntryReader final : public platform::DomChildReader {
public:
    EntryReader(CYmStorageDataCollection& collection, CYmStorageData& header)
        : collection_(collection),
          header_(header),
          diskId_(header.GetDiskID()),
          lastUpdate_(header.GetLastUpdate()) {}

    void Child(std::string text, bool folder, std::string lastUpdate, std::string bytes) override {
        const std::int32_t diskId = folder ? 0 : diskId_;
        if (!listing_ && !headerTaken_) {
            header_.SetPathName(std::move(text));
            header_.SetDiskID(diskId);
            if (!lastUpdate.empty()) {
                header_.SetLastUpdate(std::move(lastUpdate));
            }
            header_.SetSize(std::move(bytes));
            headerTaken_ = true;
            return;
        }
        if (!listing_) {
            RoomForOne(collection_.listings_);
            auto listing = std::make_unique<Listing>();
            listing->header.status = header_.GetStatus();
            listing->header.lastUpdate = lastUpdate_;
            listing->header.dataType = header_.GetDataType();
            collection_.listings_.push_back(std::move(listing));
            listing_ = collection_.listings_.back().get();
        }
        std::vector<std::vector<ListingEntry>>& blocks = listing_->blocks;
        if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
            const std::size_t size = blocks.empty() ? 256 : blocks.back().capacity() * 2;
            std::vector<ListingEntry> block;
            block.reserve(size);
            blocks.push_back(std::move(block));
        }
        std::vector<IYmStorageData*>& items = collection_.items_;
        RoomForOne(items);
        blocks.back().emplace_back(listing_->header, std::move(text), diskId,
                                   std::move(lastUpdate), std::move(bytes));
        items.push_back(&blocks.back().back());
    }

private:
    CYmStorageDataCollection& collection_;
    CYmStorageData& header_;
    // The reply's, read before the first entry changes them.
    const std::int32_t diskId_;
    const std::string lastUpdate_;
    bool headerTaken_ = false;
    Listing* listing_ = nullptr;
};

bool CYmStorageDataCollection::FinishListing(CYmStorageData& header) {
    // A listing completed by a later part is read outside the first part's COM scope.
    const platform::CComInit com;
    platform::DomDocument document;
    if (listing_.empty() || !document.Parse(listing_)) {
        return false;
    }
    EntryReader reader(*this, header);
    // An entry's LastUpdate attribute, where the service gives one, is its own last update;
    // its Size, a file's size.
    document.readChildrenOf("Folder", "FolderName", "LastUpdate", reader, "Size");
    ClearPayload();
    return true;
}

}  // namespace reVaduzor
