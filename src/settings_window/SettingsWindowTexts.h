#pragma once
// User-visible texts of the settings window, its dialogs and the Plugins pane.
namespace velkor::SettingsWindowTexts {

inline constexpr const char* windowTitle = "Velkor Settings";
// The two blanks on each side of the middle dot are part of the text: "A" and "B" joined with it
// give "A  ·  B". Code that joins with it adds no spacing itself.
inline constexpr const char* separator = "  \u00B7  ";

// Tabs
inline constexpr const char* tabGeneral = "General";
inline constexpr const char* tabPlugins = "Plugins";
inline constexpr const char* tabProfiles = "Profiles";
inline constexpr const char* tabBrowser = "Browser";
inline constexpr const char* tabPermissions = "Permissions";
inline constexpr const char* tabSidebar = "Sidebar";

// General
inline constexpr const char* appearance = "Appearance";
inline constexpr const char* showAppNames = "Show app names under icons";
inline constexpr const char* keepOpen = "Keep switcher open after releasing the shortcut";
inline constexpr const char* launchAtLogin = "Launch Velkor at login";
// Complete label, not a suffix for `launchAtLogin`. The three variants repeat the same opening
// words, so a new wording has to be made in all of them.
inline constexpr const char* launchAtLoginApproval = "Launch Velkor at login (approval required)";
inline constexpr const char* launchAtLoginUnavailable = "Launch Velkor at login (unavailable)";
inline constexpr const char* showThumbnails = "Show window thumbnails";
inline constexpr const char* checkForUpdates = "Check for updates automatically";
inline constexpr const char* updatesTip = "Check for new releases in the background.";
inline constexpr const char* updatesNotConfigured = "This build does not check for updates.";
inline constexpr const char* showSwitcherOn = "Show switcher on:";
inline constexpr const char* switcherView = "Switcher view:";
inline constexpr const char* enableWindowPreviews = "Enable Window Previews\u2026";
inline constexpr const char* accessibilitySettings = "Accessibility Settings\u2026";
inline constexpr const char* inputMonitoring = "Input Monitoring\u2026";
inline constexpr const char* savedPreviews = "Show last previews for minimized or hidden windows";
// The 16 is typed into the sentence and not built from a constant. Whoever changes how many
// previews are kept has to change this text as well.
inline constexpr const char* savedPreviewsTip =
    "Keeps up to 16 previews in memory briefly. Turning this off clears them.";
inline constexpr const char* displayWithPointer = "Display with pointer";
inline constexpr const char* allDisplays = "All displays";
inline constexpr const char* displayWithActiveWindow = "Display with active window";
// Has its own middle dot with single blanks and does not use `separator`, so changing that
// constant leaves this line as it is.
inline constexpr const char* savedDisplayUnavailable = "Saved display unavailable \u00B7 using pointer";

// Permissions
inline constexpr const char* permissionsTitle = "Permissions and shortcut";
inline constexpr const char* checking = "Checking\u2026";
// The four state words from here to `unavailable` start in lower case, unlike the labels around
// them, so they read as the end of a line and not as a label by themselves.
inline constexpr const char* allowed = "allowed";
inline constexpr const char* notGranted = "not granted";
inline constexpr const char* active = "active";
inline constexpr const char* unavailable = "unavailable";
// X11 asks no grant for reading, raising or capturing windows, nor for the keyboard.
inline constexpr const char* noGrantOnX11 = " (X11 needs no grant)";
inline constexpr const char* noGrantTip = "X11 needs no grant: there is no privacy setting to open.";
inline constexpr const char* permissionsNote =
    "On X11 Velkor needs no Accessibility, Input Monitoring or Screen Recording grant. The shortcut can be "
    "unavailable when another program holds it.";

// Profiles
inline constexpr const char* switcherProfiles = "Switcher profiles";
// Names the "Plugin Defaults" command in running text. The button wording is a separate constant,
// `usePluginDefaults`, so the two have to be renamed together.
inline constexpr const char* profilesExplanation =
    "Create shortcuts with independent layouts, window filters, and app exclusions. Settings profiles override the "
    "hotkeys plugin; use Plugin Defaults to return to its configuration.";
inline constexpr const char* manageProfiles = "Manage Profiles\u2026";
inline constexpr const char* gestures = "Gestures\u2026";
// Spells out the name "Configurable switcher shortcuts" and the "Plugins" tab title. Neither is
// taken from a constant here, so renaming one elsewhere would send the user looking for something
// that is not there.
inline constexpr const char* profileDisabledHint =
    "Enable Configurable switcher shortcuts in Plugins to manage profiles.";
inline constexpr const char* startSearching = "Start searching when I type";
// The / key is written out here and again in step 4 of `browserSteps`; binding search to another
// key means editing both.
inline constexpr const char* slashNote = "When enabled, press / before a plugin or window action key.";
inline constexpr const char* rememberChoices = "Remember search choices until I quit";
inline constexpr const char* keepSearches = "Keep searches and document paths after restart";
inline constexpr const char* keepSearchesTip =
    "Stores search terms and document paths locally. Only uniquely identifiable documents are restored.";

// Browser
inline constexpr const char* browserTitle = "Browser tab chooser";
inline constexpr const char* browserLabel = "Browser:";
// One string with four lines: only the \n escapes break it. The compiler joins the adjacent
// literals with nothing between them, so a piece that ends in mid-sentence carries its own
// trailing blank ("windows " + "and tabs."). The step numbers are typed in too, so adding a step
// means renumbering those after it.
inline constexpr const char* browserSteps =
    "1. Load the extension in the selected browser.\n2. Create a connection and enter its key in the extension.\n"
    "3. Connect Tab Search and keep the connection page open.\n4. The switcher lists your tabs; / searches windows "
    "and tabs.";
inline constexpr const char* openExtensionFolder = "Open Extension Folder\u2026";
inline constexpr const char* createConnection = "Create Connection\u2026";
inline constexpr const char* disconnect = "Disconnect\u2026";
inline constexpr const char* connectTabSearch = "Connect Tab Search\u2026";
inline constexpr const char* registrationsUnavailable =
    "Unavailable in a simulated run: browser connections belong to the display\u2019s instance.";
inline constexpr const char* reconnectTabSearch = "Reconnect tab search after restarting Velkor";
inline constexpr const char* loadSafariTabs = "Load Safari Tabs\u2026";
inline constexpr const char* clearSafariTabs = "Clear Safari Tabs";
inline constexpr const char* safariTabsNote =
    "Load Safari tabs for the switcher. Safari may request Automation access. Tabs refresh when you open the switcher "
    "until cleared or Velkor quits.";
// In place of that note where Safari cannot run (the buttons are off).
inline constexpr const char* safariUnavailable = "Safari tabs can\u2019t be loaded: Safari doesn\u2019t run on Linux.";

// Sidebar
inline constexpr const char* windowSidebar = "Window sidebar";
// The colon is part of the text in the rows that name a choice, so the code that lays them out
// must not add another. The two thumbnail rows below read as complete statements and have none.
inline constexpr const char* sidebarModeRow = "Show sidebar:";
inline constexpr const char* sidebarEdgeRow = "Screen edge:";
inline constexpr const char* sidebarFilterRow = "Show windows:";
inline constexpr const char* sidebarWindowOrderRow = "Order windows:";
inline constexpr const char* sidebarAppOrderRow = "Order apps:";
inline constexpr const char* sidebarWidthRow = "Sidebar width:";
inline constexpr const char* sidebarPreviewsRow = "Show window thumbnails in the sidebar";
inline constexpr const char* sidebarLargePreviewsRow = "Use larger sidebar thumbnails";
inline constexpr const char* sidebarNote =
    "Works on X11 without any grant; thumbnails need the X server\u2019s Composite extension.";

// Plugins pane
inline constexpr const char* plugins = "Plugins";
inline constexpr const char* pluginsReload = "Plugins reload automatically when files change.";
// Opens a sentence with two possible endings. With the detail "bad key", `pluginErrorSuffix` gives
// "Plugin error: bad key. Other plugins remain active." and `pluginErrorEnd` gives "Plugin error:
// bad key." Both endings bring the full stop, so a detail that already ends in one would show two.
inline constexpr const char* pluginErrorPrefix = "Plugin error: ";
inline constexpr const char* pluginErrorSuffix = ". Other plugins remain active.";
inline constexpr const char* pluginErrorEnd = ".";
inline constexpr const char* openPluginFolder = "Open Plugin Folder\u2026";
inline constexpr const char* editShortcuts = "Edit Shortcuts\u2026";
inline constexpr const char* appFilters = "App Filters\u2026";
inline constexpr const char* addMissingBundled = "Add Missing Bundled Plugins";
inline constexpr const char* chooseALetter = "Choose a letter";
// The trailing blank separates it from the name that follows; trimming it would run the two
// together. `shortcutInUse` stands alone and needs no name.
inline constexpr const char* usedBy = "Used by ";
inline constexpr const char* shortcutInUse = "Shortcut in use";
inline constexpr const char* pluginDefault = "Plugin default";
inline constexpr const char* firstProfile = "First profile";
// Linux keyboards have no fn key the program can see: it stands for Super.
inline constexpr const char* fastSearchFnItem = "Fn / Globe (Super on Linux)";
// Ends in a blank for the same reason as `usedBy`: the reason or name is appended directly.
inline constexpr const char* unavailablePrefix = "Unavailable: ";

// The Plugins pane's rows of settings
inline constexpr const char* moveSelectedWindowRow = "Move selected window";
inline constexpr const char* fastSearchRow = "Hold a modifier and type to search";
inline constexpr const char* fastSearchModifierRow = "Modifier";
inline constexpr const char* fastSearchProfileRow = "Search profile";
inline constexpr const char* accessoryAppsRow = "Include tray and panel apps with windows";
// Not the same setting as `keepOpen`, which is about releasing the shortcut; this one is about
// what happens after a close.
inline constexpr const char* keepOpenAfterCloseRow = "Keep persistent switcher open after closing";
// Reads as the first half of a sentence which the chosen value completes, so the wording of the
// choices has to fit after "select".
inline constexpr const char* afterCloseRow = "After closing, select";
inline constexpr const char* afterMinimizeRow = "After minimizing";
inline constexpr const char* afterQuitRow = "After quitting an app";
inline constexpr const char* afterZoomRow = "After zooming";
inline constexpr const char* expandDelayRow = "Window expansion delay";
inline constexpr const char* iconSizeRow = "App icon size";
inline constexpr const char* previewSizeRow = "Window preview size";
inline constexpr const char* panelPositionRow = "Switcher position";
inline constexpr const char* autoSizeGridRow = "Auto-size grid thumbnails";
inline constexpr const char* themeRow = "Switcher theme";

// Alerts and sheets
inline constexpr const char* save = "Save";
// Compared by content with each button label in SwitcherAlerts::run; the match becomes the answer
// to Escape. With the buttons "Save" and "Cancel" the answers are 1000 and 1001, so Escape gives
// 1001. A dialog that spells the label differently has no such match: Escape then does nothing,
// and closing the window gives -1001.
inline constexpr const char* cancel = "Cancel";
// Put in by SwitcherAlerts::run when a request lists no buttons, where it answers 1000. It is not
// the cancel label, so Escape leaves such an alert open.
inline constexpr const char* ok = "OK";
inline constexpr const char* loginFailed = "Could not change launch at login";
inline constexpr const char* loginNotConfirmed =
    "The desktop did not confirm the requested login-item state. Check the autostart entries of your session.";
inline constexpr const char* favoritesTitle = "Favorites and Exclusions";
// Needs no line breaks of its own: passed as an alert's informative text, it goes into a
// word-wrapping label at least 320 pixels wide.
inline constexpr const char* favoritesInfo =
    "Choose running apps or enter desktop entry IDs separated by commas. Title matching ignores case.";
inline constexpr const char* pinnedApps = "Pinned apps, in order";
inline constexpr const char* excludedApps = "Excluded apps";
inline constexpr const char* hideTitles = "Hide window titles containing";
inline constexpr const char* profilesTitle = "Switcher Profiles";
inline constexpr const char* profilesInfo =
    "Each profile has its own shortcut, layout, and window filters. Settings profiles override the hotkeys plugin "
    "until you restore its defaults.";
inline constexpr const char* edit = "Edit\u2026";
inline constexpr const char* add = "Add\u2026";
// Kept apart from `remove`, which lacks the ellipsis; by the usual convention the ellipsis
// announces a further question before anything happens. Alert answers follow a button's position,
// so rewording either does not change the number returned.
inline constexpr const char* removeEllipsis = "Remove\u2026";
inline constexpr const char* usePluginDefaults = "Use Plugin Defaults";
inline constexpr const char* done = "Done";
inline constexpr const char* usePluginDefaultsQuestion = "Use plugin defaults?";
inline constexpr const char* usePluginDefaultsInfo =
    "This removes the profiles saved in Settings and uses the hotkeys plugin configuration instead.";
inline constexpr const char* remove = "Remove";
inline constexpr const char* removeInfo = "This removes the profile from Settings.";
inline constexpr const char* editProfile = "Edit Profile";
inline constexpr const char* addProfile = "Add Profile";
inline constexpr const char* couldNotSaveProfile = "Couldn\u2019t save profile";
// After the profile's id in quotes: it changed in the file while the form was open.
inline constexpr const char* profileChangedInFile =
    " was changed in the settings file while you edited it. Save again to replace it with your entries, or "
    "Cancel to keep it as the file has it.";
// Starts with a blank because it continues a quoted profile id, as in "work" was removed from the
// settings file. It names the Save and Cancel buttons in its text, so it has to follow any change
// to `save` or `cancel`.
inline constexpr const char* profileRemovedFromFile =
    " was removed from the settings file while you edited it. Save again to add it back with your entries, or "
    "Cancel to leave it out.";
inline constexpr const char* gesturesTitle = "Gestures";
// States a system requirement, membership of the input group, that holds for the trackpad swipe
// and not for modifier-scroll. Keep the sentence in step with how the touchpad is read.
inline constexpr const char* gesturesInfo =
    "Modifier-scroll leaves other scrolling unchanged. For trackpad swipe, choose a gesture your desktop does not use; "
    "the desktop may also respond to conflicting gestures. Trackpad swipe reads the touchpad directly and needs "
    "membership of the input group.";
inline constexpr const char* openSwitcherWith = "Open switcher with";
inline constexpr const char* switcherProfile = "Switcher profile";
inline constexpr const char* trackpadSwipe = "Trackpad swipe";
inline constexpr const char* trackpadProfile = "Trackpad profile";
inline constexpr const char* chooseAvailableProfile = "Choose an available profile";
inline constexpr const char* chooseAvailableProfileInfo =
    "The saved profile no longer exists. Choose another profile or turn the gesture off.";
inline constexpr const char* addRunningApp = "Add Running App\u2026";

}  // namespace velkor::SettingsWindowTexts
