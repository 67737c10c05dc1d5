#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace tavlon {

// What happened to one file of a change. The raw values are persisted (review manifests) and
// read back; views phrase the cases themselves.
enum class GitChangeStatus { added, modified, deleted, renamed, copied, typeChanged, untracked };

// "added", "modified", "deleted", "renamed", "copied", "typeChanged", "untracked".
QString rawValue(GitChangeStatus status);
// Exactly the seven raw values, case-sensitive; anything else gives no status.
std::optional<GitChangeStatus> gitChangeStatusFromRawValue(QStringView text);

} // namespace tavlon
