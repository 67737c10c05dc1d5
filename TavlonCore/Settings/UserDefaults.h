#pragma once

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tavlon {

// The user's preferences file: QSettings over a JSON format of our own that keeps the type of
// every value, so that a Boolean, a number and a text stay apart (the INI format turns them all
// into text). The file is one flat JSON object whose keys are the settings' keys exactly as
// written (dots and "/" included, never split into groups):
//
//   { "dev.hollowmere.tavlon.diff.fontSize": 13, "dev.hollowmere.tavlon.diff.wrapDefault": "prose" }
//
// Value types: Boolean ↔ JSON true/false; whole numbers ↔ JSON numbers without a fraction
// (read back as qint64); other numbers ↔ JSON numbers (read back as double); text ↔ JSON
// string; lists ↔ arrays; maps ↔ objects; byte arrays ↔ {"$data": "<base64>"}. A value of any
// other type is written in Qt's JSON form of it and reads back as that JSON value.
// A file that is not a JSON object reads as empty (every setting takes its default); since the
// next write replaces it, a copy is kept beside it as "<file>.unreadable" and a warning logged.
class UserDefaults {
public:
    // The registered JSON format (registered once, on first use; safe from any thread).
    static QSettings::Format format();

    // The largest preferences file read: 16 MB.
    static constexpr qint64 maximumFileBytes = 16 * 1024 * 1024;

    // A settings object over the given file in the JSON format. The file as it is written, and a
    // folder made for it, are private to the user (0600, 0700); a write that cannot be completed
    // leaves the old file in place (fileStatus() is then an access error). The values are held in
    // memory (a value set reads back at once) and written by a thread of the object's own, so the
    // thread changing them never waits for the disk: half a second after the first of a run of
    // changes, and when the application is about to quit and when the object goes, both of which
    // wait until everything changed is in the file. The file is read on opening (after another
    // store over it in this thread has written what it holds); another process's later changes
    // are kept in the file (merged key by key) but not read back. The object's own sync(),
    // status() and fileName() say nothing about the file: writeNow(), fileStatus() and
    // filePath() do.
    // Only a regular file up to maximumFileBytes is used, through a link only when the link ends
    // at one. Anything else (a FIFO, a device, a folder, a link to nothing, a larger file) is
    // left as it is, a warning is logged, and the object holds its values in memory alone.
    static std::unique_ptr<QSettings> open(const QString& filePath);

    // Writes every change made to `settings` so far and waits until it is in the file; the
    // outcome, as fileStatus() gives it. The changes of a write that failed are kept and made
    // again by the next write, this one too when nothing changed since.
    static QSettings::Status writeNow(QSettings& settings);
    // FormatError when the file could not be read on opening, AccessError when a write failed,
    // else NoError. For a store in memory alone, its own status.
    static QSettings::Status fileStatus(const QSettings& settings);
    // The file `settings` is written to (empty for a store in memory alone).
    static QString filePath(const QSettings& settings);
    // Called on the writing thread right before each write of a preferences file, with the file's
    // path; tests hold the writer there. Empty for none.
    static void setBeforeWriteHook(std::function<void(const QString& filePath)> hook);
    // For tests alone: the delay between a run of changes and its hand-over to the writing thread
    // instead of half a second (0: at the next turn of the event loop); empty restores it. Lets a
    // test make many hand-overs quickly, in an order it chooses.
    static void setWriteDelayForTesting(std::optional<int> milliseconds);

    // The application's preferences file: "<generic config>/dev.hollowmere.tavlon.json"
    // (~/.config/dev.hollowmere.tavlon.json), or "<base>/Preferences/dev.hollowmere.tavlon.json"
    // while ApplicationFolders has a base directory override, so tests never touch the real one.
    static QString standardFilePath();
    // The application's one settings object over standardFilePath(), created on first use;
    // main thread only after that.
    static QSettings& standard();

    // Reading rules for stored values (an absent key reads as an invalid QVariant):
    // the value when it is a Boolean, else none.
    static std::optional<bool> storedBool(const QVariant& value);
    // Loose Boolean reading: true for true, for a non-zero number, and for a text that begins
    // (after leading white space) with "Y", "y", "T", "t" or a digit 1-9, optionally after a sign
    // and zeros; false for everything else, an absent value included.
    static bool looseBool(const QVariant& value);
    // A number that converts exactly to double, else none. Booleans and texts are not numbers.
    static std::optional<double> storedDouble(const QVariant& value);
    // A number that converts exactly to a signed 64-bit integer (4.5 does not), else none.
    static std::optional<qint64> storedInteger(const QVariant& value);
    // The text when the value is a text, else none.
    static std::optional<QString> storedText(const QVariant& value);

    // Launch arguments of the form "-name value": the value given after "-name" (the last one
    // when the name is given twice), or none when the name is absent or ends the list. The first
    // argument, the program, is skipped.
    static std::optional<QString> argumentValue(const QStringList& arguments, const QString& name);
};

} // namespace tavlon
