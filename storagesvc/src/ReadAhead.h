// A file's bytes in chunks, each read on a thread of its own while the caller sends the one
// before it, so that reading the file and sending it overlap instead of taking turns. A file
// of one chunk or less is read on the caller's thread. Used from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "piecework/PieceWorker.h"
#include "storagesvc/Backend.h"

namespace storagesvc {

class ReadAhead {
public:
    // The first size bytes of file, in chunks of at most chunkBytes.
    ReadAhead(FileReader& file, std::uint64_t size, std::size_t chunkBytes);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk, valid until the next call: false at the end and when the file could not
    // be read (it ended early or failed).
    bool Next(const unsigned char*& bytes, std::size_t& length);

private:
    // Starts reading the next chunk into chunks_[filling_]: behind the caller when there is a
    // worker, at once when there is none.
    void ReadNext();

    FileReader& file_;
    std::uint64_t left_;     // not yet asked for
    std::vector<unsigned char> chunks_[2];
    std::size_t asked_[2] = {0, 0};   // what the read into each chunk asked for
    std::int64_t read_[2] = {0, 0};   // what it gave
    int filling_ = 0;        // the chunk being read into
    bool pending_ = false;   // a read was started and not yet handed out
    std::unique_ptr<piecework::PieceWorker> worker_;  // last: gone before the chunks
};

}  // namespace storagesvc
