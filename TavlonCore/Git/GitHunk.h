#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <utility>

namespace tavlon {

// A half-open run of one-based line numbers, [lowerBound, upperBound), as a hunk header gives it.
struct GitLineRange {
    qint64 lowerBound = 0;
    qint64 upperBound = 0;

    qint64 count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound <= lowerBound; }
    bool contains(qint64 line) const { return line >= lowerBound && line < upperBound; }

    bool operator==(const GitLineRange&) const = default;
};

// One hunk of one file's diff, with a patch of its own that git can apply by itself.
struct GitHunk {
    qint64 id = 0; // position among the hunks of one parse, from 0
    // The "@@" line without its line break, section text included; for display and headers only.
    QString header;
    // The file header followed by this hunk's lines, byte for byte as git printed them (line
    // terminators included). Kept as bytes so that a file in any encoding stages exactly its bytes.
    QByteArray patchText;
    GitLineRange oldRange;
    GitLineRange newRange;

    bool operator==(const GitHunk&) const = default;
};

size_t qHash(const GitHunk& hunk, size_t hashSeed = 0);

// Cuts the unified diff of one file into hunks. Pure functions; any thread.
namespace GitPatch {

// The hunks in the order of the diff. Every line before the first "@@" line is the file header,
// repeated in front of every hunk's patch. A diff without hunks (binary file, mode change alone,
// nothing) gives none, and so does a change of type (two file diffs of one path). Never fails.
QList<GitHunk> parse(const QByteArray& diff);

// The old and new ranges of a hunk header such as "@@ -3,4 +3,5 @@ section". A missing count is 1,
// a count of 0 gives an empty range at its start. A line it cannot read gives empty ranges at 0.
std::pair<GitLineRange, GitLineRange> parseHunkHeader(QStringView line);

// A hunk patch's lines after its "@@" line: what it changes, without where.
QByteArrayView body(const QByteArray& patchText);

// The hunk's patch for "git apply" to write it by itself, to the old side's text (`reverse` false) or
// to the new side's (`reverse` true). Git places a hunk by its number on the side it produces, as
// though every hunk above it in its diff were applied too; written alone, the hunk's place is on the
// side it is applied to, so that number is made to match: otherwise, where the hunks above change
// the line count, git looks for its context elsewhere and, in a run of equal lines, finds it at the
// wrong place.
QByteArray alone(const GitHunk& hunk, bool reverse);

} // namespace GitPatch

} // namespace tavlon
