// The result collection of one request. Created empty and typed by its storage operation,
// registered by DispatchRequest, then filled only by the reply events, under the service lock
// and on their thread; the host reads it during OnResult on that thread. It has no lock of its
// own. No member raises an exception: a failure is a false result, and what the member had
// done before it stays done.
//
// The first reply part holds a 4-byte little-endian length L, the reply document of L bytes and
// the start of the payload; every later part is payload. When told the reply is complete, the
// collection hands the payload to the header item, or for a folder listing (type 1) reads it as
// a document with one item per entry.
//
// A payload that comes whole, in the part that completes the reply with nothing gathered
// before it, is not copied: the item shares the part's block. Every block the collection
// makes for a payload joined from several parts holds one NUL after the bytes; a shared block
// holds what the command service put there (WYCmdSvc puts a NUL after every part it hands over).
//
// A reply whose bytes can't all be kept, that can't be read, or whose payload does not add up
// to the Size its document declares is never handed on in part: the event handler turns it
// into one item that carries a failure status and nothing else (Fail, Conclude).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_array.hpp>

#include "reVaduzor/IYmStorageDataCollection.h"
#include "reply/CYmStorageData.h"
#include "reply/ListingEntry.h"
#include "reply/PayloadBuffer.h"

namespace reVaduzor {

class CYmStorageDataCollection final : public IYmStorageDataCollection {
public:
    // Makes the item a failed reply ends with, so that failing needs no memory.
    CYmStorageDataCollection();

    int GetType() const override { return type_; }
    int GetCount() const override { return static_cast<int>(items_.size()); }
    // Null unless 0 <= index < GetCount().
    IYmStorageData* GetItem(int index) const override;

    void SetType(int type) { type_ = type; }

    // Part 1: the reply document and the start of the payload. Refused, changing nothing,
    // when the part can't hold its document, the document is unreadable, or its
    // "Response/Act" is not this collection's type.
    bool ParseFirstPart(const boost::shared_array<unsigned char>& bytes, std::int32_t length,
                        std::int32_t completes);
    // Any other part: more payload.
    bool AppendPart(const boost::shared_array<unsigned char>& bytes, std::int32_t length,
                    std::int32_t completes);
    // A command-service failure: one more item, whose status is code.
    bool DataError(std::int32_t code);
    // Hands the payload gathered so far to the header item, or reads it as a folder listing.
    bool FinishPayload();

    // After a false result of ParseFirstPart or AppendPart: the status the reply must end with
    // (WYCmdSvr::kErrorUnreadableAnswer when it can't be read, kErrorOutOfMemory when memory
    // for it ran out), or 0 when nothing of it was lost (an empty part, or one after Fail).
    std::int32_t refusal() const { return refusal_; }
    // Ends the reply as one item whose status is status, with no data: every item and payload
    // byte held so far is let go of, and later parts are refused. Never fails.
    void Fail(std::int32_t status) noexcept;
    // Once the reply's last part is in: a reply that gave no item fails as unreadable, a fetch
    // whose data does not add up to the Size its document declares as cut short.
    void Conclude() noexcept;
    bool failed() const { return failed_; }

private:
    // The entries of one listing after its first, in blocks that double in size: an entry
    // never moves once made, and a large listing takes a few allocations for all its entries.
    struct Listing {
        ListingHeader header;
        std::vector<std::vector<ListingEntry>> blocks;
    };
    class EntryReader;

    // The payload goes to payload_, or for a folder listing to listing_, the text the parser
    // takes as it is.
    void ExpectPayload(std::int64_t declared);
    bool AppendPayload(const unsigned char* bytes, std::int32_t length);
    void ClearPayload();
    // Makes the length bytes at payload, inside block, the header item's payload.
    bool AdoptPayload(const boost::shared_array<unsigned char>& block, unsigned char* payload,
                      std::int32_t length);
    bool FinishListing(CYmStorageData& header);
    // Adds an item made on its own: a header item.
    void AddSingle(std::unique_ptr<CYmStorageData> item);
    // FinishPayload, false only when it lost something.
    bool Finish();
    // False, with refusal() set to status.
    bool Refuse(std::int32_t status);

    std::int32_t type_ = 0;
    PayloadBuffer payload_;
    std::string listing_;
    // The items in the order they were added; nothing is removed while the collection lives.
    // The first is always a single, and so the first single is the header item.
    std::vector<IYmStorageData*> items_;
    std::vector<std::unique_ptr<CYmStorageData>> singles_;
    std::vector<std::unique_ptr<Listing>> listings_;

    std::unique_ptr<CYmStorageData> failure_;  // the one item of a failed reply
    bool failed_ = false;
    std::int32_t refusal_ = 0;
    // A fetch's Size, as the latest header item's document gives it; empty when it gives none.
    std::string declaredSize_;
};

}  // namespace reVaduzor
