#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "usage: tavlon [--wait] LEFT RIGHT\n"
    "       tavlon --merge --output MERGED --base BASE -- LOCAL REMOTE\n"
    "\n"
    "Opens LEFT and RIGHT (files or folders) in Tavlon.\n"
    "\n"
    "  --wait      wait until the comparison is closed\n"
    "  --merge     resolve a three-way merge into MERGED\n"
    "  --help      show this help\n"
    "  --version   show the version\n";

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavlon %s\n", TAVLON_VERSION);
            return 0;
        }
    }
    std::fputs(usage, stderr);
    return 64;
}
