#pragma once
// Which X display a process belongs to, from its DISPLAY: one instance of the
// program, one window-command service and one record per display. ":0",
// ":0.0" and "unix:0" name the same display (the screen number and the local
// transport do not make another one).
#include <string>
#include <string_view>

namespace velkor::DisplayName {

// "host:N" or ":N"; empty for no display.
std::string normalized(std::string_view display);
// The normalized name as a piece of a file name: characters other than
// letters, digits, '.' and '-' become '_' ("_0" for ":0", "none" for no
// display), at most 64 bytes.
std::string fileSafe(std::string_view display);
// The folder that holds what one display's instance publishes ("display-_0").
std::string folderName(std::string_view display);
// $DISPLAY of this process (empty when unset).
std::string current();

}  // namespace velkor::DisplayName
