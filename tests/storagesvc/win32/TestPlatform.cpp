#include "TestPlatform.h"

namespace storagetest {

// Links need a privilege that test machines and Wine don't grant; those cases run on Linux.
bool MakeSymlink(const std::filesystem::path&, const std::filesystem::path&) { return false; }

// Windows has no per-process file size limit.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace storagetest
