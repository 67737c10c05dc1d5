#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Sessions/FileSnapshot.h"
#include "TextEncoding.h"

class QThreadPool;

namespace tavlon {

// The bytes a save writes: made by the save, or held already (shared, not copied).
using SaveBytes = std::variant<std::string, QByteArray>;

// What one save of a user's file writes, and what it checks right before writing.
struct SaveWork {
    QString path;
    // Makes the file's bytes on the save thread, from what the owner froze for it: nothing it reads
    // may change while the save runs. An error says which characters the file's encoding cannot hold.
    std::function<std::expected<SaveBytes, TextEncodeError>()> bytes;
    // The file as its owner last read or wrote it: when the file is anything else right before the
    // write, it is not written over (the owner asks the user). None: whatever is there is replaced,
    // as the user chose.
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

// Encodes and writes a user's file off the main thread (writeUserFileAtomically, with everything it
// keeps), so that the window stays live while a large file is saved; one save at a time per owner.
// The file is checked against the owner's snapshot right before it is written, not only when the
// save was asked for. A save is never cancelled: once started it ends in its outcome, which reaches
// the owner on the main thread; a caller that must know it before going on (a close, a quit) waits
// for it with `finish`. All saves run on one thread, in the order they were asked for.
//
// Main thread only (but `SaveWork::bytes`, which runs on the save thread).
class BackgroundSave {
public:
    BackgroundSave() = default;
    // Waits for a running save to end; its outcome is not delivered any more.
    ~BackgroundSave();
    BackgroundSave(const BackgroundSave&) = delete;
    BackgroundSave& operator=(const BackgroundSave&) = delete;

    // From `start` until its outcome was delivered.
    bool isRunning() const { return static_cast<bool>(current_); }
    // Starts a save; `finished` gets its outcome on the main thread. A save still running is
    // finished first.
    void start(SaveWork work, std::function<void(SaveOutcome)> finished);
    // Waits for the running save to end and delivers its outcome now; nothing when none runs.
    void finish();

    // What a save does on the save thread: encode, check the file, write.
    static SaveOutcome perform(SaveWork& work);

private:
    struct Job;
    // Until the job's work ended: run here when no thread took it yet.
    static void waitFor(const std::shared_ptr<Job>& job);
    static void deliver(const std::shared_ptr<Job>& job);

    std::shared_ptr<Job> current_;
};

} // namespace tavlon
