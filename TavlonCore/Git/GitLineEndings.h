#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <functional>
#include <optional>

namespace tavlon {

// What git does to a work-tree file's line endings before it compares or stores it (its "clean"
// conversion), so that a review of a checkout with CR LF line ends (core.autocrlf, a "text" or "eol"
// attribute) compares the bytes git compares and marks the lines "git diff" marks.
//
// The kind of conversion comes from the file's attributes "text", "crlf" and "eol" (as "git
// check-attr" prints them: "set", "unset", "unspecified" or a value) and the setting core.autocrlf;
// the conversion itself follows git's rules: a text file loses the CR of every CR LF; an automatic
// one loses every CR, but only when it looks like text (no NUL, no lone CR, few control bytes) and
// its index version has no CR LF of its own. Clean filters, "ident" and "working-tree-encoding" are
// not applied. Pure functions; any thread.
namespace GitLineEndings {

enum class AutoCrlf { off, on, input };
enum class Clean {
    none,      // the bytes are compared as they are
    text,      // CR LF becomes LF
    automatic, // CR LF becomes LF when the file is text and its index version has no CR LF
};

// core.autocrlf from "git config --get core.autocrlf" (nothing when unset): "input", or a boolean.
AutoCrlf autoCrlf(const std::optional<QByteArray>& configValue);
// The conversion of a file with these attribute values under that setting.
Clean clean(QByteArrayView text, QByteArrayView crlf, QByteArrayView eol, AutoCrlf setting);
// Whether git takes these bytes for binary when it guesses (a NUL, a lone CR, or more than one
// control byte in 128 printable ones).
bool looksBinary(QByteArrayView bytes);
// The bytes git compares, or nothing when it compares them as they are. `indexVersion` gives the
// file's index version and is asked only for the automatic kind, when the bytes hold a CR LF.
std::optional<QByteArray> cleaned(
    QByteArrayView bytes, Clean kind, const std::function<std::optional<QByteArray>()>& indexVersion);

} // namespace GitLineEndings

} // namespace tavlon
