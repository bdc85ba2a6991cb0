#pragma once
// What the user asks to be done to a switcher row, from the key, menu item,
// button or plugin that asks for it to the request that carries it out. The
// first five need a window; the others act on the row's application.
namespace velkor {

enum class WindowAction {
  close,
  minimize,
  toggleMinimized,  // minimize, or restore a minimized window
  toggleFullScreen,
  zoom,
  hide,
  toggleHidden,  // hide, or show a hidden application
  quit,
  reopen,  // opens the application anew, so that a windowless one opens a window
};

}  // namespace velkor
