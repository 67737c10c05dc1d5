#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace tavlon {

// How much of a file's change the index holds.
enum class StagingState {
    unstaged,  // nothing of the change is in the index
    partial,   // the index holds a change and the working tree differs from the index as well
    staged,    // the index holds the whole change
};

// "unstaged", "partial", "staged".
QString rawValue(StagingState state);
std::optional<StagingState> stagingStateFromRawValue(QStringView text);

} // namespace tavlon
