#pragma once

#include <QtCore/QString>

namespace tavlon {

// Whether a file that an outside tool (a git or jj difftool) handed over lies in a temporary
// location and may vanish once the tool returns: inside the system temporary folder, /tmp or
// /var/tmp, or in a path git's difftool made. Textual only; never touches the disk.
bool isDifftoolTemporary(const QString& path);

} // namespace tavlon
