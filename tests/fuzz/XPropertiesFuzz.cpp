// Window and root properties other clients set: titles, classes, process
// numbers, group leaders, input hints, protocol lists, frame extents, fixed
// sizes, work areas, state and type lists, Tk's interpreter registry and the
// names on an interpreter's window; and a process's command line, as the script a Python
// program runs is read from it. The first byte is the format the reply claims, the
// next four the type atom (also the protocol looked for in a protocol list);
// the rest are the value's bytes (unaligned on purpose).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/Text.h"
#include "platform/x11/XApplicationNaming.h"
#include "platform/x11/XPropertyValues.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(XProperties) {
  using namespace velkor;
  if (size < 5) return 0;
  const uint8_t format = data[0];
  uint32_t type = 0;
  std::memcpy(&type, data + 1, 4);
  std::string_view bytes(reinterpret_cast<const char*>(data + 5), size - 5);
  auto title = XPropertyValues::text(type, bytes);
  if (Text::repairUtf8(title) != title) std::abort();  // titles are valid UTF-8
  auto windowClass = XPropertyValues::windowClass(bytes);
  if (windowClass.className && Text::repairUtf8(*windowClass.className) != *windowClass.className) std::abort();
  if (auto pid = XPropertyValues::processID(format, bytes); pid && *pid <= 0) std::abort();
  auto list = XPropertyValues::cardinals(format, bytes);
  if (list.size() > bytes.size() / 4) std::abort();
  if (auto leader = XPropertyValues::groupLeader(format, bytes); leader && *leader == 0) std::abort();
  // A value of the input field only when the flag that announces it is set.
  if (auto input = XPropertyValues::inputHint(format, bytes); input && (list.size() < 2 || !(list[0] & 1u)))
    std::abort();
  if (XPropertyValues::namesProtocol(format, bytes, type) && type == 0) std::abort();
  (void)XPropertyValues::frameExtents(format, bytes);
  (void)XPropertyValues::workareas(format, bytes);
  if (auto fixed = XPropertyValues::fixedSize(format, bytes); fixed && (fixed->width < 1 || fixed->height < 1))
    std::abort();
  // A process's command line comes the same way, its words split at NULs;
  // the script name read from it is shown, never a path.
  if (auto script = XApplicationNaming::pythonScriptName(XPropertyValues::splitNul(bytes)))
    if (script->empty() || script->size() > 255 || script->find('/') != std::string::npos ||
        std::any_of(script->begin(), script->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      std::abort();
  for (const auto& interpreter : XPropertyValues::tkInterpreters(format, bytes))
    if (interpreter.window == 0 || interpreter.name.empty() || Text::repairUtf8(interpreter.name) != interpreter.name)
      std::abort();
  for (const auto& name : XPropertyValues::tkApplicationNames(format, bytes))
    if (name.empty() || Text::repairUtf8(name) != name) std::abort();
  return 0;
}
