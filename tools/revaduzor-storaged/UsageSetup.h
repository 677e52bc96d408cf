// The daemon's usage ledger and quotas, set into the storage service's settings: a ledger of
// the store the options name (a file per user under a local root, an object per user in a
// pool), quotas from the book.
#pragma once

#include <memory>
#include <string>

#include "DaemonOptions.h"
#include "QuotaBook.h"
#include "UsageMetrics.h"
#include "storagesvc/RadosBackend.h"
#include "storagesvc/StorageService.h"

namespace storaged {

// The quotas of the options' defaults and file, read once; null with error when the file
// can't be read.
std::unique_ptr<QuotaBook> OpenQuotaBook(const DaemonOptions& options, std::string& error);

// rados: the pool's settings, with --backend rados. The ledger, noted for the metrics, or null
// with error when it can't be made. `book` outlives the service.
std::shared_ptr<UsageMetrics> SetUpUsage(const DaemonOptions& options,
                                         const storagesvc::RadosSettings* rados,
                                         const QuotaBook& book, storagesvc::Settings& settings,
                                         std::string& error);

}  // namespace storaged
