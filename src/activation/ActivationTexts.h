/*
 * Keeps the wording of activation, display move and zoom messages as compile-time C strings, so
 * any includer can use them without a definition elsewhere. The cold-desktop activation reuses two
 * of them, `windowUnavailable` and `applicationUnavailable`, under its own names, and a change of
 * wording here therefore shows there too.
 */
#pragma once
// The sentences activation and commit show to the user.
namespace velkor::ActivationTexts {

inline constexpr const char* windowUnavailable = "The selected window is no longer available.";
inline constexpr const char* applicationUnavailable = "The selected application is no longer available.";
// The window pass raises the window either way: what fails is making it active.
inline constexpr const char* notFrontmost = "Couldn\u2019t make the selected application active.";
inline constexpr const char* desktopNotShown = "Couldn\u2019t bring the selected window\u2019s desktop to the front.";
inline constexpr const char* unconfirmed = "Couldn\u2019t confirm that the selected window opened.";
inline constexpr const char* modalDialog = "Finish the open dialog in the app, then try the window again.";
inline constexpr const char* openFailed = "Couldn\u2019t open the selected application.";
inline constexpr const char* desktopOpenFailed = "Couldn\u2019t open the selected window\u2019s desktop.";

inline constexpr const char* displayGone = "The chosen display is no longer available.";
inline constexpr const char* displayUnidentified = "Couldn\u2019t identify the chosen display.";
// States that the window stayed where it was, while `moveUnconfirmed` leaves the outcome open;
// keep the two apart when choosing a message.
inline constexpr const char* moveRejected = "The app did not move the window to the chosen display.";
inline constexpr const char* displayChanged = "The chosen display changed before the move could be confirmed.";
inline constexpr const char* moveUnconfirmed = "Couldn\u2019t confirm the window moved to the chosen display.";

// First half of a sentence whose middle is supplied at run time. It ends in a space and the suffix
// opens with the full stop, so the inserted word carries neither: "desktop" gives "The selected
// window is no longer on this desktop. Select another window."
inline constexpr const char* selectionLeftPrefix = "The selected window is no longer on this ";
inline constexpr const char* selectionLeftSuffix = ". Select another window.";
inline constexpr const char* tabGone = "That tab is no longer available. Try again.";
inline constexpr const char* resultGone = "That result is no longer available. Search again.";
inline constexpr const char* windowsUnreadable = "Couldn\u2019t find the selected application\u2019s windows.";

inline constexpr const char* zoomUnavailable = "Zoom is unavailable for this application.";
inline constexpr const char* zoomFailed = "Couldn\u2019t zoom the selected window.";

}  // namespace velkor::ActivationTexts
