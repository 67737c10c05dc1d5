# Writes the desktop entry from TAVLON_DESKTOP_TEMPLATE with Exec naming the application.
# Run by `cmake --install` (the application and the entry under the install prefix), and by
# scripts/setup with TAVLON_DESKTOP_EXEC and TAVLON_DESKTOP_DESTINATION (a build's application,
# the user's own applications folder).
if(NOT DEFINED TAVLON_DESKTOP_EXEC)
  set(TAVLON_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/bin/Tavlon")
endif()
if(NOT DEFINED TAVLON_DESKTOP_DESTINATION)
  set(TAVLON_DESKTOP_DESTINATION "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/Tavlon.desktop")
endif()
# The desktop entry's Exec quoting: inside double quotes \ " ` $ take a backslash, and each
# backslash is escaped again as the string value's own escape; a "%" is written "%%".
set(tavlon_quoted "${TAVLON_DESKTOP_EXEC}")
string(REPLACE "\\" "\\\\\\\\" tavlon_quoted "${tavlon_quoted}")
string(REPLACE "\"" "\\\\\"" tavlon_quoted "${tavlon_quoted}")
string(REPLACE "`" "\\\\`" tavlon_quoted "${tavlon_quoted}")
string(REPLACE "$" "\\\\$" tavlon_quoted "${tavlon_quoted}")
string(REPLACE "%" "%%" tavlon_quoted "${tavlon_quoted}")
file(READ "${TAVLON_DESKTOP_TEMPLATE}" tavlon_entry)
string(REPLACE "@TAVLON_EXEC@" "\"${tavlon_quoted}\"" tavlon_entry "${tavlon_entry}")
message(STATUS "Installing: ${TAVLON_DESKTOP_DESTINATION}")
# Written beside, then renamed over the entry: a desktop never reads half of one.
file(WRITE "${TAVLON_DESKTOP_DESTINATION}.tmp" "${tavlon_entry}")
file(RENAME "${TAVLON_DESKTOP_DESTINATION}.tmp" "${TAVLON_DESKTOP_DESTINATION}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${TAVLON_DESKTOP_DESTINATION}")
