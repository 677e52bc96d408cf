// The library's only exports.
#include "module/ServiceSingleton.h"
#include "reVaduzor/reVaduzor.h"

namespace reVaduzor {

IYmStorage* reVaduzorGetSvc() { return Init(); }

void reVaduzorSvcFini() { Fini(); }

}  // namespace reVaduzor
