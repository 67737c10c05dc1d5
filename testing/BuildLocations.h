#pragma once

// Where this build's programs and the project's sources are, for the tests that start a program
// or read a source file. Found when the test runs, from the test program's own folder: no path of
// a checkout is compiled in, so that two checkouts of the project share compiled tests in ccache.

#include <QtCore/QString>

namespace tavlon::testing {

// A program of this build by its file name ("tavlon-test-probe"): every program is built into one
// folder, the test programs' own.
QString builtProgram(const char* name);

// A file or folder of the project's sources by its path below the project's top folder
// ("TavlonFeature/Support/icons"; "" for the top folder itself). A closing "/" is kept.
QString sourcePath(const char* relative);

} // namespace tavlon::testing
