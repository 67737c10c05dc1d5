#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tavlon {

// Linux file names are bytes. A name that is valid UTF-8 becomes its text; in one that is not,
// every byte outside a valid sequence becomes the lone surrogate U+DC00 + byte, which no valid
// name can contain: the text stays unique per name and gives the bytes back.
class FolderFileName {
public:
    static QString fromBytes(const char* bytes, qsizetype length);
    static QString fromBytes(const QByteArray& bytes) { return fromBytes(bytes.constData(), bytes.size()); }
    // The bytes of a text made by fromBytes (any other text: its UTF-8).
    static QByteArray toBytes(const QString& name);
    // For showing: escaped bytes become U+FFFD.
    static QString displayed(const QString& name);
};

} // namespace tavlon
