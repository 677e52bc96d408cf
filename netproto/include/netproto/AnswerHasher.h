// The digest of an answer body in the form the answer says it is in (Protocol.h's AnswerForm),
// made behind the sending or the receiving of it: TrailingHasher for the whole form,
// PiecewiseHasher for the pieces form. Used as they are.
#pragma once

#include <cstddef>
#include <optional>

#include "netproto/Crypto.h"
#include "netproto/PiecewiseHasher.h"
#include "netproto/Protocol.h"
#include "netproto/TrailingHasher.h"

namespace netproto {

class AnswerHasher {
public:
    explicit AnswerHasher(AnswerForm form) {
        if (form == AnswerForm::kPieces) {
            pieces_.emplace();
        } else {
            whole_.emplace();
        }
    }

    AnswerForm form() const { return pieces_ ? AnswerForm::kPieces : AnswerForm::kWhole; }

    void Add(const unsigned char* bytes, std::size_t length) {
        pieces_ ? pieces_->Add(bytes, length) : whole_->Add(bytes, length);
    }
    void CatchUp() { pieces_ ? pieces_->CatchUp() : whole_->CatchUp(); }
    Digest Finish() { return pieces_ ? pieces_->Finish() : whole_->Finish(); }

private:
    std::optional<TrailingHasher> whole_;  // one of the two
    std::optional<PiecewiseHasher> pieces_;
};

}  // namespace netproto
