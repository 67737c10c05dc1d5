#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace tavlon {

// A path as git and the file system know it is a run of bytes, and not every run is UTF-8: a file
// made on an older system can be named "latin\351.txt". Such a path travels through the review as a
// QString that keeps every byte: well-formed UTF-8 reads as usual, and each byte that is not part
// of a well-formed sequence becomes one lone surrogate, U+DC80 to U+DCFF (U+DC00 plus the byte).
// `encode` gives the bytes back exactly, so the file is read, staged and discarded under its real
// name; `shown` tells it apart from every other name, and `displayed` puts U+FFFD for each such
// byte. A path that is valid UTF-8 is the same QString as QString::fromUtf8 gives, but for a
// leading byte order mark, which QString::fromUtf8 drops and `decode` keeps (it is part of the
// name); it encodes to the same bytes as toUtf8.
namespace GitPathBytes {

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView path);
// Whether the path holds a byte that is not UTF-8 (a lone surrogate of the escape range).
bool hasRawBytes(QStringView path);
// The path with each raw byte as U+FFFD: a name that a file of our own can take.
QString displayed(QStringView path);
// The path for people, on one line and in a form that no other path shares: as it is when it is
// UTF-8, holds nothing that breaks, hides or reorders a line and does not start with a double
// quote; otherwise quoted as git quotes a path, in double quotes with each raw byte as "\" and three
// octal digits ("caf\351.txt" for the Latin-1 name, apart from the UTF-8 "caf\uFFFD.txt"), a double
// quote or backslash after a backslash, control characters as git escapes them ("new\nline.txt",
// "\t", "\001"), and each character that draws as nothing or moves its neighbours as the octal
// bytes of its UTF-8 form: C1 controls, line and paragraph separators, and the invisible format
// characters (zero-width spaces and joiners, a byte order mark, bidirectional marks, embeddings,
// overrides and isolates), so that "rlo\u202Etxt.exe" never draws as "rloexe.txt". Every name a
// review shows on one line (its lists, its questions, its messages) is shown through this.
QString shown(QStringView path);
// The path's bytes after a folder given as ordinary text, for the file system's own calls.
QByteArray nativePath(const QString& folder, QStringView path);

} // namespace GitPathBytes

} // namespace tavlon
