# Run by `cmake --install`: writes the desktop entry with the installed
# Swivane's full path, the prefix being known only now (--prefix).
set(swivane "${CMAKE_INSTALL_PREFIX}/bin/Swivane")
# Quoted as the desktop entry format wants it: the path may hold blanks.
string(REPLACE "\\" "\\\\\\\\" swivane "${swivane}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\\\${special}" swivane "${swivane}")
endforeach()
file(READ "${VELKOR_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@SWIVANE@" "\"${swivane}\"" entry "${entry}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/local.swivane.app.desktop")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${entry}")
