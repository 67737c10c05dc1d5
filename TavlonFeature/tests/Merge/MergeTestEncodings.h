#pragma once

// The forms a merge's inputs come in, for tables of cases: texts written as UTF-8 and line feeds,
// each form re-encodes them and says which line break its lines end with.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace tavlon::testing {

struct EncodedForm {
    const char* what;
    // UTF-8 bytes to this form's bytes; a UTF-16 form starts with its byte-order mark.
    std::function<QByteArray(const QByteArray&)> encode;
    QByteArray ending;
    // Whether the form takes more than a byte a character (git merges it as bytes no more).
    bool wide = false;
};

inline std::vector<EncodedForm> encodedForms()
{
    const auto same = [](const QByteArray& utf8) { return utf8; };
    const auto latin1 = [](const QByteArray& utf8) { return QString::fromUtf8(utf8).toLatin1(); };
    const auto utf16 = [](const QByteArray& utf8) {
        const QString text = QString::fromUtf8(utf8);
        return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    return {
        { "UTF-8, LF", same, "\n" },
        { "UTF-8, CR LF", same, "\r\n" },
        { "Latin-1, CR LF", latin1, "\r\n" },
        { "UTF-16 with a byte-order mark, LF", utf16, "\n", true },
    };
}

} // namespace tavlon::testing
