#pragma once

#include <QtCore/QString>

#include <expected>

namespace tavlon {

// Where Tavlon keeps its files. Lasting data lives under the generic data location in
// "Tavlon/…", disposable data under the generic cache location in "dev.hollowmere.tavlon/…".
// Tests point both at a temporary folder with setBaseDirectoryOverride so that they never
// touch the real home folder.
class ApplicationFolders {
public:
    // "<data>/Tavlon" or "<data>/Tavlon/<sub>", for example applicationSupport("Jobs").
    static QString applicationSupport(const QString& sub = {});
    // "<cache>/dev.hollowmere.tavlon" or ".../<sub>", for example caches("MergeInputs").
    static QString caches(const QString& sub = {});

    // With a base directory, Application Support becomes "<base>/ApplicationSupport" and
    // Caches "<base>/Caches". An empty string restores the standard locations.
    static void setBaseDirectoryOverride(const QString& base);
    static QString baseDirectoryOverride();

    // A folder of ours under the system temporary folder, created with mode 0700 and
    // checked to belong to this user (on Linux /tmp is shared between users).
    static std::expected<QString, QString> privateTemporaryDirectory();
    // Where the empty file that stands for a side without a file lives: "dev.hollowmere.tavlon.empty"
    // in the private temporary folder. Only the path: nothing is made or checked.
    static QString emptyPlaceholderLocation();
    // Whether `path` names that empty file: a side that stands for no file (git's "/dev/null" for an
    // added or deleted file), which has no name or caption of its own.
    static bool isEmptyPlaceholder(const QString& path);

    // Creates `folder` and any missing folder above it with mode 0700; folders that exist are
    // left as they are. Fails with the system's reason.
    static std::expected<void, QString> makePrivatePath(const QString& folder);

    // Makes sure `path` is a folder private to the user: created with mode 0700 (missing parents
    // too) when it is not there; refused when it is a link, not a folder, or another user's; made
    // 0700 when it is ours but open to others.
    static std::expected<void, QString> ensurePrivateFolder(const QString& path);

    // Whether `path` itself (a final link is not followed) is a folder owned by this user: what a
    // sweep of old entries asks of its folder, so that it never removes what a link, or another
    // user's folder standing in its place, leads to.
    static bool isOwnFolder(const QString& path);
};

} // namespace tavlon
