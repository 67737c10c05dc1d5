#pragma once

// For tests in which another user, "nobody" (65534), runs one of this build's programs: root only.

#include "TestSupport.h"

#include <QtCore/QString>

#include <string>

namespace tavlon::testing {

// Whether the user "nobody" may do `what` (R_OK, W_OK, X_OK, as access(2) takes them) with the file
// or folder at `path`, every folder on the way included: asked in a child process that has become
// that user (root only; false otherwise).
bool nobodyMay(const QString& path, int what);

// One of this build's programs (by file name, as builtProgram takes it), copied where the user
// "nobody" may start it: the build may lie where that user cannot reach, as a checkout in root's
// home folder (mode 0700) does. The copy lies in a folder of its own in the temporary folder, where
// the tests keep the files that user works on too; others may pass through that folder but not list
// it. path() is empty where that user could not start the copy (not root, or a temporary folder out
// of that user's reach), and whyNot() says why.
class ProgramForNobody {
public:
    explicit ProgramForNobody(const char* name);
    QString path() const { return path_; }
    std::string whyNot() const { return whyNot_; }

private:
    TempFolder folder_;
    QString path_;
    std::string whyNot_;
};

} // namespace tavlon::testing
