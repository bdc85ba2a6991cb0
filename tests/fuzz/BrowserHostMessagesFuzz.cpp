// The host's messages from both peers: the input is split into JSON texts for
// the extension's hello and proof, an application request and the extension's
// replies, and run through the handshake and the relay's checks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "browser_host/BrowserBridgeRelay.h"
#include "browser_host/BrowserNativeSession.h"
#include "browser_host/HostError.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BrowserHostMessages) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::deque<Json> messages;
  while (!text.empty() && messages.size() < 8) {
    const size_t end = std::min(text.find('\n'), text.size());
    auto parsed = json::parseStrict(text.substr(0, end), JsonLimits{1 << 20, 32});
    messages.push_back(parsed ? *parsed : Json::object());
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (messages.empty()) return 0;
  auto session = BrowserNativeSession::make(std::vector<uint8_t>(32, 7));
  session->receive(messages.front());
  if (messages.size() > 1) session->receive(messages[1]);

  // Later texts: application requests, each followed by the extension's reply.
  std::deque<Json> replies(messages.begin(), messages.end());
  BrowserBridgeRelay relay([](const Json&) {},
                           [&replies] {
                             if (replies.empty()) hostFail(HostError::io);
                             Json next = replies.front();
                             replies.pop_front();
                             return next;
                           });
  try {
    while (!replies.empty()) {
      Json request = replies.front();
      replies.pop_front();
      (void)relay.handle(request);
    }
  } catch (const HostFailure&) {
  }
  return 0;
}
