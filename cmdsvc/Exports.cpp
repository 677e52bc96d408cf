// The functions the WYCmdSvc module exports, and the process-wide service behind them.
#include <atomic>
#include <utility>

#include "CmdService.h"
#include "EmbeddedStore.h"
#include "SettingsCheck.h"
#include "WYCmdSvcLocal.h"
#include "WYCmdSvcReplace.h"
#include "WYCmdSvcSettings.h"

namespace wycmdsvc {

const char kEmbeddedTarget[] = "DIZederad";
const char kEmbeddedService[] = "StorageSvc";

namespace {

// The route setting under which the module offers no command service at all.
const char kNoRoute[] = "none";

std::atomic<WYCmdSvr::IWYCmdService*> replacement{nullptr};

// Read once: the service runs with these, and the report tells these.
const Settings& ProcessSettings() {
    static const Settings settings = LoadSettings();
    return settings;
}

// Made on first use, never destroyed: its threads run until the process ends, and nothing
// may wait for them at unload (on Windows, inside the loader lock).
CmdService* Working() {
    static CmdService* const service = []() -> CmdService* {
        try {
            const Settings& settings = ProcessSettings();
            if (settings.route == kNoRoute) {
                return nullptr;
            }
            auto* made = new CmdService(settings);
            if (WYCmdSvr::LocalService* store = EmbeddedStore(settings)) {
                made->locals().Register(kEmbeddedTarget, kEmbeddedService, store);
            }
            return made;
        } catch (...) {
            return nullptr;
        }
    }();
    return service;
}

}  // namespace
}  // namespace wycmdsvc

namespace WYCmdSvr {

IWYCmdService* wyCmdSvcGetService() {
    if (IWYCmdService* replaced = wycmdsvc::replacement.load()) {
        return replaced;
    }
    return wycmdsvc::Working();
}

IWYCmdService* wyCmdSvcReplaceService(IWYCmdService* service) {
    return wycmdsvc::replacement.exchange(service);
}

LocalService* wyCmdSvcRegisterLocalService(const std::string& target, const std::string& service,
                                           LocalService* local) {
    wycmdsvc::CmdService* working = wycmdsvc::Working();
    return working ? working->locals().Register(target, service, local) : nullptr;
}

SettingsReport wyCmdSvcSettingsReport() {
    const wycmdsvc::Settings& settings = wycmdsvc::ProcessSettings();
    SettingsReport report;
    report.file = settings.file;
    report.fileNamed = settings.fileNamed;
    report.fileRead = settings.fileRead;
    report.settings = settings.inEffect;
    report.problems = settings.problems;
    for (SettingsProblem& problem : wycmdsvc::CheckSettings(settings)) {
        report.problems.push_back(std::move(problem));
    }
    return report;
}

}  // namespace WYCmdSvr
