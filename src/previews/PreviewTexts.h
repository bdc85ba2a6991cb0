/*
 * Holds the fixed wording for window previews and picks the text that stands in for a missing
 * image. Prefixes and suffixes carry their own spacing, so a window title is simply joined on
 * between or beside them.
 */
#pragma once
// The texts of window previews, exactly as the user sees them.
#include <string>

namespace velkor::PreviewTexts {

inline constexpr const char* thumbnailsOff = "Window thumbnails are turned off in Settings";
inline constexpr const char* allowRecording = "Allow screen recording in Settings to see previews";
inline constexpr const char* unavailable = "Preview unavailable";
inline constexpr const char* unavailablePrefix = "Preview unavailable: ";
inline constexpr const char* loading = "Loading preview\u2026";
inline constexpr const char* noWindow = "No window available";
inline constexpr const char* windowGone = "Window no longer available";
inline constexpr const char* lastAvailablePrefix = "Last available preview: ";
// For a window titled Notes the whole message reads "Last available preview: Notes  ·  Space to
// close".
inline constexpr const char* lastAvailableSuffix = "  \u00B7  Space to close";
inline constexpr const char* liveSuffix = "  \u00B7  Space to close preview";
inline constexpr const char* listingFailed = "Window preview unavailable: ";
inline constexpr const char* keepLastTitle = "Show last previews for minimized or hidden windows";
inline constexpr const char* keepLastToolTip =
    "Keeps up to 16 previews in memory briefly. Turning this off clears them.";

}  // namespace velkor::PreviewTexts

namespace velkor {

// What stands where a tile has no image.
inline std::string previewUnavailableText(bool screenCaptureAllowed, bool thumbnailsEnabled) {
  // Tested first: with thumbnails off and recording not allowed, the user hears about the setting,
  // since granting the permission alone would not bring thumbnails back.
  if (!thumbnailsEnabled) return PreviewTexts::thumbnailsOff;
  if (!screenCaptureAllowed) return PreviewTexts::allowRecording;
  return PreviewTexts::unavailable;
}

}  // namespace velkor
