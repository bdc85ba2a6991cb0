/*
 * Reads an application's windows through Accessibility and turns loosely typed answers into
 * checked lists, frames, titles, numbers and document URLs. A window list is read first; it can
 * then be widened by the focused and main windows and by remembered ones that still check out.
 * Finished rows are turned into the remembered windows that such a check takes as input. A failed
 * or oddly shaped answer ends as an error code, an absent value or a skipped element.
 */
#include "model/AccessibleWindowReaders.h"

#include <cmath>

#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "model/StandardizedPath.h"

namespace velkor {
namespace {

bool holds(const ShouldContinue& shouldContinue) { return !shouldContinue || shouldContinue(); }

bool isWindowRole(const AXElement& element) {
  auto role = element.copyAttribute(ax::role);
  // A failed read or a role that is not text counts as not being a window.
  return role.ok() && role->string() && *role->string() == ax::windowRole;
}

bool reportsProcess(const AXElement& element, int32_t pid) {
  auto owner = element.pid();
  return owner.ok() && *owner == pid;
}

bool containsEqual(const std::vector<AXElementRef>& list, const AXElementRef& element) {
  for (const auto& item : list) {
    if (axEqual(item, element)) return true;
  }
  return false;
}

// A URL as its text spells it: scheme, optional authority and path. Strict enough
// to refuse text that is not a URL at all (spaces, control bytes, bad escapes).
struct ParsedUrl {
  std::string scheme;
  std::optional<std::string> authority;
  std::string path;
  std::string rest;  // query and fragment, kept as written
};

std::optional<ParsedUrl> parseUrl(const std::string& text) {
  // Any character a URL may hold, in any part; escapes complete.
  if (text.empty() || !PercentEncoding::wellFormedComponent(text, ":/?#[]@")) return std::nullopt;
  ParsedUrl url;
  size_t colon = text.find(':');
  size_t firstDelimiter = text.find_first_of("/?#");
  size_t at = 0;
  // A colon ends a scheme only before the first delimiter: in "a/b:c" the slash is at 1 and the
  // colon at 3, so the whole text is path.
  if (colon != std::string::npos && (firstDelimiter == std::string::npos || colon < firstDelimiter) &&
      PercentEncoding::isScheme(std::string_view(text).substr(0, colon))) {
    url.scheme = text.substr(0, colon);
    at = colon + 1;
  }
  // For "file:" the start equals the text's length, which compare accepts as an empty piece, so no
  // bounds check is needed.
  if (text.compare(at, 2, "//") == 0) {
    size_t end = text.find_first_of("/?#", at + 2);
    if (end == std::string::npos) end = text.size();
    url.authority = text.substr(at + 2, end - at - 2);
    at = end;
  }
  size_t pathEnd = text.find_first_of("?#", at);
  if (pathEnd == std::string::npos) pathEnd = text.size();
  url.path = text.substr(at, pathEnd - at);
  url.rest = text.substr(pathEnd);
  return url;
}

}  // namespace

AccessibleWindowsRead readAccessibleWindows(Accessibility& accessibility, int32_t pid, float timeout) {
  AccessibleWindowsRead read;
  std::optional<LooseValue> value;
  {
    AXElementRef application = accessibility.applicationElement(pid);
    application->setMessagingTimeout(timeout);
    auto copied = application->copyAttribute(ax::windows);
    if (!copied.ok()) {
      read.error = copied.error();
      return read;
    }
    read.error = AXError::success;
    value = std::move(*copied);
  }
  // The code is already success here. A value that is no array, or a single item that is no
  // element, leaves the list unset, so a partial list never gets out; an empty array gives an
  // empty list.
  auto array = value->array();
  if (!array) return read;
  std::vector<AXElementRef> windows;
  windows.reserve(array->size());
  for (const auto& item : *array) {
    auto element = item.element();
    if (!element) return read;
    windows.push_back(std::move(element));
  }
  read.windows = std::move(windows);
  return read;
}

AccessibleWindowsRead readAccessibleWindowsRetrying(Accessibility& accessibility, int32_t pid, float timeout) {
  auto read = readAccessibleWindows(accessibility, pid, timeout);
  // Any other error stands after the first read, so an application that fails for another reason
  // costs one request only.
  if (read.error == AXError::cannotComplete || read.error == AXError::invalidUIElement) {
    read = readAccessibleWindows(accessibility, pid, timeout);
  }
  return read;
}

std::vector<AXElementRef> windowsIncludingMainAndFocused(Accessibility& accessibility, int32_t pid,
                                                         std::vector<AXElementRef> windows, bool focusedFirst,
                                                         const std::function<void(const AXElementRef&)>& captureFocus,
                                                         const ShouldContinue& shouldContinue, float timeout) {
  // This early return leaves the callback uncalled; past this point it runs exactly once when it
  // is given.
  if (pid < 1) return windows;
  AXElementRef application = accessibility.applicationElement(pid);
  application->setMessagingTimeout(timeout);
  AXElementRef focused;
  std::vector<AXElementRef> list = std::move(windows);

  // The focused window goes first, so it is appended ahead of the main one. When both are the same
  // element and it was added, the second pass finds it in the list and skips it.
  for (bool isFocusedAttribute : {true, false}) {
    if (!holds(shouldContinue)) break;
    auto copied = application->copyAttribute(isFocusedAttribute ? ax::focusedWindow : ax::mainWindow);
    if (!copied.ok()) continue;
    AXElementRef element = copied->element();
    if (!element) continue;
    // Reported even when it is not added below (a sheet, another process).
    if (isFocusedAttribute) focused = element;
    if (containsEqual(list, element)) continue;
    // The time-out set on the application element is set on this one too, before its process and
    // role are requested.
    element->setMessagingTimeout(timeout);
    if (!reportsProcess(*element, pid)) continue;
    if (!holds(shouldContinue)) continue;
    if (!isWindowRole(*element)) continue;
    list.push_back(std::move(element));
  }
  application.reset();

  // Gets null when the focused window could not be read or the caller stopped before that read.
  if (captureFocus) captureFocus(focused);
  if (focusedFirst && holds(shouldContinue)) return focusedWindowFirst(std::move(list), focused);
  return list;
}

std::vector<AXElementRef> focusedWindowFirst(std::vector<AXElementRef> list, const AXElementRef& focused) {
  std::optional<AXElementRef> wanted;
  // Null must become an empty optional; wrapped as a value it would count as a wanted element and
  // be passed to the comparison.
  if (focused) wanted = focused;
  return focusedWindowFirst(std::move(list), wanted,
                            [](const AXElementRef& a, const AXElementRef& b) { return axEqual(a, b); });
}

std::optional<std::string> accessibleTitle(const AXElementRef& element) {
  auto value = element->copyAttribute(ax::title);
  if (!value) return std::nullopt;
  if (const std::string* text = value.value().string()) return *text;
  return std::nullopt;
}

std::optional<uint32_t> accessibleWindowNumber(const Accessibility& accessibility, const AXElementRef& element) {
  if (!accessibility.windowNumberFunctionAvailable()) return std::nullopt;
  auto number = accessibility.windowNumber(element);
  if (!number || number.value() == 0) return std::nullopt;
  return number.value();
}

std::optional<Rect> accessibleFrame(const AXElement& element) {
  auto position = element.copyAttribute(ax::position);
  if (!position.ok()) return std::nullopt;
  auto size = element.copyAttribute(ax::size);
  if (!size.ok()) return std::nullopt;
  const Point* point = position->point();
  const Size* extent = size->size();
  if (!point || !extent) return std::nullopt;
  // Finiteness needs its own test because an infinite extent would pass the check for being above
  // zero.
  if (!std::isfinite(point->x) || !std::isfinite(point->y) || !std::isfinite(extent->width) ||
      !std::isfinite(extent->height)) {
    return std::nullopt;
  }
  // Written as negated "greater than", so zero and negative extents are both refused.
  if (!(extent->width > 0) || !(extent->height > 0)) return std::nullopt;
  return Rect{*point, *extent};
}

std::optional<std::string> standardizedFileUrl(const std::string& text) {
  auto url = parseUrl(text);
  if (!url || Text::asciiLowercase(url->scheme) != "file") return std::nullopt;
  // Refuses a relative form such as "file:notes", whose path has no leading slash.
  if (url->path.empty() || url->path.front() != '/') return std::nullopt;
  std::string path = standardizedPath(url->path);
  // A trailing slash marks a folder; standardizing keeps that meaning.
  if (url->path.size() > 1 && url->path.back() == '/' && path.back() != '/') path.push_back('/');
  return "file://" + url->authority.value_or("") + path + url->rest;
}

WorkspaceDocumentCapture::Result inspectAccessibleDocument(const AXElement& window) {
  using namespace WorkspaceDocumentCapture;
  auto copied = window.copyAttribute(ax::document);
  if (!copied.ok()) {
    auto error = copied.error();
    // These two codes are an answer, namely that the window has no document. Any other error says
    // nothing about it and is reported as unverified, so callers can tell the two apart.
    if (error == AXError::noValue || error == AXError::attributeUnsupported) return NoDocument{};
    return Unverified{};
  }
  const LooseValue& value = *copied;
  if (value.isNull()) return NoDocument{};
  std::optional<std::string> text;
  // The attribute may arrive as a URL or as plain text; both go through the same file URL check,
  // and a value of another type counts as no document.
  if (auto url = value.url()) {
    text = url->text;
  } else if (auto string = value.string()) {
    text = *string;
  }
  if (!text) return NoDocument{};
  if (auto file = standardizedFileUrl(*text)) return Found{*file};
  return NoDocument{};
}

std::vector<AXElementRef> validatedRememberedWindows(Accessibility& accessibility, const KernelProcessInfo& kernel,
                                                     const std::vector<RememberedWindow>& remembered, int32_t pid,
                                                     const std::optional<ProcessIdentity>& identity,
                                                     const std::vector<AXElementRef>& current,
                                                     const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                                                     const WindowServerIdentityIndex* serverIndex,
                                                     const ShouldContinue& shouldContinue) {
  // Without a process identity or a server snapshot nothing can be confirmed, so no remembered
  // window is returned.
  if (!identity || !server) return {};
  // Declared outside the branch because the pointer set there must stay valid through the whole
  // loop.
  std::optional<WindowServerIdentityIndex> ownIndex;
  if (!serverIndex) {
    ownIndex.emplace(*server, false);
    serverIndex = &*ownIndex;
  }

  std::vector<AXElementRef> collected;
  // The process is checked once a window the list lacks is left: most
  // remembered windows are listed already, and each check reads the kernel.
  bool processChecked = false;
  for (const auto& window : remembered) {
    if (!(window.process == *identity) || window.process.pid != pid) continue;
    if (!window.element) continue;
    // The second list keeps an element that was remembered twice from being returned twice.
    if (containsEqual(current, window.element) || containsEqual(collected, window.element)) continue;
    if (!serverIndex->isUniquelyOwned(window.id, pid)) continue;
    if (!processChecked) {
      // Nothing has been collected yet when this runs, so returning an empty list loses no window.
      if (!ProcessIdentityResolver::isCurrent(kernel, *identity)) return {};
      processChecked = true;
    }
    // Asked only before a read: most remembered windows are already listed,
    // and each question reads the process's records again.
    if (!holds(shouldContinue)) break;
    // When the caller stops the loop, the windows confirmed so far are still returned.
    window.element->setMessagingTimeout(rememberedWindowTimeout);
    if (!reportsProcess(*window.element, pid)) continue;
    if (!accessibility.windowNumberFunctionAvailable()) continue;
    auto number = accessibility.windowNumber(window.element);
    // The element must still report the number it was remembered under; if 81 was stored and it
    // now answers 95, it stands for another window and is skipped.
    if (!number.ok() || *number == 0 || *number != window.id) continue;
    if (!holds(shouldContinue)) continue;
    if (!isWindowRole(*window.element)) continue;
    // The process can end while the requests above are waiting and its number can be reused, so
    // the identity is compared once more just before the window is accepted.
    if (!ProcessIdentityResolver::isCurrent(kernel, *identity)) continue;
    collected.push_back(window.element);
  }
  return collected;
}

std::map<int32_t, std::vector<RememberedWindow>> rememberableWindowBatch(
    const std::vector<WindowItem>& rows, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
    const WindowServerIdentityIndex* serverIndex) {
  if (!server) return {};
  std::optional<WindowServerIdentityIndex> ownIndex;
  if (!serverIndex) {
    ownIndex.emplace(*server, false);
    serverIndex = &*ownIndex;
  }
  std::map<int32_t, std::vector<RememberedWindow>> batches;
  // An index without windows can confirm no row, so the rows are not walked.
  if (serverIndex->isEmpty()) return batches;
  for (const auto& row : rows) {
    // A row needs all three parts, since each becomes a field of the remembered window.
    if (!row.processIdentity || !row.serverWindowID || !row.window) continue;
    int32_t pid = row.processIdentity->pid;
    // The same ownership test is applied when remembered windows are validated, so a row that
    // fails it is not worth keeping.
    if (!serverIndex->isUniquelyOwned(*row.serverWindowID, pid)) continue;
    // Row order is kept within a process: rows of processes 40, 52 and 40 give two entries under
    // 40 and one under 52.
    batches[pid].push_back(RememberedWindow{*row.processIdentity, *row.serverWindowID, row.window});
  }
  return batches;
}

}  // namespace velkor
