#!/bin/sh
# Builds the AFL++ harness of the JSON readers (fuzz/fuzz_json.cpp), its starting inputs and its
# dictionary. Not part of the project's build or of CI.
#
# GCC, not clang: clang 14 cannot compile libstdc++ 12's std::expected (it lacks conditionally
# trivial destructors), which the readers return. AFL++'s GCC plug-in in Debian 12 was built for
# another GCC 12.2 and refuses to load, so coverage comes from GCC's -fsanitize-coverage=trace-pc
# through fuzz/afl_trace_pc.c, comparisons from trace-cmp (AFL++'s CmpLog, `-c 0`), and the
# libFuzzer entry point is run by AFL++'s libFuzzer driver. Needs `apt-get install afl++`.
#
# The readers' sources are compiled here with coverage, ASan and UBSan; everything else they call
# is linked from the asan preset's libraries (build them first:
# `cmake --preset asan && cmake --build build-asan --target TavlonFeature OrbApps OrbChangelog`).
#
#   fuzz/build-json.sh [asan build folder]   → <folder>/fuzz/fuzz_json, json-inputs/, json.dict
#   AFL_SKIP_CPUFREQ=1 ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0 \
#     afl-fuzz -i <folder>/fuzz/json-inputs -o findings -x <folder>/fuzz/json.dict -c 0 -m none \
#     -- <folder>/fuzz/fuzz_json
#   <folder>/fuzz/fuzz_json findings/default/crashes/id:…   (runs one input, with ASan's report)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-asan}" && pwd)
out=$build/fuzz
mkdir -p "$out"
afl=/usr/lib/afl

cxx="g++ -std=c++23"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
flags="-g -O1 -fno-omit-frame-pointer $sanitize -fPIC -D_GNU_SOURCE"
coverage="-fsanitize-coverage=trace-pc,trace-cmp"
includes="-I$root -I$root/TavlonCore -I$root/TavlonFeature -I$root/OrbApps -I$root/OrbChangelog -I$root/DiffEngine \
  $(pkg-config --cflags Qt6Core Qt6Gui Qt6Widgets Qt6Network libplist-2.0)"
libs="-Wl,--start-group $build/lib/libTavlonFeature.a $build/lib/libOrbApps.a $build/lib/libOrbChangelog.a \
  $build/lib/libTavlonCore.a $build/lib/libDiffEngine.a -Wl,--end-group \
  $(pkg-config --libs Qt6Widgets Qt6Network Qt6DBus Qt6Gui Qt6Core libplist-2.0) -licuuc -licui18n \
  -lcmark-gfm -lcmark-gfm-extensions -ldl -lpthread"

# The readers, with coverage. UserDefaults.cpp and SingleInstance.cpp come in through
# fuzz_json_private.cpp.
readers="fuzz/fuzz_json.cpp fuzz/fuzz_json_private.cpp
  TavlonCore/Jobs/JobTicket.cpp TavlonCore/Review/PairsManifest.cpp TavlonCore/Review/ReviewDraft.cpp
  TavlonCore/Review/ReviewDraftStore.cpp TavlonCore/Review/PullRequestConversationLoader.cpp
  TavlonCore/Review/GitHubReviewSubmitter.cpp TavlonCore/Sessions/RecentComparisons.cpp
  TavlonCore/Sessions/ComparisonRequest.cpp TavlonCore/Sessions/ComparisonLabels.cpp
  TavlonCore/Git/GitDiffScope.cpp TavlonCore/Git/PullRequestContext.cpp TavlonCore/Support/JsonDecoding.cpp
  TavlonCore/Support/ReferenceDate.cpp TavlonCore/Sessions/SideOrigin.cpp TavlonCore/Sessions/TabAccent.cpp
  TavlonFeature/Syntax/LenientJSONReader.cpp TavlonFeature/Syntax/SyntaxThemeReaders.cpp
  TavlonFeature/Syntax/LanguageDefinition.cpp TavlonFeature/Syntax/CLikeGrammar.cpp
  TavlonFeature/Syntax/GalleryCatalog.cpp
  OrbApps/AppsFeed.cpp OrbChangelog/ChangelogFeed.cpp"

# Objects are rebuilt when older than their source; remove <folder>/fuzz/json-objects after a
# header changed.
objects=$out/json-objects
mkdir -p "$objects"
echo "building fuzz_json"
gcc -O2 -c "$root/fuzz/afl_trace_pc.c" -o "$objects/afl_trace_pc.o"
export cxx flags coverage includes root objects
# shellcheck disable=SC2086,SC2016
printf '%s\n' $readers | xargs -P 3 -I{} sh -c \
    'o="$objects/$(echo {} | tr / _).o"; [ "$o" -nt "$root/{}" ] || $cxx $flags $coverage $includes -c "$root/{}" -o "$o"'
list=""
for source in $readers; do
    list="$list $objects/$(echo "$source" | tr / _).o"
done
# shellcheck disable=SC2086
$cxx $flags $list "$objects/afl_trace_pc.o" "$afl/afl-compiler-rt.o" "$afl/libAFLDriver.a" $libs -o "$out/fuzz_json"

# Starting inputs: the JSON texts of each reader's tests, behind the reader's selector byte
# (fuzz_json.cpp), and the shipped themes.
python3 - "$root" "$out/json-inputs" <<'EOF'
import hashlib, json, os, re, sys
root, inputs = sys.argv[1], sys.argv[2]
os.makedirs(inputs, exist_ok=True)
readers = {
    "TavlonCore/tests/UserDefaultsTests.cpp": [0],
    "TavlonCore/tests/RecentComparisonsTests.cpp": [1],
    "TavlonCore/tests/ComparisonRequestTests.cpp": [1, 2],
    "TavlonCore/tests/SessionValueTests.cpp": [1, 2],
    "TavlonCore/tests/GitValueTests.cpp": [1, 2],
    "TavlonCore/tests/JobTicketTests.cpp": [2, 3],
    "TavlonCore/tests/PairsReviewTests.cpp": [4],
    "TavlonCore/tests/ReviewDraftTests.cpp": [5, 6],
    "TavlonCore/tests/PullRequestConversationTests.cpp": [7],
    "TavlonCore/tests/GitHubReviewSubmitterTests.cpp": [8],
    "TavlonCore/tests/LauncherIntegrationTests.cpp": [9],
    "TavlonFeature/tests/Syntax/SyntaxThemeTests.cpp": [10],
    "TavlonFeature/tests/Syntax/SyntaxThemeStoreTests.cpp": [10],
    "TavlonFeature/tests/Syntax/LanguageDefinitionTests.cpp": [11],
    "TavlonFeature/tests/Syntax/SyntaxLanguageStoreTests.cpp": [11],
    "TavlonFeature/tests/Syntax/GalleryTests.cpp": [12],
    "TavlonFeature/tests/Preferences/GalleryBrowserTests.cpp": [12],
        "OrbApps/tests/OrbAppsTests.cpp": [14],
    "OrbChangelog/tests/ChangelogTests.cpp": [15],
}
raw = re.compile(r'R"\((.*?)\)"', re.S)
quoted = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
def texts(source):
    for match in raw.finditer(source):
        yield match.group(1)
    for match in quoted.finditer(source):
        text = match.group(1)
        if text.startswith(("{", "[")):
            try:
                yield bytes(text, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
            except (UnicodeError, ValueError):
                pass
def write(selector, body):
    data = bytes([selector]) + body
    name = "%02d-%s" % (selector, hashlib.sha1(data).hexdigest()[:12])
    with open(os.path.join(inputs, name), "wb") as f:
        f.write(data)
for path, selectors in readers.items():
    full = os.path.join(root, path)
    if not os.path.exists(full):
        continue
    with open(full, encoding="utf-8") as f:
        source = f.read()
    for text in texts(source):
        text = text.strip()
        if len(text) < 2 or text[0] not in "{[" or len(text) > 20000:
            continue
        for selector in selectors:
            write(selector, text.encode("utf-8"))
themes = os.path.join(root, "TavlonFeature/Syntax/Themes")
for name in sorted(os.listdir(themes)):
    with open(os.path.join(themes, name), "rb") as f:
        write(10, f.read())
# Readers whose tests build their JSON in code: one valid document each.
write(0, b'{"dev.hollowmere.tavlon.diff.fontSize": 13, "a.b/c": [true, 1.5, "x", {"$data": "AAEC"}], "m": {"k": null}}')
write(5, json.dumps({"comments": [{"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "path": "a/b.c", "side": "right",
    "line": 3, "startLine": 1, "body": "Why?"}], "summary": "ok", "verdict": "requestChanges"}).encode())
write(6, b'{"commentCount": 2, "htmlURL": "https://github.com/o/r/pull/1#r", "submittedAt": 787000000.5, "verdict": "approve"}')
write(13, b'{ // a comment\n "a": [1, 2,], /* more */ "s": "// not one, }", "t": "\\"/*",\n}')
write(9, b'{"urls": ["file:///tmp/a%20b.txt", "tavlon://compare?left=/a&right=/b"], "job": {"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "jobsFolder": "/tmp/jobs"}}')
write(11, b'{"id": "fz", "extensions": ["fz"], "basedOn": "c", "keywords": ["if"], "lineComments": ["--", "#"], '
          b'"blockComment": {"open": "(*", "close": "*)", "nests": true}, "strings": [{"delimiter": "\\"", "escape": "\\\\", '
          b'"multiline": true}, {"delimiter": "\'\'\'"}], "variablePrefix": "$", "atPrefix": true, "hashHex": true}'
          b'\x00x = "a\\"b" (* c (* d *) *) $v @w #fff\n\'\'\'open\nclose\'\'\'')
EOF

# The dictionary: JSON's own tokens and every quoted text of the readers (the keys they look for).
python3 - "$root" "$out/json.dict" $readers <<'EOF'
import re, sys
root, target, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
words = set(['{', '}', '[', ']', ':', ',', 'true', 'false', 'null', '-0', '1e308', '1e-308', '9007199254740993',
             '\\u0000', '\\ud800', '//', '/*', '*/', '"', '\\"'])
for source in sources:
    with open(f"{root}/{source}", encoding="utf-8") as f:
        for match in re.finditer(r'"((?:[^"\\\n]|\\.){1,40})"', f.read()):
            text = match.group(1)
            if "%" not in text and not text.startswith("#include"):
                words.add('"' + text + '"')
                words.add(text)
with open(target, "w") as f:
    for word in sorted(words):
        escaped = "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02x" % ord(c) if ord(c) < 256 else ""
                          for c in word)
        if escaped:
            f.write('"%s"\n' % escaped)
EOF
echo "$out/fuzz_json, $(ls "$out/json-inputs" | wc -l) starting inputs in $out/json-inputs, $(wc -l < "$out/json.dict") dictionary words"
