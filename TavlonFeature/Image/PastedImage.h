#pragma once

#include <QtCore/QString>

#include <expected>
#include <optional>

class QMimeData;

namespace tavlon {

// The image file that pasted or dropped data stands for:
// 1. the first local file among the pasted URLs that is an image by content (remote URLs are
//    never fetched), as it is;
// 2. otherwise, unless plain text is pasted too (text wins), PNG data, or any other image data
//    Qt decodes (TIFF, BMP, JPEG …) turned into PNG, written in one step beside `destination`
//    under its base name with the extension "png".
// None when nothing pasted is an image; the system's reason when the image could not be
// written (the old file at that name is then left as it was).
std::expected<std::optional<QString>, QString> pastedImageFile(const QMimeData* pasted, const QString& destination);

} // namespace tavlon
