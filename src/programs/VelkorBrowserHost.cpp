// The browser host: started by a browser through native messaging.
#include <string>
#include <vector>

#include "browser_host/BrowserHostProgram.h"
#include "browser_picker/QtBrowserHostInterface.h"

int main(int argc, char** argv) {
  velkor::BrowserHostOptions options;
  options.arguments.assign(argv, argv + argc);
  options.makeInterface = [] { return velkor::makeQtBrowserHostInterface(); };
  return velkor::runBrowserHost(options);
}
