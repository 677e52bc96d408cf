// A build without librados: the RADOS backend is refused with a reason.
#include "storagesvc/RadosBackend.h"

namespace storagesvc {

bool HaveRadosBackend() { return false; }

std::unique_ptr<Backend> MakeRadosBackend(const RadosSettings&, std::string& error) {
    error = "this build has no RADOS backend (librados was not found when it was built)";
    return nullptr;
}

}  // namespace storagesvc
