#pragma once
// How every switcher, notice and toast window is configured; applied to a new
// window and again to a reused one.
namespace velkor {

struct PanelWindowConfiguration {
  int level = 25;                     // the status-window level: above normal windows
  unsigned collectionBehavior = 257;  // joins all Spaces, full-screen auxiliary
  bool hasShadow = true;
  bool animates = false;
  bool ignoresMouseEvents = false;

  static PanelWindowConfiguration switcher() { return {}; }
  static PanelWindowConfiguration notice() { return {}; }
  // The toast never takes clicks and casts no shadow of its own.
  static PanelWindowConfiguration toast() { return {25, 0x101, false, false, true}; }
  friend bool operator==(const PanelWindowConfiguration&, const PanelWindowConfiguration&) = default;
};

}  // namespace velkor
