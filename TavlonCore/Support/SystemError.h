#pragma once

#include <QtCore/QString>

namespace tavlon {

// The system's own text for an errno value, e.g. "No space left on device". Thread-safe.
QString systemErrorText(int error);

} // namespace tavlon
