/*
 * Holds the fixed wording of the window actions' toasts, alerts and menu items as inline
 * constants, so that sources which include it share one definition of each.
 */
#pragma once
// The sentences the window actions show, in one place.
namespace velkor::WindowActionTexts {

// Shown when a row fails the check that it is still current, both before an action starts and when
// its deferred step runs.
inline constexpr const char* applicationGone = "The selected application is no longer available.";
// Shown for a row from another Space that carries no process identity to find its window by.
inline constexpr const char* windowGone = "The selected window is no longer available.";
// Reopening goes through the application's bundle, so an application without a bundle path gets
// this.
inline constexpr const char* reopenUnavailable = "Reopen is unavailable for this application.";
// Shown when close, minimize, full screen or zoom is asked of a row that stands for no window.
inline constexpr const char* selectWindow = "Select a window to use this action.";

// The failure texts follow a call that was refused at once. The full-screen one also covers a
// current state that could not be read, as there is then nothing to invert.
inline constexpr const char* minimizeFailed = "The selected window could not be minimized.";
inline constexpr const char* fullScreenFailed = "The selected window could not change full screen.";
inline constexpr const char* quitRefused = "The selected application could not be asked to quit.";
// The unconfirmed texts follow a request that went out but whose effect a later look did not find.
// The full-screen one is also shown when the window refused the change.
inline constexpr const char* minimizeUnconfirmed = "Couldn\u2019t confirm that the selected window was minimized.";
inline constexpr const char* hideUnconfirmed = "Couldn\u2019t confirm that the selected application was hidden.";
inline constexpr const char* fullScreenUnconfirmed =
    "Couldn\u2019t confirm that the selected window changed full screen.";
inline constexpr const char* showUnconfirmed = "Couldn\u2019t confirm that the selected application was shown.";

inline constexpr const char* closeUnconfirmed =
    "Couldn\u2019t confirm the close request. Check the app for a save prompt.";
inline constexpr const char* closeFailedMessage = "Couldn\u2019t close the window";
inline constexpr const char* closeFailedInformative =
    "The application didn\u2019t accept the close request. Try closing the window in the app.";
inline constexpr const char* closeWatchGaveUp =
    "Couldn\u2019t confirm the window closed. Check the app for a save prompt.";
inline constexpr const char* closedListStale = "The window closed, but the list could not be refreshed.";
inline constexpr const char* noMatches = "No matching windows";

inline constexpr const char* minimizeUnreadable = "Couldn\u2019t check whether the selected window is minimized.";
inline constexpr const char* minimizeUnavailable = "Couldn\u2019t minimize the selected window.";
inline constexpr const char* minimizedListChanged = "The window was minimized, but the list changed.";

inline constexpr const char* quitStillOpen = "The application is still open. Check it for a save prompt.";

// Context menu items.
inline constexpr const char* closeWindowItem = "Close Window";
inline constexpr const char* minimizeWindowItem = "Minimize Window";
inline constexpr const char* restoreWindowItem = "Restore Window";
inline constexpr const char* toggleFullScreenItem = "Toggle Full Screen";
inline constexpr const char* zoomWindowItem = "Zoom Window";
inline constexpr const char* hideApplicationItem = "Hide Application";
inline constexpr const char* showApplicationItem = "Show Application";
inline constexpr const char* quitApplicationItem = "Quit Application";
inline constexpr const char* reopenApplicationItem = "Reopen Application";

}  // namespace velkor::WindowActionTexts
