#pragma once
// The names Tk's interpreters were seen under. `tk appname` renames an
// interpreter in the registry and leaves its main window with the name it had
// when it was made: a program renamed before its main window was made and
// again after has a main window that carries neither its first name nor its
// present one. Each interpreter still registered keeps the names read before,
// so that its main window is known by any of them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/XPropertyValues.h"

namespace velkor {

class XTkNameHistory {
 public:
  // The registry as read now, followed by an entry for each earlier name of an
  // interpreter window still registered. Windows no longer registered are
  // forgotten: their number may come back with another program.
  std::vector<XPropertyValues::TkInterpreter> update(const std::vector<XPropertyValues::TkInterpreter>& registered);

 private:
  // Interpreter window → the names it answered to, oldest first. One window
  // answers for every interpreter of its process, so it may hold several.
  std::map<uint32_t, std::vector<std::string>> names_;
};

}  // namespace velkor
