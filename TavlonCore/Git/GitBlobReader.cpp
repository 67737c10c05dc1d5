#include "Git/GitBlobReader.h"

#include <QtCore/QProcess>

#include "Support/ProcessStart.h"

namespace tavlon {

namespace {

// How long one wait for git lasts before the cancel flag is looked at again.
constexpr int pollMilliseconds = 50;
// Bytes taken from the pipe before they are handed on, so that a large blob never sits whole in memory.
constexpr qsizetype pieceSize = 1 << 20;

} // namespace

GitBlobReader::GitBlobReader(const GitProcess& git, CancelFlag cancel)
    : git_(git)
    , cancel_(std::move(cancel))
{
}

GitBlobReader::~GitBlobReader()
{
    if (!process_)
        return;
    // Answers nobody reads would keep git writing into a full pipe: stop it instead of waiting.
    if (!pending_.empty() || broken_) {
        kill();
        return;
    }
    process_->closeWriteChannel();
    if (!process_->waitForFinished(1000))
        kill();
}

QStringList GitBlobReader::arguments()
{
    return { QStringLiteral("cat-file"), QStringLiteral("--batch"), QStringLiteral("-z") };
}

QString GitBlobReader::commandText()
{
    return GitProcess::commandText(arguments());
}

bool GitBlobReader::start()
{
    if (process_)
        return true;
    if (broken_)
        return false;
    ProcessRequest request = git_.request(arguments());
    process_ = startProcess(request);
    if (!process_) {
        broken_ = true;
        brokenReason_ = QStringLiteral("%1 could not be started").arg(commandText());
        return false;
    }
    return true;
}

void GitBlobReader::kill()
{
    if (!process_)
        return;
    process_->kill();
    process_->waitForFinished(-1);
    process_.reset();
}

void GitBlobReader::request(const QByteArray& name)
{
    pending_.push_back(name);
    if (!start())
        return;
    QByteArray line = name;
    line.append('\0');
    process_->write(line);
}

bool GitBlobReader::fill(qsizetype count)
{
    while (buffer_.size() - offset_ < count) {
        if (cancel_ && cancel_->load()) {
            broken_ = true;
            brokenReason_ = QStringLiteral("cancelled");
            kill();
            return false;
        }
        if (!process_)
            return false;
        if (process_->bytesAvailable() == 0) {
            if (process_->state() == QProcess::NotRunning) {
                broken_ = true;
                brokenReason_ = QString::fromUtf8(process_->readAllStandardError()).trimmed();
                if (brokenReason_.isEmpty())
                    brokenReason_ = QStringLiteral("%1 ended early").arg(commandText());
                return false;
            }
            // Also feeds the requests still waiting in the write buffer to git's standard input.
            process_->waitForReadyRead(pollMilliseconds);
            continue;
        }
        if (offset_ > 0) {
            buffer_.remove(0, offset_);
            offset_ = 0;
        }
        buffer_.append(process_->read(std::min<qint64>(process_->bytesAvailable(), std::max(pieceSize, count))));
    }
    return true;
}

GitBlobReadError GitBlobReader::failure(GitBlobReadError::Kind kind, const QByteArray& name, QString message)
{
    return GitBlobReadError { kind, QString::fromUtf8(name), std::move(message) };
}

std::expected<void, GitBlobReadError> GitBlobReader::read(
    const Sink& sink, const std::function<void(qint64 size)>& sized)
{
    if (pending_.empty())
        return std::unexpected(failure(GitBlobReadError::Kind::failed, {}, QStringLiteral("nothing was asked for")));
    const QByteArray name = pending_.front();
    pending_.pop_front();
    const auto broken = [&] {
        const bool cancelled = cancel_ && cancel_->load();
        return std::unexpected(failure(cancelled ? GitBlobReadError::Kind::cancelled : GitBlobReadError::Kind::failed,
            name, brokenReason_));
    };
    if (cancel_ && cancel_->load() && !broken_) {
        broken_ = true;
        brokenReason_ = QStringLiteral("cancelled");
        kill();
    }
    if (broken_ || !process_)
        return broken();

    // A name git does not know comes back as the name itself and a word; the name may hold line
    // breaks, so it is matched whole rather than read as a line.
    // Compared a byte at a time: a short answer must not be waited for beyond its own end.
    for (const char* word : { " missing\n", " ambiguous\n" }) {
        const QByteArray answer = name + word;
        qsizetype matched = 0;
        for (; matched < answer.size(); ++matched) {
            if (!fill(matched + 1))
                return broken();
            if (buffer_.at(offset_ + matched) != answer.at(matched))
                break;
        }
        if (matched == answer.size()) {
            offset_ += answer.size();
            return std::unexpected(failure(GitBlobReadError::Kind::missing, name, QString::fromUtf8(answer).trimmed()));
        }
    }

    // "<id> <type> <size>\n"; an object id is plain hexadecimal, so the header is one line.
    qsizetype end = -1;
    while ((end = buffer_.indexOf('\n', offset_)) < 0) {
        if (!fill(buffer_.size() - offset_ + 1))
            return broken();
    }
    const QList<QByteArray> header = buffer_.sliced(offset_, end - offset_).split(' ');
    offset_ = end + 1;
    bool sizeRead = false;
    const qint64 size = header.size() == 3 ? header[2].toLongLong(&sizeRead) : -1;
    if (!sizeRead || size < 0) {
        broken_ = true;
        brokenReason_ = QStringLiteral("unexpected answer from %1").arg(commandText());
        return broken();
    }
    const bool isBlob = header[1] == "blob";
    if (isBlob && sized)
        sized(size);

    // The bytes and the newline after them; a refused piece leaves the rest to be skipped.
    bool copying = isBlob;
    qint64 left = size;
    while (left > 0) {
        if (!fill(1))
            return broken();
        const qsizetype take = qsizetype(std::min<qint64>(left, std::min(buffer_.size() - offset_, pieceSize)));
        if (copying && !sink(QByteArrayView(buffer_).sliced(offset_, take)))
            copying = false;
        offset_ += take;
        left -= take;
    }
    if (!fill(1))
        return broken();
    ++offset_;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    if (!isBlob)
        return std::unexpected(failure(GitBlobReadError::Kind::notABlob, name,
            QStringLiteral("%1 is a %2, not a file").arg(QString::fromUtf8(name), QString::fromUtf8(header[1]))));
    if (!copying)
        return std::unexpected(failure(GitBlobReadError::Kind::failed, name, QString()));
    return {};
}

std::expected<QByteArray, GitBlobReadError> GitBlobReader::read()
{
    QByteArray bytes;
    auto done = read([&](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    },
        [&](qint64 size) { bytes.reserve(qsizetype(size)); });
    if (!done)
        return std::unexpected(done.error());
    return bytes;
}

} // namespace tavlon
