#include "Support/SystemError.h"

#include <cstring>

namespace tavlon {

QString systemErrorText(int error)
{
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which may or may not be in `buffer`.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

} // namespace tavlon
