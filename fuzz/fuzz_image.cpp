// libFuzzer harness: image detection, metadata and decoding, from a file as the comparison reads it.
// Built by fuzz/build.sh only; not part of the project's build.
#include "Image/ImageComparison.h"
#include "Image/ImageMetadata.h"
#include "Image/ImagePixels.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace {
QString inputPath;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv); // image plug-ins are found through it
    inputPath = QStringLiteral("/dev/shm/tavlon-fuzz-image-%1").arg(::getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QFile file(inputPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qsizetype(size));
    file.close();
    tavlon::ImageComparison::looksLikeImage(inputPath);
    tavlon::ImageComparison::isImage(inputPath);
    if (const auto metadata = tavlon::ImageMetadata::read(inputPath)) {
        metadata->resolutionText();
        metadata->dimensionsText();
    }
    // Comparing is linear in the pixels; big canvases only slow the run down.
    if (const auto image = tavlon::ImagePixels::loadImage(inputPath); image && image->width() * qint64(image->height()) <= 1 << 20)
        tavlon::ImagePixels::analyze(*image, image->mirrored());
    return 0;
}
