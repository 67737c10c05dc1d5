/*
 * Prints its own __FILE__, then the header's, one per line.
 */
#include <cstdio>

#include "Where.h"

int main()
{
    std::printf("%s\n%s\n", __FILE__, headerFile(__LINE__));
}
