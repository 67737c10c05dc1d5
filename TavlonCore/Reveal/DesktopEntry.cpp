/*
 * Parses desktop entry files and turns their Exec value into a program with arguments. Text passes
 * through two levels of escaping: parsing undoes that of the string value, and splitting then
 * undoes the quoting inside Exec. Building a command line splits the stored value, checks the
 * program word and expands the field codes of the remaining words. Quoting a word for Exec is the
 * reverse path and has to apply both levels in the opposite order.
 */
#include "Reveal/DesktopEntry.h"

#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace tavlon {

namespace {

// Undoes the escapes of a desktop-entry string value: \s \n \t \r \\.
QString unescapeValue(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        const QChar next = raw.at(++i);
        switch (next.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            // An unknown escape keeps its backslash, since it may belong to the quoting inside
            // Exec, which is undone later.
            out.append(QLatin1Char('\\'));
            out.append(next);
        }
    }
    return out;
}

QStringList listValue(const QString& raw)
{
    QStringList items;
    // Empty parts are skipped, so the usual closing semicolon adds no item.
    for (const QString& item : raw.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = unescapeValue(item).trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

bool isBlank(QChar c)
{
    // A line feed or tab can occur within a value once its escapes are undone.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Expands the field codes of one unquoted word; `usedFile` is set when the word took the file.
// Returns the words the word becomes (none, one, or two for %i).
QStringList expandWord(const QString& word, const DesktopEntry& entry, const QString& filePath, bool& usedFile)
{
    // The icon code expands only as a word of its own, because it yields two arguments. Inside a
    // longer word it is removed like an unknown code.
    if (word == QLatin1String("%i"))
        return entry.icon.isEmpty() ? QStringList {} : QStringList { QStringLiteral("--icon"), entry.icon };
    QString out;
    bool hadCode = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        // A lone percent at the end of the word is kept as text.
        if (c != QLatin1Char('%') || i + 1 == word.size()) {
            out.append(c);
            continue;
        }
        const QChar code = word.at(++i);
        hadCode = true;
        switch (code.unicode()) {
        case '%':
            out.append(QLatin1Char('%'));
            break;
        case 'f':
        case 'F':
            out.append(filePath);
            usedFile = true;
            break;
        case 'u':
        case 'U':
            out.append(QString::fromUtf8(QUrl::fromLocalFile(filePath).toEncoded()));
            usedFile = true;
            break;
        case 'c':
            out.append(entry.name);
            break;
        case 'k':
            out.append(entry.filePath);
            break;
        default:
            break; // %d %D %n %N %v %m and unknown codes: removed
        }
    }
    // A word made up of codes that expand to nothing disappears instead of becoming an empty
    // argument: "%d" gives no word, while "x%d" gives "x".
    if (hadCode && out.isEmpty())
        return {};
    return { out };
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(
    const QByteArray& contents, const QString& id, const QString& filePath, const QString& localeName)
{
    const QString text = QString::fromUtf8(contents);
    QString group;
    QMap<QString, QString> values;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Other groups can repeat keys such as Name and Exec with their own meaning, so their
        // lines must not reach `values`.
        if (group != QLatin1String("Desktop Entry"))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins.
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    // A missing Type reads as an empty string and is refused here as well.
    if (values.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    entry.filePath = filePath;
    entry.exec = unescapeValue(values.value(QStringLiteral("Exec")));
    if (entry.exec.trimmed().isEmpty())
        return std::nullopt;
    entry.name = unescapeValue(values.value(QStringLiteral("Name")));
    // For "de_DE" the language is "de", so "Name[de_DE]" is tried first, then "Name[de]", and the
    // plain Name stays if neither exists.
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    for (const QString& candidate : { localeName, language }) {
        const QString key = QStringLiteral("Name[%1]").arg(candidate);
        if (!candidate.isEmpty() && values.contains(key)) {
            entry.name = unescapeValue(values.value(key));
            break;
        }
    }
    if (entry.name.isEmpty())
        entry.name = id;
    entry.tryExec = unescapeValue(values.value(QStringLiteral("TryExec")));
    entry.icon = unescapeValue(values.value(QStringLiteral("Icon")));
    entry.mimeTypes = listValue(values.value(QStringLiteral("MimeType")));
    entry.categories = listValue(values.value(QStringLiteral("Categories")));
    entry.hidden = values.value(QStringLiteral("Hidden")) == QLatin1String("true");
    entry.noDisplay = values.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString& filePath, const QString& id, const QString& localeName)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 1 MiB is parsed; anything beyond is ignored.
    return parse(file.read(1 << 20), id, filePath, localeName);
}

// A backslash in the text ends up as four: doubled for the quotes, then doubled again for the
// string value. A dollar sign becomes two backslashes and the sign, and a percent is doubled so
// that it is not read as a field code. Of the final replacements the one for backslashes must run
// first, or it would double those of the line feed, tab and carriage return escapes.
QString DesktopEntry::quotedExecWord(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The string value's own escape level: every backslash is written twice, and a line feed, tab
    // or carriage return as its escape (a line feed as itself would end the value's line).
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

QString DesktopEntry::unescapedValue(const QString& raw) { return unescapeValue(raw); }

// Expects the value with its string escapes already undone. An empty or blank value gives an empty
// list, an unclosed quote gives none.
std::optional<QList<DesktopEntry::ExecWord>> DesktopEntry::splitExec(const QString& exec)
{
    QList<ExecWord> words;
    qsizetype i = 0;
    while (i < exec.size()) {
        while (i < exec.size() && isBlank(exec.at(i)))
            ++i;
        if (i == exec.size())
            break;
        ExecWord word;
        bool inQuotes = false;
        while (i < exec.size() && (inQuotes || !isBlank(exec.at(i)))) {
            const QChar c = exec.at(i);
            if (c == QLatin1Char('"')) {
                inQuotes = !inQuotes;
                // Quotes may open in the middle of a word: a"b c"d is the single word "ab cd", and
                // it counts as quoted as a whole. An empty pair of quotes still yields a word,
                // with empty text.
                word.quoted = true;
                ++i;
                continue;
            }
            // Backslashes escape only inside quotes, and only before these four characters;
            // elsewhere they are ordinary text.
            if (inQuotes && c == QLatin1Char('\\') && i + 1 < exec.size()) {
                const QChar next = exec.at(i + 1);
                if (next == QLatin1Char('"') || next == QLatin1Char('`') || next == QLatin1Char('$')
                    || next == QLatin1Char('\\')) {
                    word.text.append(next);
                    i += 2;
                    continue;
                }
            }
            word.text.append(c);
            ++i;
        }
        if (inQuotes)
            return std::nullopt;
        words.append(word);
    }
    return words;
}

std::optional<QStringList> DesktopEntry::commandLine(const QString& filePath) const
{
    const auto words = splitExec(exec);
    if (!words || words->isEmpty())
        return std::nullopt;
    // The program itself never comes from a field code: a file name must not become what runs.
    const QString program = words->first().text;
    // In an unquoted program word any percent is refused, even a doubled one.
    if (program.isEmpty() || (!words->first().quoted && program.contains(QLatin1Char('%'))))
        return std::nullopt;
    QStringList command { program };
    bool usedFile = false;
    for (const ExecWord& word : words->mid(1)) {
        if (word.quoted) {
            // Field codes are not allowed in quoted words; only a literal percent survives, so
            // nothing of the file's name ends up inside a word another program may interpret.
            QString text = word.text;
            // Doubled percents are parked on a control character while the codes are removed.
            // Without that, "100%%f" would lose its "%f" and end as "100%"; this way it becomes
            // "100%f".
            text.replace(QLatin1String("%%"), QLatin1String("\x01"));
            static const QRegularExpression code(QStringLiteral("%[a-zA-Z]"));
            text.remove(code);
            text.replace(QLatin1Char('\x01'), QLatin1Char('%'));
            command.append(text);
            continue;
        }
        command.append(expandWord(word.text, *this, filePath, usedFile));
    }
    // When no word took the file, it is added as the last argument, so entries without a file code
    // still receive it. An empty path adds nothing.
    if (!usedFile && !filePath.isEmpty())
        command.append(filePath);
    return command;
}

} // namespace tavlon
