// The functions the WYCmdSvc module exports, and the process-wide service behind them.
#include <atomic>
#include <chrono>
#include <utility>

#include "CmdService.h"
#include "EmbeddedStore.h"
#include "FailureNote.h"
#include "Platform.h"
#include "SettingsCheck.h"
#include "WYCmdSvcLocal.h"
#include "WYCmdSvcFailure.h"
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

// How long an exit waits for the workers to leave what they are doing: a stopped request's
// work ends at its next write, long before this.
constexpr std::chrono::seconds kExitBound{5};

// Stops the working service's threads when the process exits while they run on, before the
// libraries they use (the XML parser) are torn down behind them.
class StopAtExit {
public:
    explicit StopAtExit(CmdService* service) : service_(service) {}
    ~StopAtExit() {
        if (service_ && platform::ThreadsRunDuringExitTeardown()) {
            service_->StopForExit(kExitBound);
        }
    }
    StopAtExit(const StopAtExit&) = delete;
    StopAtExit& operator=(const StopAtExit&) = delete;

private:
    CmdService* const service_;
};

// Made on first use, never destroyed: its threads run until the process ends, and nothing
// may wait for them at unload (on Windows, inside the loader lock). So the module stays loaded
// from then on: a host that unloads the library after its last request leaves no thread
// running code that is gone.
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
            platform::PinThisModule();
            return made;
        } catch (...) {
            return nullptr;
        }
    }();
    // Made after the service and its store, so destroyed before them.
    static const StopAtExit stopAtExit(service);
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

std::string wyCmdSvcLastFailure(std::int32_t code) { return wycmdsvc::LastFailure(code); }

std::string wyCmdSvcLastPause(std::uint64_t& serial) { return wycmdsvc::LastPause(serial); }

}  // namespace WYCmdSvr
