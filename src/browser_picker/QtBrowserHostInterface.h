#pragma once
// The browser host's picker mode in Qt: the application object made on first
// use, the picker window and the alerts.
#include <memory>

#include "browser_host/BrowserPickerExchange.h"

namespace velkor {

std::unique_ptr<BrowserHostInterface> makeQtBrowserHostInterface();

}  // namespace velkor
