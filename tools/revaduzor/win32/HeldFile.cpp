// No hold here: a file opened for reading by another process can still be written to, and a
// view of it would see the change; the file is read instead.
#include "HeldFile.h"

namespace revaduzor_cli::platform {

std::unique_ptr<HeldFile> HoldForReading(std::FILE*, std::uint64_t) { return nullptr; }

}  // namespace revaduzor_cli::platform
