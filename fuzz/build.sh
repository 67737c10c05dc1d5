#!/bin/sh
# Builds the libFuzzer harnesses of the file readers: theme property lists and lenient JSON, and
# images. Not part of the project's build or of CI.
#
# The sources of the readers under test are compiled here with clang, libFuzzer's coverage, ASan and
# UBSan; everything else they call is linked from a debug build's libraries (build it first:
# `cmake --preset debug && cmake --build build --target TavlonCore OrbApps`).
#
#   fuzz/build.sh [debug build folder]      → <folder>/fuzz/fuzz_theme, fuzz_image
#   <folder>/fuzz/fuzz_theme -max_total_time=300 corpus/theme starting-inputs/theme
#
# The other JSON readers (preferences, job tickets, review files, feeds, language definitions) return
# std::expected, which clang 14 cannot compile with libstdc++ 12: fuzz/build-json.sh builds their
# harness with GCC for AFL++.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$build/fuzz
mkdir -p "$out"

# clang 14 with libstdc++ 12: <expected> asks for a newer concepts feature-test value than clang 14
# announces, although everything the project uses of it compiles.
cxx="clang++ -std=c++2b -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L"
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
includes="-I$root -I$root/TavlonCore -I$root/TavlonFeature -I$root/OrbApps -I$root/DiffEngine \
  $(pkg-config --cflags Qt6Core Qt6Gui Qt6Widgets Qt6Network libplist-2.0)"
libs="$build/lib/libOrbApps.a $build/lib/libOrbNetwork.a $build/lib/libTavlonCore.a $build/lib/libDiffEngine.a \
  $(pkg-config --libs Qt6Widgets Qt6Network Qt6DBus Qt6Gui Qt6Core libplist-2.0) -licuuc -licui18n \
  -lcmark-gfm -lcmark-gfm-extensions -lz -ldl"

harness()
{
    name=$1
    shift
    echo "building $name"
    # shellcheck disable=SC2086
    $cxx $flags -fPIC $includes "$root/fuzz/$name.cpp" "$@" $libs -o "$out/$name"
}

# The unified-diff reader and the patch review: fuzz/fuzz_patch.cpp says what it checks. Writing the
# review returns std::expected, so that part is compiled with GCC, and the review linked as built.
echo "building fuzz_patch_review.o"
# shellcheck disable=SC2086
g++ -std=c++23 -g -O1 -fPIC $includes -c "$root/fuzz/fuzz_patch_review.cpp" -o "$out/fuzz_patch_review.o"
harness fuzz_patch "$root/TavlonCore/Review/UnifiedDiffPatch.cpp" "$root/TavlonCore/Git/GitHunk.cpp" \
    "$out/fuzz_patch_review.o"
harness fuzz_theme "$root/TavlonFeature/Syntax/PropertyList.cpp" "$root/TavlonFeature/Syntax/LenientJSONReader.cpp"
harness fuzz_image "$root/TavlonCore/Image/ImageComparison.cpp" "$root/TavlonCore/Image/ImageMetadata.cpp" \
    "$root/TavlonCore/Image/ImagePixels.cpp" "$root/TavlonCore/Image/PixelDataBounds.cpp"
