// Pairing records (both identifier rules) and native-messaging manifests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserAdapterSetup.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BridgePairingRecord) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)BrowserAdapterSetup::parseRecord(text, false);
  (void)BrowserAdapterSetup::parseRecord(text, true);
  // The setup is fixed, so the manifest text is all that varies. It is checked once against a
  // given identifier and once with none, after both record rules have read the same bytes.
  BrowserAdapterSetup setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, "/d", "/h", "/b");
  (void)setup.manifestBelongs(text, std::string("abcdefghijklmnopabcdefghijklmnop"));
  (void)setup.manifestBelongs(text, std::nullopt);
  return 0;
}
