#pragma once
// The browser host's picker mode in Qt: the application object made on first
// use, the picker window and the alerts.
#include <memory>

#include "browser_host/BrowserPickerExchange.h"
#include "platform/Screens.h"

namespace velkor {

// `screens` (none: the platform places the picker) are the displays the
// application's display choice names.
std::unique_ptr<BrowserHostInterface> makeQtBrowserHostInterface(std::shared_ptr<const Screens> screens = nullptr);

}  // namespace velkor
