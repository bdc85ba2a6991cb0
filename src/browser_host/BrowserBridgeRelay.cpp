/*
 * Relays tab requests from the application's local socket to the browser extension and returns
 * checked replies. connectToApplication finds the application, verifies the process at the other
 * end and completes the mutual handshake; runBrowserBridge then loops, passing one request at a
 * time to BrowserBridgeRelay::handle. A successful list stores a snapshot token and tab sets, and
 * preview and activate depend on that state, so a list has to come first. Protocol breaches and
 * socket failures throw and end the run, whereas an error reply from the extension is passed on as
 * "request-failed" and the loop continues.
 */
#include "browser_host/BrowserBridgeRelay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeLocator.h"
#include "bridge/BrowserBridgeWire.h"
#include "bridge/BrowserPickerModel.h"
#include "browser_host/HostError.h"
#include "foundation/Base64.h"
#include "foundation/UniqueFd.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor {
namespace {

// Does not return, so code after a check such as "if (!tab) invalid(...)" may dereference the
// optional.
[[noreturn]] void invalid(const char* what) { hostFail(HostError::invalidMessage, what); }

// Handshake messages are flat objects of strings; a number, null or nested value ends the
// handshake instead of being converted.
std::map<std::string, std::string> texts(const Json& message) {
  if (!message.is_object()) invalid("handshake message");
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : message.items()) {
    if (!value.is_string()) invalid("handshake member");
    out[key] = value.get<std::string>();
  }
  return out;
}

Json wireRead(int fd, double timeout, size_t maximum) {
  auto read = BrowserBridgeWire::read(fd, timeout, maximum);
  if (!read) hostFail(HostError::io, toString(read.error()));
  return std::move(*read);
}

void wireWrite(int fd, const Json& object, size_t maximum) {
  auto written = BrowserBridgeWire::write(fd, object, BrowserBridgeRelay::socketTimeout, maximum);
  if (!written) hostFail(HostError::io, toString(written.error()));
}

// Strict Base64 (padding required, no white space) of a JPEG: its length in
// bytes and its first three and last two bytes.
bool jpegDataURL(const std::string& text) {
  static constexpr std::string_view prefix = "data:image/jpeg;base64,";
  // The cap on the text bounds the work of the Base64 decoder before it runs.
  if (text.size() > BrowserBridgeRelay::maxImageText || text.compare(0, prefix.size(), prefix) != 0) return false;
  std::string_view data = std::string_view(text).substr(prefix.size());
  if (data.empty()) return false;
  const auto decoded = Base64::decode(data, Base64::Tail::zeroBits);
  if (!decoded) return false;
  const std::string& bytes = *decoded;
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The length test has to come first, since the indexes after it rely on at least 4 bytes. The
  // shortest text accepted decodes to FF D8 FF D9, where the third byte is also the last but one.
  // Only these markers are checked; the picture itself is not decoded here.
  return bytes.size() >= 4 && bytes.size() <= BrowserBridgeRelay::maxImageBytes && at(0) == 0xFF && at(1) == 0xD8 &&
         at(2) == 0xFF && at(bytes.size() - 2) == 0xFF && at(bytes.size() - 1) == 0xD9;
}

// An empty optional equals no number, so a member without a usable integer counts as a mismatch.
bool sameNumber(const Json* value, int64_t expected) { return BrowserPickerModel::integer(value) == expected; }

}  // namespace

// The id must match as well: an error meant for another request falls through to the caller's
// result check and ends the run.
bool BrowserBridgeRelay::errorReply(const Json& reply, const std::string& id) {
  return reply.is_object() && json::readString(reply, "type") == "error" && json::readString(reply, "id") == id;
}

// Dispatches on the type together with the exact number of members. As the handlers demand each
// member they expect, the count rules out extra ones: type, id, snapshot and tabId make 4, and
// requireWindow is the only possible fifth.
Json BrowserBridgeRelay::handle(const Json& request) {
  if (!request.is_object() || request.empty()) invalid("request");
  auto type = json::readString(request, "type");
  auto id = json::readString(request, "id");
  if (!type || !id || id->empty() || id->size() > 128) invalid("request");
  if (*type == "list-tabs" && request.size() == 2) return list(*id);
  if (*type == "preview-tab" && request.size() == 4) return preview(request, *id);
  if (*type == "activate-tab" && (request.size() == 4 || request.size() == 5)) return activate(request, *id);
  invalid("request type");
}

// Asks the extension for its tabs and makes the answer the basis for later requests. The state is
// replaced only after the whole reply has been checked.
Json BrowserBridgeRelay::list(const std::string& id) {
  send_({{"type", "list-tabs"}, {"id", id}});
  const Json reply = receive_();
  if (errorReply(reply, id)) {
    // After a failed list the old tabs can no longer be named: listedTab refuses until a later
    // list succeeds.
    snapshot_.reset();
    tabs_.clear();
    windowed_.clear();
    completeWindows_ = false;
    return {{"type", "error"}, {"id", id}, {"error", "request-failed"}};
  }
  if (json::readString(reply, "type") != "result" || json::readString(reply, "id") != id) invalid("list reply");
  const Json* result = json::readObject(reply, "result");
  auto token = result ? json::readString(*result, "snapshot") : std::nullopt;
  const Json* list = result ? json::readArray(*result, "tabs") : nullptr;
  if (!token || !validToken(*token) || !list) invalid("list result");
  auto tabs = BrowserPickerModel::parse(*list);
  if (!tabs) invalid("tab list");
  // Starts as the extension's own claim, false if absent, and survives only if every tab has
  // bounds. With three tabs of which one lacks bounds, the claim true becomes false.
  bool complete = json::readBool(*result, "completeWindows").value_or(false);
  std::set<int64_t> ids, windowed;
  Json objects = Json::array();
  for (const auto& tab : *tabs) {
    ids.insert(tab.id);
    if (tab.bounds)
      windowed.insert(tab.id);
    else
      complete = false;
    // Rebuilt from the parsed tab, so the application gets what the parser understood and not the
    // extension's raw object.
    objects.push_back(BrowserPickerModel::tabObject(tab));
  }
  // Token and sets change together, because a tab id has meaning only within the snapshot that
  // listed it.
  snapshot_ = *token;
  tabs_ = std::move(ids);
  windowed_ = std::move(windowed);
  completeWindows_ = complete;
  return {{"type", "result"},
          {"id", id},
          {"result", {{"snapshot", *token}, {"tabs", std::move(objects)}, {"completeWindows", complete}}}};
}

// Returns the requested tab id once it is known to belong to the current snapshot; preview and
// activate call it before anything goes to the extension.
int64_t BrowserBridgeRelay::listedTab(const Json& request) {
  auto snapshot = json::readString(request, "snapshot");
  // The test for a stored snapshot is needed by itself: with none stored and none in the request,
  // the two empty optionals would compare equal.
  if (!snapshot_ || snapshot != snapshot_) invalid("snapshot");
  // The const operator[] of the JSON library must not be used with a missing key, hence the
  // contains test first.
  auto tab = BrowserPickerModel::integer(request.contains("tabId") ? &request["tabId"] : nullptr);
  if (!tab || !tabs_.count(*tab)) invalid("tab");
  return *tab;
}

Json BrowserBridgeRelay::preview(const Json& request, const std::string& id) {
  const int64_t tab = listedTab(request);
  send_({{"type", "preview-tab"}, {"id", id}, {"snapshot", *snapshot_}, {"tabId", tab}});
  const Json reply = receive_();
  if (errorReply(reply, id)) return {{"type", "error"}, {"id", id}, {"error", "request-failed"}};
  if (json::readString(reply, "type") != "result" || json::readString(reply, "id") != id) invalid("preview reply");
  const Json* result = json::readObject(reply, "result");
  // The reply has to name the tab that was asked for, or the application could show one tab's
  // picture under another.
  if (!result || !sameNumber(result->contains("id") ? &(*result)["id"] : nullptr, tab)) invalid("preview id");
  auto source = json::readString(*result, "source");
  // A missing source is an empty optional, which differs from both words and is refused too.
  if (source != "live" && source != "recent") invalid("preview source");
  auto age = BrowserPickerModel::integer(result->contains("ageMs") ? &(*result)["ageMs"] : nullptr);
  // A recent picture may be up to 120000 ms, two minutes, old: 120000 passes and 120001 does not.
  // A live one must state exactly 0.
  if (!age || *age > 120000 || (source == "live" && *age != 0)) invalid("preview age");
  auto image = json::readString(*result, "image");
  if (!image || !jpegDataURL(*image)) invalid("preview image");
  return {{"type", "result"},
          {"id", id},
          {"result", {{"id", tab}, {"image", *image}, {"source", *source}, {"ageMs", *age}}}};
}

Json BrowserBridgeRelay::activate(const Json& request, const std::string& id) {
  const int64_t tab = listedTab(request);
  // Five members mean that requireWindow must be the extra one, and only the value true is
  // accepted; a caller that does not need a window leaves it out.
  const bool requireWindow = request.size() == 5;
  if (requireWindow) {
    auto flag = request.find("requireWindow");
    if (flag == request.end() || !flag->is_boolean() || !flag->get<bool>()) invalid("requireWindow");
    // The last list must have been complete and must have given bounds for this tab; otherwise the
    // request is refused before the extension hears of it.
    if (!completeWindows_ || !windowed_.count(tab)) invalid("requireWindow without windows");
  }
  Json forward = {{"type", "activate-tab"}, {"id", id}, {"snapshot", *snapshot_}, {"tabId", tab}};
  if (requireWindow) forward["requireWindow"] = true;
  send_(forward);
  const Json reply = receive_();
  if (errorReply(reply, id)) return {{"type", "error"}, {"id", id}, {"error", "request-failed"}};
  if (json::readString(reply, "type") != "result" || json::readString(reply, "id") != id) invalid("activate reply");
  const Json* result = json::readObject(reply, "result");
  if (!result || !sameNumber(result->contains("id") ? &(*result)["id"] : nullptr, tab)) invalid("activate id");
  auto focused = result->find("focused");
  if (focused == result->end() || !focused->is_boolean()) invalid("activate focused");
  return {{"type", "result"}, {"id", id}, {"result", {{"id", tab}, {"focused", focused->get<bool>()}}}};
}

int connectToApplication(const BrowserBridgePaths& paths, const std::string& expectedServer, const HostPairing& pairing,
                         const KernelProcessInfo& kernel) {
  auto locator = BrowserBridgeLocator::open(paths.locatorFolder(), paths.socketRoot, expectedServer, kernel);
  if (!locator) hostFail(HostError::invalidConfiguration, toString(locator.error()));
  auto endpoint = (*locator)->read();
  if (!endpoint) hostFail(HostError::invalidConfiguration, toString(endpoint.error()));
  auto connected = BrowserBridgeLocalSocket::connect(endpoint->path, 2.0);
  if (!connected) hostFail(HostError::io, toString(connected.error()));
  // Takes ownership at once, so that each failure below closes the socket while the exception
  // unwinds.
  UniqueFd fd(*connected);
  auto peer = BrowserBridgeLocalSocket::peer(fd.get());
  // The kernel's view of the peer must agree with the locator record. A pid can be reused, so the
  // recorded process identity is checked in addition to the number.
  if (!peer || peer->uid != static_cast<uint32_t>(::getuid()) || peer->pid != endpoint->server.pid ||
      !ProcessIdentityResolver::isCurrent(kernel, endpoint->server)) {
    hostFail(HostError::invalidConfiguration, "the peer is not the published application");
  }
  // The copy into the key below has no bound of its own and relies on this length check.
  if (pairing.secret.size() != 32 || !BrowserBridgeAuthentication::validIdentifier(pairing.identifier)) {
    hostFail(HostError::invalidConfiguration, "pairing");
  }
  BridgeKey key{};
  std::copy(pairing.secret.begin(), pairing.secret.end(), key.begin());
  BrowserBridgeClientAuthentication client(pairing.identifier, key);
  auto proof =
      client.answer(texts(wireRead(fd.get(), BrowserBridgeRelay::socketTimeout, BrowserBridgeRelay::requestLimit)));
  if (!proof) invalid("challenge");
  Json answer = Json::object();
  for (const auto& [k, v] : *proof) answer[k] = v;
  wireWrite(fd.get(), answer, BrowserBridgeRelay::requestLimit);
  // The server has to prove itself as well, and its identity is checked again because the process
  // may have ended during the handshake.
  if (!client.accept(texts(wireRead(fd.get(), BrowserBridgeRelay::socketTimeout, BrowserBridgeRelay::requestLimit))) ||
      !ProcessIdentityResolver::isCurrent(kernel, endpoint->server)) {
    invalid("server proof");
  }
  // Gives up ownership without closing; the caller holds the descriptor from here on.
  return fd.release();
}

void runBrowserBridge(const BrowserBridgePaths& paths, const std::string& expectedServer, const HostPairing& pairing,
                      const KernelProcessInfo& kernel, BrowserBridgeRelay::Send send,
                      BrowserBridgeRelay::Receive receive, int extensionInput) {
  UniqueFd fd(connectToApplication(paths, expectedServer, pairing, kernel));
  // Sent only after the handshake with the application has succeeded, so the extension is not told
  // of a connection that failed.
  send({{"type", "bridge-ready"}});
  BrowserBridgeRelay relay(send, std::move(receive));
  for (;;) {
    // The socket for the next request; the extension's input only for hang-up
    // (no events asked: a message it sends early stays for the next request).
    const double deadline = BrowserBridgeWire::uptime() + BrowserBridgeRelay::idleLimit;
    // The deadline is fixed outside this loop, so interrupted or early-ending polls do not extend
    // the idle time.
    for (;;) {
      const double remaining = deadline - BrowserBridgeWire::uptime();
      if (remaining <= 0) hostFail(HostError::timeout, "no request for a day");
      // poll reports hang-up, error and invalid descriptor even with no events requested. With a
      // negative extensionInput only the first entry is passed, and the second keeps its zero
      // revents.
      pollfd fds[2] = {{fd.get(), POLLIN, 0}, {extensionInput, 0, 0}};
      const int ready = ::poll(fds, extensionInput >= 0 ? 2 : 1, BrowserBridgeWire::pollMilliseconds(remaining));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) hostFail(HostError::io, "poll");
      // Checked before the socket: if the port has closed, a request that arrived at the same
      // moment is not taken up.
      if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
        hostFail(HostError::io, "extension port closed");
      // A hang-up of the application leaves the loop too and is left for the read below to deal
      // with.
      if (ready > 0 && fds[0].revents) break;
    }
    const double remaining = deadline - BrowserBridgeWire::uptime();
    // The floor of one millisecond keeps the timeout positive when the deadline passes between
    // poll and read.
    const Json request = wireRead(fd.get(), std::max(remaining, 0.001), BrowserBridgeRelay::requestLimit);
    // A preview can carry up to 245760 characters of image text, far beyond requestLimit, so
    // replies have a limit of their own.
    wireWrite(fd.get(), relay.handle(request), BrowserBridgeWire::maxFrame);
  }
}

}  // namespace velkor
