/*
 * Makes raw text literal in a shell command, either as a whole single-quoted word or escaped for a
 * place between double quotes.
 */
#include "Integrations/ShellQuoting.h"

namespace tavlon {

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString shellEscapedForDoubleQuotes(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        if (character == QLatin1Char('$') || character == QLatin1Char('`') || character == QLatin1Char('"')
            || character == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += character;
    }
    return escaped;
}

} // namespace tavlon
