// The part of fuzz/fuzz_patch.cpp that writes a review and reads its manifest back: both return
// std::expected, which clang 14 cannot compile with libstdc++ 12, so fuzz/build.sh compiles this file
// with GCC (without coverage: what it calls is linked from the debug build).
#include "FuzzPatchReview.h"

#include "Review/PairsManifest.h"
#include "Review/PatchReview.h"

namespace tavlon::fuzz {

WrittenReview writeReview(const QString& patchPath, const QString& root, const QUuid& reviewID)
{
    WrittenReview review;
    const auto manifestPath = PatchReview::materializePatchFile(patchPath, std::nullopt, reviewID, root);
    if (!manifestPath) {
        review.error = manifestPath.error().description();
        return review;
    }
    review.written = true;
    const auto manifest = loadManifest(*manifestPath);
    if (!manifest) {
        review.error = QStringLiteral("the manifest cannot be read back");
        return review;
    }
    for (const PairsManifest::Pair& pair : manifest->pairs)
        review.pairs.append({ pair.left, pair.right });
    return review;
}

} // namespace tavlon::fuzz
