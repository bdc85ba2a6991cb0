// The browser host: started by a browser through native messaging.
#include <string>
#include <vector>

#include "browser_host/BrowserHostProgram.h"
#include "browser_picker/QtBrowserHostInterface.h"
#include "platform/x11/X11Screens.h"

int main(int argc, char** argv) {
  velkor::BrowserHostOptions options;
  options.arguments.assign(argv, argv + argc);
  // The picker goes on the display the application's settings name, by the
  // application's own display numbers.
  options.makeInterface = [] { return velkor::makeQtBrowserHostInterface(velkor::X11Screens::open()); };
  return velkor::runBrowserHost(options);
}
