// The module log: exists from the call of reVaduzorGetSvc that creates the service until
// reVaduzorSvcFini. Every line is written at one level, as ModuleLog(kLogLevel).Write(...).
#pragma once

#include "KULog.h"

namespace reVaduzor {

extern CKULog* ModuleLog;

constexpr CKULog::Lvl kLogLevel = CKULog::LvlTrace;

}  // namespace reVaduzor
