#pragma once

#include <QtCore/QString>

#include <expected>
#include <optional>

class QMimeData;

namespace tavlon {

// The image file that pasted data stands for: a local image file among the pasted URLs as it
// is; otherwise pasted image data written in one step as PNG to `destination` with its
// extension replaced by "png". None when nothing pasted is an image; the system's reason when
// the image could not be written (the old file at that name is then left as it was).
std::expected<std::optional<QString>, QString> pastedImageFile(const QMimeData* pasted, const QString& destination);

} // namespace tavlon
