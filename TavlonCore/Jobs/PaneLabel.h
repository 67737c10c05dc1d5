#pragma once

#include <QtCore/QString>

#include <optional>
#include <utility>

namespace tavlon {

// The two pane captions of a comparison, made from the paths of its two files. Normally a
// caption is the file name; when both files have the same name, each caption is led by the
// first folder in which the paths differ, followed by every trailing folder they share, so
// that the two panes can be told apart.
class PaneLabel {
public:
    // A space, U+203A SINGLE RIGHT-POINTING ANGLE QUOTATION MARK and a space.
    static const QString separator;

    // (left, right) captions, or nothing when the names are equal and the folders cannot tell
    // the paths apart (equal paths, one path a trailing part of the other, no components).
    // Components are the pieces between "/" with empty pieces dropped; comparisons are exact, and
    // each component is shown on one line (GitPathBytes::shown).
    static std::optional<std::pair<QString, QString>> captions(const QString& left, const QString& right);
};

} // namespace tavlon
