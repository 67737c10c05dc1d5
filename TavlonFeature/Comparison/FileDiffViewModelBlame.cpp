// Blame of the two panes and the repository location of the compared file.

#include "Comparison/FileDiffViewModel.h"

#include <utility>

#include "Git/GitBlame.h"
#include "History/FileHistoryContext.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

const QChar unitSeparator(0x1F);
const QChar recordSeparator(0x1E);

using BlamePair = std::pair<std::shared_ptr<const BlameResult>, std::shared_ptr<const BlameResult>>;

// Blames one target; runs off the main thread and touches no model state. Every failure (no work
// tree, git missing, git failed) gives nothing: a pane without blame shows none.
std::shared_ptr<const BlameResult> blameOf(
    const std::optional<FileDiffViewModel::BlameTarget>& target, ProcessRunner& runner)
{
    if (!target)
        return nullptr;
    GitFileLocation location;
    std::optional<QString> revision;
    if (const auto* known = std::get_if<FileDiffViewModel::BlameTarget::Known>(&target->value)) {
        location = known->location;
        revision = known->rev;
    } else {
        const auto& discover = std::get<FileDiffViewModel::BlameTarget::Discover>(target->value);
        std::optional<GitFileLocation> found = GitFileLocation::resolve(discover.url, runner);
        if (!found)
            return nullptr;
        location = std::move(*found);
        revision = discover.rev;
    }
    // A side with edits: the text its pane shows, as it would be saved. Text that cannot be
    // encoded has no blame (the file's would describe other lines).
    std::optional<QByteArray> contents;
    if (target->shownText) {
        std::expected<std::string, TextEncodeError> bytes = target->shownText->encoded();
        if (!bytes)
            return nullptr;
        contents = QByteArray(bytes->data(), qsizetype(bytes->size()));
    }
    std::expected<BlameResult, GitBlameError> result
        = GitBlame(location.repository, runner).run(location.path, revision, contents);
    if (!result)
        return nullptr;
    return std::make_shared<const BlameResult>(std::move(*result));
}

} // namespace

bool FileDiffViewModel::showsBlame() const
{
    return settings_.showsBlame();
}

void FileDiffViewModel::setShowsBlame(bool shows)
{
    if (settings_.showsBlame() == shows)
        return;
    settings_.setShowsBlame(shows);
    if (shows)
        loadBlame();
    else
        clearBlame();
}

void FileDiffViewModel::setBlameSources(SideBlameSources sources)
{
    if (blameSources_ == sources)
        return;
    blameSources_ = std::move(sources);
    emit changed(Field::blameSources);
}

void FileDiffViewModel::setHistoryLocation(std::optional<GitFileLocation> location)
{
    if (historyLocation_ == location)
        return;
    historyLocation_ = std::move(location);
    emit changed(Field::historyLocation);
}

std::optional<FileDiffViewModel::BlameTarget> FileDiffViewModel::blameTarget(DiffPane pane) const
{
    // Sources are kept per original side; the panes exchange them while swapped.
    const bool originalLeft = (pane == DiffPane::left) != isSwapped_;
    const BlameSource& source = originalLeft ? blameSources_.left : blameSources_.right;
    const QString& url = pane == DiffPane::left ? leftURL() : rightURL();

    switch (source.kind) {
    case BlameSource::Kind::automatic:
        if (const std::optional<QString> sha = FileHistoryContext::materializedSHA(url)) {
            if (std::optional<GitFileLocation> recorded = FileHistoryContext::locationOfMaterialized(url))
                return BlameTarget { BlameTarget::Known { std::move(*recorded), sha } };
        }
        if (!isUserNamed(origin(pane)))
            return std::nullopt;
        return BlameTarget { BlameTarget::Discover { url, std::nullopt } };
    case BlameSource::Kind::workingTree:
        if (!historyLocation_)
            return std::nullopt;
        return BlameTarget { BlameTarget::Known { *historyLocation_, std::nullopt } };
    case BlameSource::Kind::revision:
        if (!historyLocation_)
            return std::nullopt;
        return BlameTarget { BlameTarget::Known { *historyLocation_, source.revision } };
    case BlameSource::Kind::unavailable:
        return std::nullopt;
    }
    return std::nullopt;
}

bool FileDiffViewModel::isBlameAvailable() const
{
    return historyLocation_ && (blameTarget(DiffPane::left) || blameTarget(DiffPane::right));
}

QString FileDiffViewModel::blameTargetKey(const BlameTarget& target)
{
    const auto revisionText
        = [](const std::optional<QString>& revision) { return revision ? *revision : QStringLiteral("-"); };
    // Edited text is named by its number: other text, another request.
    const QString contentsText
        = target.shownText ? unitSeparator + QStringLiteral("text ") + QString::number(target.shownTextNumber) : QString();
    if (const auto* known = std::get_if<BlameTarget::Known>(&target.value))
        return known->location.repository + unitSeparator + known->location.path + unitSeparator
            + revisionText(known->rev) + contentsText;
    const auto& discover = std::get<BlameTarget::Discover>(target.value);
    return discover.url + unitSeparator + revisionText(discover.rev) + contentsText;
}

QString FileDiffViewModel::blameRequestKey(
    const std::optional<BlameTarget>& left, const std::optional<BlameTarget>& right)
{
    const auto part = [](const std::optional<BlameTarget>& target) {
        return target ? blameTargetKey(*target) : QStringLiteral("-");
    };
    return part(left) + recordSeparator + part(right);
}

void FileDiffViewModel::loadBlame()
{
    if (!settings_.showsBlame() || !historyLocation_)
        return;
    std::optional<BlameTarget> left = blameTarget(DiffPane::left);
    std::optional<BlameTarget> right = blameTarget(DiffPane::right);
    if (!left && !right)
        return;
    // A pane that shows a side with edits shows the text of its last comparison, not the file's:
    // that text is what is blamed, so that every line, typed or moved by the edits, is described.
    for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
        std::optional<BlameTarget>& target = pane == DiffPane::left ? left : right;
        const std::shared_ptr<const TextFile>& shown = pane == DiffPane::left ? leftFile_ : rightFile_;
        if (!target || !shown || !isSideDirty(sideOf(pane)))
            continue;
        const bool atRevision = std::visit([](const auto& value) { return value.rev.has_value(); }, target->value);
        if (atRevision)
            continue;
        target->shownText = shown;
        target->shownTextNumber = pane == DiffPane::left ? leftFileNumber_ : rightFileNumber_;
    }
    QString key = blameRequestKey(left, right);
    if (loadedBlameKey_ == key || (isLoadingBlame_ && loadingBlameKey_ == key))
        return;
    loadingBlameKey_ = key;
    // The same request with the panes exchanged, for when the panes exchange their blame.
    QString exchangedKey = blameRequestKey(right, left);

    blameSlot_.cancel();
    if (!isLoadingBlame_) {
        isLoadingBlame_ = true;
        emit changed(Field::isLoadingBlame);
    }
    // The work gets values only; a cancelled or orphaned run is dropped by the slot.
    blameSlot_.start(
        [left = std::move(left), right = std::move(right), runner = gitRunner_](const CancelFlag&) {
            std::shared_ptr<const BlameResult> leftResult = blameOf(left, *runner);
            return BlamePair { std::move(leftResult), blameOf(right, *runner) };
        },
        [this, key = std::move(key), exchangedKey = std::move(exchangedKey), swapped = isSwapped_](
            BlamePair results) {
            // The targets were the panes' after a swap whose comparison is not shown yet, or
            // before one that is shown now: each result goes to the pane that shows its file,
            // and the key names the results as they are kept.
            QString publishedKey = key;
            loadedBlameExchangedKey_ = exchangedKey;
            if (swapped != panesSwapped_) {
                std::swap(results.first, results.second);
                std::swap(publishedKey, loadedBlameExchangedKey_);
            }
            leftBlame_ = std::move(results.first);
            emit changed(Field::leftBlame);
            rightBlame_ = std::move(results.second);
            emit changed(Field::rightBlame);
            loadedBlameKey_ = std::move(publishedKey);
            if (isLoadingBlame_) {
                isLoadingBlame_ = false;
                emit changed(Field::isLoadingBlame);
            }
            ++blameGeneration_;
            emit changed(Field::blameGeneration);
        });
}

void FileDiffViewModel::clearBlame()
{
    blameSlot_.cancel();
    if (isLoadingBlame_) {
        isLoadingBlame_ = false;
        emit changed(Field::isLoadingBlame);
    }
    leftBlame_.reset();
    emit changed(Field::leftBlame);
    rightBlame_.reset();
    emit changed(Field::rightBlame);
    loadedBlameKey_.reset();
    ++blameGeneration_;
    emit changed(Field::blameGeneration);
}

void FileDiffViewModel::reloadBlame()
{
    if (!settings_.showsBlame())
        return;
    const bool wasLoading = isLoadingBlame_;
    blameSlot_.cancel();
    loadedBlameKey_.reset();
    isLoadingBlame_ = false; // set again when a run starts
    loadBlame();
    if (isLoadingBlame_ != wasLoading)
        emit changed(Field::isLoadingBlame);
}

void FileDiffViewModel::exchangePublishedBlame()
{
    if (!leftBlame_ && !rightBlame_)
        return;
    std::swap(leftBlame_, rightBlame_);
    emit changed(Field::leftBlame);
    emit changed(Field::rightBlame);
    if (loadedBlameKey_)
        std::swap(*loadedBlameKey_, loadedBlameExchangedKey_);
    ++blameGeneration_;
    emit changed(Field::blameGeneration);
}

void FileDiffViewModel::resolveHistoryLocation(std::function<void()> finished)
{
    const auto finish = [&finished] {
        if (finished)
            finished();
    };
    if (didResolveHistoryLocation_) {
        finish();
        return;
    }
    didResolveHistoryLocation_ = true;
    emit changed(Field::didResolveHistoryLocation);

    if (historyLocation_) {
        loadBlame();
        finish();
        return;
    }

    // A written-out revision of the file history knows its file: no git needed.
    for (const QString& url : { leftURL(), rightURL() }) {
        if (std::optional<GitFileLocation> recorded = FileHistoryContext::locationOfMaterialized(url)) {
            setHistoryLocation(std::move(recorded));
            loadBlame();
            finish();
            return;
        }
    }

    // Files the system wrote (snapshots, copies, placeholders) lie in no repository of the user's.
    QStringList candidates;
    if (isUserNamed(origin(DiffPane::right)))
        candidates.append(rightURL());
    if (isUserNamed(origin(DiffPane::left)))
        candidates.append(leftURL());
    if (candidates.isEmpty()) {
        finish();
        return;
    }

    historySlot_.start(
        [candidates, runner = gitRunner_](const CancelFlag&) -> std::optional<GitFileLocation> {
            for (const QString& candidate : candidates) {
                if (std::optional<GitFileLocation> location = GitFileLocation::resolve(candidate, *runner))
                    return location;
            }
            return std::nullopt;
        },
        [this, finished = std::move(finished)](std::optional<GitFileLocation> location) {
            setHistoryLocation(std::move(location));
            loadBlame();
            if (finished)
                finished();
        });
}

} // namespace tavlon
