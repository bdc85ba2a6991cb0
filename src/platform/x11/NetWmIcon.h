#pragma once
// The _NET_WM_ICON property: a list of icons, each its width, its height and
// width x height pixels, one 32-bit ARGB value each (not premultiplied, rows
// top to bottom). The parser is defined beside its one reader, in
// X11WindowIcons.cpp.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/WindowCapture.h"

namespace velkor {

// Icons larger than this on a side are not read (nobody ships them; a bogus
// header must not make us allocate gigabytes).
inline constexpr uint32_t netWmIconMaxSide = 1024;

// The icon that suits `wanted` pixels best: the smallest at least that large,
// else the largest. Malformed data ends the list (icons before it still
// count); none when there is no usable icon. Straight (not premultiplied)
// RGBA out.
std::optional<CapturedImage> bestNetWmIcon(std::span<const uint32_t> data, uint32_t wanted);

}  // namespace velkor
