// The storage service that the in-process route offers without any set-up, as target
// "DIZederad", service "StorageSvc". Built in only when the build has the storagesvc library;
// otherwise there is none.
#pragma once

#include "Settings.h"
#include "WYCmdSvcLocal.h"

namespace wycmdsvc {

extern const char kEmbeddedTarget[];
extern const char kEmbeddedService[];

// The process's embedded store, rooted at settings.store, made on the first call and never
// destroyed; null when none is built in.
WYCmdSvr::LocalService* EmbeddedStore(const Settings& settings);

}  // namespace wycmdsvc
