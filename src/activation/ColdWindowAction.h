#pragma once
// What the other-Space activation does once the window's Space is shown.
namespace velkor {

enum class ColdWindowAction { resolve, close, minimize, toggleFullScreen, zoom };

}  // namespace velkor
