/*
 * Gives the path the compiler recorded for this header through __FILE__.
 */
#pragma once

#include <cassert>

inline const char* headerFile(int line)
{
    assert(line > 0);
    return __FILE__;
}
