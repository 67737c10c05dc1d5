/*
 * Makes hand-written JSON readable for Qt's strict parser. jsonObject parses the bytes as they are
 * and, only on failure, parses the output of stripCommentsAndTrailingCommas, which copies them in
 * one pass and leaves the contents of strings untouched.
 */
#include "Syntax/LenientJSONReader.h"

namespace tavlon::LenientJSONReader {

namespace {

std::optional<QJsonDocument> parse(const QByteArray& data)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

} // namespace

std::optional<QJsonDocument> jsonObject(const QByteArray& data)
{
    if (auto document = parse(data))
        return document;
    return parse(stripCommentsAndTrailingCommas(data));
}

QByteArray stripCommentsAndTrailingCommas(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    QByteArray pendingWhitespace;
    bool inString = false;
    bool escaped = false;
    bool commaPending = false;
    const qsizetype length = data.size();

    const auto writeOther = [&](char byte) {
        if (commaPending && byte != '}' && byte != ']')
            out += ',';
        out += pendingWhitespace;
        pendingWhitespace.clear();
        out += byte;
        commaPending = false;
        inString = byte == '"';
    };

    for (qsizetype i = 0; i < length; ++i) {
        const char byte = data[i];
        if (inString) {
            out += byte;
            // An escaped quote does not end the string. The flag covers exactly one byte, so in a
            // pair of backslashes the second escapes nothing.
            if (escaped)
                escaped = false;
            else if (byte == '\\')
                escaped = true;
            else if (byte == '"')
                inString = false;
            continue;
        }
        if (byte == '/' && i + 1 < length && (data[i + 1] == '*' || data[i + 1] == '/')) {
            if (data[i + 1] == '*') {
                // The close is looked for after the opener, so "/*/" does not close itself.
                const qsizetype close = data.indexOf("*/", i + 2);
                // An unclosed comment swallows everything to the end.
                if (close < 0)
                    break;
                i = close + 1;
            } else {
                const qsizetype lineFeed = data.indexOf('\n', i + 2);
                if (lineFeed < 0)
                    break;
                i = lineFeed - 1; // the line feed is handled as whitespace
            }
            continue;
        }
        if (byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ') {
            pendingWhitespace += byte;
            continue;
        }
        if (byte == ',') {
            // Of two commas in a row the first is written, so "[1,,]" becomes "[1,]" and still
            // fails to parse.
            if (commaPending)
                out += ',';
            out += pendingWhitespace;
            pendingWhitespace.clear();
            commaPending = true;
            continue;
        }
        writeOther(byte);
    }
    out += pendingWhitespace;
    return out;
}

} // namespace tavlon::LenientJSONReader
