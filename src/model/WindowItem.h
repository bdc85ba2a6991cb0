#pragma once
// One switcher row (also a row of the sidebar, of the status menu's window list
// and of the window-command listing). A row is exactly one of:
//   application row:            no window, no cold candidate
//   Accessibility window row:   window set
//   other-Space window row:     no window, cold candidate set
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Geometry.h"
#include "spaces/ColdWindowCandidate.h"
#include "model/ProcessIdentity.h"
#include "platform/Accessibility.h"
#include "platform/RunningApplication.h"

namespace velkor {

struct WindowItem {
  // Fixed once the row is made: app, window, title.
  RunningApplicationRef app;               // always set
  AXElementRef window;                     // null: application row or other-Space row
  std::string title;                       // what the row shows (a fallback when titleUnknown)
  std::optional<bool> minimized;           // none when unreadable
  std::optional<Rect> frame;               // Accessibility screen coordinates, top-left origin
  std::optional<std::string> document;     // file URL of the window's document
  bool enumerationUnknown = false;         // the application's window list was unreadable
  bool titleUnknown = false;               // the title was not readable as text
  std::optional<std::string> filterTitle;  // the title exactly as read, for title filters
  std::optional<ProcessIdentity> processIdentity;
  std::optional<int32_t> placeholderPID;  // negative substitute for an application without a number
  std::optional<uint32_t> serverWindowID;
  std::optional<ColdWindowCandidate> coldCandidate;
  // The window lives only on desktops no display shows, as read when the row
  // was listed (OtherDesktopRows): on X11 Accessibility reaches such windows.
  bool otherDesktop = false;

  // The identity's number, else the placeholder, else the workspace's number.
  // Every caller that needs a row's process goes through this, so placeholder
  // rows keep distinct negative numbers.
  int32_t pid() const;
  // A real window: an Accessibility element or a window on another Space.
  bool representsWindow() const { return window != nullptr || coldCandidate.has_value(); }
  // What every list marks " · Another desktop": a window known only from the
  // window server, or one read on a desktop not shown.
  bool onAnotherDesktop() const { return coldCandidate.has_value() || otherDesktop; }

  // The row of a window on another Space, known only from the window server.
  static WindowItem forColdCandidate(RunningApplicationRef app, std::optional<ProcessIdentity> identity,
                                     ColdWindowCandidate candidate) {
    WindowItem row;
    row.app = std::move(app);
    row.title = candidate.title;
    row.frame = candidate.frame;
    row.processIdentity = std::move(identity);
    row.serverWindowID = candidate.id;
    row.coldCandidate = std::move(candidate);
    return row;
  }
};

// The substitute process number of the application at `position` (from 0) of a
// session's ordered application list: -2, -3, -4, ... never a real number and
// never 0 or -1.
int32_t placeholderPID(size_t position);

}  // namespace velkor
