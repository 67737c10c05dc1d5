#pragma once

#include <QtCore/QString>

#include <optional>

class QMimeData;

namespace tavlon {

// The image file that pasted data stands for: a local image file among the pasted URLs as it
// is; otherwise pasted image data written in one step as PNG to `destination` with its
// extension replaced by "png". None when nothing pasted is an image or the write fails.
std::optional<QString> pastedImageFile(const QMimeData* pasted, const QString& destination);

} // namespace tavlon
