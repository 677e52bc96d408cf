// The peak resident memory of this process, as each platform reports it.
#pragma once

namespace netbench {

long long PeakResidentBytes();

}  // namespace netbench
