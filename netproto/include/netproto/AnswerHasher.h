// The digest of an answer body in the form the answer says it is in (Protocol.h's AnswerForm),
// made behind the sending or the receiving of it: TrailingHasher for the whole form,
// PiecewiseHasher for the pieces form. Used as they are.
#pragma once

#include <cstddef>

#include "netproto/Crypto.h"
#include "netproto/PiecewiseHasher.h"
#include "netproto/Protocol.h"
#include "netproto/TrailingHasher.h"

namespace netproto {

class AnswerHasher {
public:
    explicit AnswerHasher(AnswerForm form) : form_(form) {}

    AnswerForm form() const { return form_; }

    void Add(const unsigned char* bytes, std::size_t length) {
        form_ == AnswerForm::kPieces ? pieces_.Add(bytes, length) : whole_.Add(bytes, length);
    }
    void CatchUp() { form_ == AnswerForm::kPieces ? pieces_.CatchUp() : whole_.CatchUp(); }
    Digest Finish() { return form_ == AnswerForm::kPieces ? pieces_.Finish() : whole_.Finish(); }

private:
    const AnswerForm form_;
    TrailingHasher whole_;
    PiecewiseHasher pieces_;
};

}  // namespace netproto
