#pragma once

// Points the application folders (and so the scratch folder) at a temporary folder for the
// length of a test.

#include "Support/ApplicationFolders.h"
#include "TestSupport.h"

namespace tavlon::testing {

class ApplicationFoldersOverride {
public:
    ApplicationFoldersOverride() { ApplicationFolders::setBaseDirectoryOverride(base.path()); }
    explicit ApplicationFoldersOverride(const QString& path) { ApplicationFolders::setBaseDirectoryOverride(path); }
    ~ApplicationFoldersOverride() { ApplicationFolders::setBaseDirectoryOverride({}); }
    ApplicationFoldersOverride(const ApplicationFoldersOverride&) = delete;
    ApplicationFoldersOverride& operator=(const ApplicationFoldersOverride&) = delete;

    TempFolder base;
};

} // namespace tavlon::testing
