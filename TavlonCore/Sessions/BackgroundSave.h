#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Sessions/FileSnapshot.h"
#include "TextEncoding.h"

namespace tavlon {

class SaveThread;

// The bytes a save writes: made by the save, or held already (shared, not copied).
using SaveBytes = std::variant<std::string, QByteArray>;

// What one save of a user's file writes, and what it checks right before writing.
struct SaveWork {
    QString path;
    // Makes the file's bytes on the save thread, from what the owner froze for it: nothing it reads
    // may change while the save runs (a document no one edits any more, a copy). It is let go on the
    // main thread, once the outcome is delivered. An error says which characters the file's encoding
    // cannot hold.
    std::function<std::expected<SaveBytes, TextEncodeError>()> bytes;
    // The file as its owner last read or wrote it, or as it was when the user chose to replace it:
    // when the file is anything else right before it is replaced, it is not written over (the owner
    // asks the user). None: whatever is there is replaced.
    std::optional<FileSnapshot> expected;
    // A file that is gone by then is written anew instead of being refused as changed.
    bool writesMissingFile = false;
};

// How a save ended.
struct SaveOutcome {
    enum class Kind { written, changedOnDisk, notEncodable, failed };
    Kind kind = Kind::failed;
    // The system's reason for `failed` ("No space left on device").
    QString error;
    // The characters the encoding could not hold, for `notEncodable`.
    std::optional<TextEncodeError> encodeError;
    std::int64_t byteCount = 0;
    // For `written`: the file as it was right after the write. Whoever keeps a snapshot of the file
    // takes this one, not a later one: another program's write after ours stays a change.
    FileSnapshot written;
    bool isWritten() const { return kind == Kind::written; }
};

// A save that starts: its work, and who hears how it ended (on the main thread).
struct StartedSave {
    SaveWork work;
    std::function<void(SaveOutcome)> finished;
};

// The one queue of saves of the users' files: every window that saves a file asks here. A save is
// encoded and written off the main thread (writeCheckedUserFile, with everything it keeps), so that
// the window stays live while a large file is saved.
//
// - Order: all saves run on one save thread, one after the other, in the order they started; the
//   saves an owner asks for start one after the other, each once the outcome of the one before
//   was delivered, so that it is made from what that one left (the file's snapshot, the side's
//   dirty flag). Saves of one file thus land in the order asked, each checked against the file as
//   the one before left it. Waiting for a save only waits: it never runs a save itself.
// - The check: the file is compared with `SaveWork::expected` before the bytes are written, and
//   again after they are flushed, right before the rename.
// - A save is never cancelled: once started it ends in its outcome, which reaches its owner on the
//   main thread. A caller that must know it before going on (a close, a quit) waits with `finish`;
//   the application's end waits with `finishAll`.
//
// Main thread only (but `SaveWork::bytes`, which runs on the save thread, and `isWriting`).
class BackgroundSave {
public:
    BackgroundSave();
    // Waits for a running save to end; its outcome is not delivered any more, and the saves asked
    // for after it do not start.
    ~BackgroundSave();
    BackgroundSave(const BackgroundSave&) = delete;
    BackgroundSave& operator=(const BackgroundSave&) = delete;

    // Asks for a save. `begin` runs on the main thread once every save asked for before it has
    // ended and its outcome was delivered (at once when none runs): it answers the save to start,
    // or nothing when there is none to make (it tells its own caller why).
    void ask(std::function<std::optional<StartedSave>()> begin);
    // Asks for the save of `work`.
    void start(SaveWork work, std::function<void(SaveOutcome)> finished);
    // A save started and its outcome not delivered yet.
    bool isRunning() const { return static_cast<bool>(current_); }
    // A save running, or asked for and not started yet.
    bool isBusy() const { return current_ || !asked_.empty(); }
    // Waits for the running save and every one asked for after it, delivering each outcome in turn;
    // nothing when none is running or asked for.
    void finish();

    // Every owner's `finish`: the application's end (a quit, a termination signal) waits so for
    // every save asked for.
    static void finishAll();
    // Whether the save thread is encoding or writing a save, or has one waiting for it. Safe to
    // call from a signal handler.
    static bool isWriting();

    // What a save does on the save thread: encode, check the file, write, check, rename.
    static SaveOutcome perform(SaveWork& work);

private:
    friend class SaveThread;
    struct Job;
    static void deliver(const std::shared_ptr<Job>& job);
    // Starts the saves asked for, in order, while none runs.
    void startNext();

    std::shared_ptr<Job> current_;
    std::deque<std::function<std::optional<StartedSave>()>> asked_;
    bool isStarting_ = false;
    // Shows a delivery whether its owner is still there after the owner's callback ran.
    std::shared_ptr<int> life_ = std::make_shared<int>();
};

} // namespace tavlon
