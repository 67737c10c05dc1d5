/*
 * Builds the alerts for saving and closing a merge and turns the chosen buttons into decisions.
 * The two `askBefore` functions read the merge's state, put a question through the given `Ask`
 * only where that state calls for one, and report through `decided`. Since an `Ask` may answer
 * after the function has returned, their handlers carry copies of what they need and refer only to
 * the merge itself.
 */
#include "Windows/MergeSaveQuestions.h"

#include "Merge/MergeWording.h"
#include "Windows/CachedModels.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

namespace tavlon::MergeSaveQuestions {

namespace {

// Looks the text up in the "MergeView" translation context, so translations must be filed under
// that name.
QString tr(const char* text)
{
    return QCoreApplication::translate("MergeView", text);
}

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

} // namespace

Ask inWindow(AlertPresenter& presenter, QWidget* window)
{
    // The window is held weakly: if it is destroyed before the question is put, the presenter gets
    // a null window and not a dangling one. The presenter is a plain pointer and must outlive the
    // `Ask`.
    return [presenter = &presenter, window = QPointer<QWidget>(window)](
               const Alert& alert, std::function<void(int)> answered) {
        presenter->open(alert, window.data(), std::move(answered));
    };
}

Ask modal(AlertPresenter& presenter)
{
    // `answered` runs before the `Ask` returns, which lets a caller's handler write to its local
    // variables by reference.
    return [presenter = &presenter](const Alert& alert, std::function<void(int)> answered) {
        answered(presenter->runModal(alert));
    };
}

QString overwriteMessage(const QString& outputName, std::int64_t unresolved)
{
    QString message = outputName + QStringLiteral(" changed on disk since this merge opened. ")
        + QStringLiteral("Saving replaces it with the merged result, and whatever was written there will be lost.");
    // With 0 unresolved conflicts the message ends after the warning about lost content; from 1 on
    // it also announces the markers.
    if (unresolved >= 1)
        message += QStringLiteral(" ") + MergeWording::stillUnresolved(unresolved)
            + QStringLiteral(", so the saved file will also carry git-style conflict markers.");
    return message;
}

QString unresolvedMessage(std::int64_t unresolved)
{
    return MergeWording::stillUnresolved(unresolved)
        + QStringLiteral(". Saving now writes git-style conflict markers into the file, matching how git leaves an "
                         "unfinished merge.");
}

QString gitRestoreMessage(const QString& outputName)
{
    return tr("This merge is not finished, so git will hear that it failed and put its own copy of %1 back: the "
              "file as it was before this merge, with its conflict markers. What you saved here, with every "
              "conflict you resolved, will be replaced. To keep it, go back and finish the merge.")
        .arg(quoted(outputName));
}

Alert overwriteAlert(const QString& outputName, std::int64_t unresolved)
{
    return { tr("Overwrite the changed file?"), overwriteMessage(outputName, unresolved),
        { tr("Overwrite"), tr("Cancel") }, 1, 0, QStringLiteral("tavlon.merge.overwriteAlert") };
}

Alert unresolvedAlert(std::int64_t unresolved)
{
    return { tr("Unresolved conflicts remain"), unresolvedMessage(unresolved),
        { tr("Save with Markers"), tr("Cancel") }, 1, 0, QStringLiteral("tavlon.merge.unresolvedAlert") };
}

Alert gitRestoreAlert(const QString& outputName)
{
    // The order is the reverse of the two save alerts: button 0 is the way back and button 1 goes
    // on, so handlers must not share one test.
    return { tr("Close and let git restore %1?").arg(quoted(outputName)), gitRestoreMessage(outputName),
        { tr("Go Back to Merge"), tr("Close Anyway") }, 0, 1, QStringLiteral("tavlon.merge.gitRestoreAlert") };
}

void askBeforeSaving(const CachedMergeModel& merge, const Ask& ask, SaveDecision decided)
{
    // An answer to replace the output is about the file as it is when the question is put.
    const auto overwriting = [&merge](const SaveDecision& decided) {
        // `outputOnDisk()` is read as this handler is built, just before the question appears. The
        // permission to replace therefore covers that state of the file and not a later one.
        return [decided, asked = merge.outputOnDisk()](int button) {
            decided(button == 0 ? std::optional(ChangedFileSave::replacing(asked)) : std::nullopt);
        };
    };
    // Overwriting comes first, and its question covers the markers too: one question per save.
    if (merge.outputChangedOnDisk()) {
        ask(overwriteAlert(merge.outputFileName(), merge.unresolvedCount()), overwriting(decided));
        return;
    }
    if (merge.unresolvedCount() < 1) {
        decided(ChangedFileSave::refuse);
        return;
    }
    // The output may change on disk while the markers are asked about: writing over that change
    // is asked about too, before anything is written.
    ask(unresolvedAlert(merge.unresolvedCount()), [&merge, ask, decided, overwriting](int button) {
        if (button != 0) {
            decided(std::nullopt);
            return;
        }
        if (!merge.outputChangedOnDisk()) {
            decided(ChangedFileSave::refuse);
            return;
        }
        ask(overwriteAlert(merge.outputFileName(), merge.unresolvedCount()), overwriting(decided));
    });
}

void askBeforeClosing(const CachedMergeModel& merge, const Ask& ask, std::function<void(bool)> decided)
{
    if (!merge.closingRestoresGitsCopy()) {
        decided(true);
        return;
    }
    // Only button 1, "Close Anyway", lets the close go on.
    ask(gitRestoreAlert(merge.outputFileName()), [decided = std::move(decided)](int button) { decided(button == 1); });
}

} // namespace tavlon::MergeSaveQuestions
