#pragma once

#include <QtCore/QCollatorSortKey>
#include <QtCore/QString>

namespace tavlon {

// The file-manager-like order of names, made once for the code base: the user's locale through
// ICU, case-insensitive, runs of digits compared by value ("file9" before "file10"). Two
// different texts never compare equal: texts the collation holds equal are ordered by code
// point. Returns <0, 0 or >0. Safe on any thread (each thread keeps its own collator).
int localizedStandardCompare(const QString& a, const QString& b);

// The collation key of a text for the order above, for texts compared many times; two keys
// comparing equal still need the code-point tie-break (localizedStandardCompare(key…)).
QCollatorSortKey localizedStandardSortKey(const QString& text);

// The order above from precomputed keys of `a` and `b`.
int localizedStandardCompare(const QCollatorSortKey& aKey, const QString& a, const QCollatorSortKey& bKey,
    const QString& b);

} // namespace tavlon
