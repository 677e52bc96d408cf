/*
 * Gives no embedded store, whatever the settings say.
 */
#include "EmbeddedStore.h"

namespace wycmdsvc {

WYCmdSvr::LocalService* EmbeddedStore(const Settings&) { return nullptr; }

}  // namespace wycmdsvc
