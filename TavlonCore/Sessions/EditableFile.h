#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "Sessions/SideOrigin.h"

namespace tavlon::EditableFile {

// Why a side may not be edited in place.
struct Refusal {
    enum class Kind {
        origin, // the side's origin forbids editing
        throwawayLocation, // a temporary or application-owned location
        missing, // nothing exists at the path
        notARegularFile, // a folder, a link, a device, a socket or a pipe
        notWritable, // the process may not write the file
    };
    Kind kind = Kind::missing;
    SideOrigin origin = SideOrigin::userNamed; // meaningful for Kind::origin only

    static Refusal byOrigin(SideOrigin origin) { return { Kind::origin, origin }; }
    static Refusal of(Kind kind) { return { kind, SideOrigin::userNamed }; }

    // The user-visible reason.
    QString message() const;

    bool operator==(const Refusal&) const = default;
};

size_t qHash(const Refusal& refusal, size_t hashSeed = 0);

// The first rule that fails, in order: the origin, a throwaway location (the scratch files of
// pasted and typed text excepted, wherever the cache lies), a missing item, a
// folder, an item that is not itself a regular file (a link to a file included), a file the
// process may not write. Nothing when the side may be edited.
std::optional<Refusal> check(const QString& path, SideOrigin origin);
inline bool isEditable(const QString& path, SideOrigin origin)
{
    return !check(path, origin).has_value();
}

// Whether the path (as written or with its links resolved) lies strictly inside one of the
// throwaway roots; a root itself is not inside, and /tmpfiles is not under /tmp.
bool isThrowawayLocation(const QString& path);

// Temporary folders and the application's own Application Support folder, without trailing
// slashes, each folder as written and then resolved. Computed anew on every call.
QStringList throwawayRoots();

} // namespace tavlon::EditableFile
