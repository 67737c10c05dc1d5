#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace tavlon {

// One application entry of the desktop ("<id>.desktop" files under the applications folders).
// Only the keys the open actions need are kept.
struct DesktopEntry {
    QString id; // the desktop-file identifier, e.g. "org.gnome.gedit"
    QString filePath; // where the entry was read
    QString name; // Name (localized when the entry has a translation for the locale)
    QString exec; // Exec, string escapes already undone, quoting still in place
    QString tryExec;
    QString icon;
    QStringList mimeTypes;
    QStringList categories;
    bool hidden = false;
    bool noDisplay = false;

    bool operator==(const DesktopEntry&) const = default;

    // The "[Desktop Entry]" group of a file of type Application; none for any other file or an
    // entry without Exec. `localeName` picks the translated Name ("de_DE" tries "de_DE", then "de").
    static std::optional<DesktopEntry> parse(
        const QByteArray& contents, const QString& id, const QString& filePath, const QString& localeName);
    static std::optional<DesktopEntry> read(const QString& filePath, const QString& id, const QString& localeName);

    // One word of an Exec line after quoting is undone, and whether it was written in quotes.
    struct ExecWord {
        QString text;
        bool quoted = false;
        bool operator==(const ExecWord&) const = default;
    };
    // Splits an Exec value at unquoted blanks; inside double quotes a backslash escapes '"', '`',
    // '$' and '\'. None when a quote is left open.
    static std::optional<QList<ExecWord>> splitExec(const QString& exec);
    // `text` as one quoted Exec word, written as a string value of a desktop entry: in double
    // quotes with '"', '`', '$' and '\' escaped, every backslash doubled for the string value, line
    // feeds, tabs and carriage returns written as their escapes, and '%' doubled so that no field code
    // is seen in it. The reverse of reading and splitExec.
    static QString quotedExecWord(const QString& text);
    // Undoes the escapes of a string value (\s \n \t \r \\).
    static QString unescapedValue(const QString& raw);

    // The program and its arguments that open `filePath` (empty: start the application alone).
    // Field codes are expanded into whole words or parts of one unquoted word, never re-split
    // and never handed to a shell: %f %F give the path, %u %U its file URL, %c the name,
    // %k the entry's location, %i "--icon" and the icon; the deprecated codes vanish and "%%" is
    // "%". Inside quoted words only "%%" counts. An entry without a file code gets the path as
    // its last argument. None when Exec cannot be split or names no program.
    std::optional<QStringList> commandLine(const QString& filePath) const;
};

} // namespace tavlon
