#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "Comparison/ComparisonBarRules.h"
#include "Comparison/FileDiffViewModel.h"
#include "Chrome/FooterStepper.h"
#include "Comparison/FooterToggle.h"
#include "Chrome/MenuActionRecords.h"
#include "Comparison/WhitespaceControls.h"

class QMenu;

namespace tavlon {

class DiffSettings;
class HunkStagingSource;

// A label that shows the first of its texts that fits its width, or nothing when none fits.
// Its tooltip and accessible name stay what the owner set.
class FittingLabel : public QLabel {
    Q_OBJECT
public:
    explicit FittingLabel(QWidget* parent = nullptr);
    void setCandidates(QStringList candidates);
    const QStringList& candidates() const { return candidates_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose();
    QStringList candidates_;
};

// The small icon menu that overrides a comparison's syntax language: an "Automatic" entry
// naming the detected language, then every language by display name. Picking the entry that is
// already checked changes nothing.
class SyntaxLanguageMenu : public QToolButton {
    Q_OBJECT
public:
    using Choose = std::function<void(std::optional<SyntaxLanguage>)>;
    SyntaxLanguageMenu(
        FileDiffViewModel& model, ComparisonBar::LanguageCatalogue catalogue, Choose choose, QWidget* parent = nullptr);

    // Fills the menu afresh from the catalogue and the model (done before each opening).
    void rebuild();
    // Re-reads the tooltip.
    void refresh();
    // The user picked the entry with this value (empty text for automatic).
    void choose(const QString& value);
    QMenu* languageMenu() const { return menu_; }

private:
    FileDiffViewModel& model_;
    ComparisonBar::LanguageCatalogue catalogue_;
    Choose choose_;
    QMenu* menu_ = nullptr;
};

// The row under the panes of a loaded two-file comparison: whitespace, syntax language, line
// numbers, soft wrap and folding on the left; the notices; the pasted-side and compare-again
// buttons; the stage controls, the position among the changes and the steppers on the right;
// and the apply buttons over its centre, in room that the two halves keep free. It reads the model and the settings and
// keeps no state of its own; what the model does not offer comes in through the hooks. Main thread.
class ComparisonBottomBar : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // A host's own stepping (the git review steps through files) and progress line.
        std::optional<DiffNavigationActions> navigationOverride;
        std::optional<QString> progressText;
        // Hunk staging of a git review; none elsewhere.
        QPointer<HunkStagingSource> staging;
        // Applying the current change into an editable pane. Absent: no pane is editable.
        std::function<bool(DiffPane)> isEditable;
        std::function<bool(DiffPane)> canApplyChange;
        std::function<void(DiffPane)> applyChange;
        // Comparing the panes' edited text again.
        MenuAction compareAgain;
        // Setting the language override (absent: automatic) and the languages offered.
        SyntaxLanguageMenu::Choose setLanguageOverride;
        ComparisonBar::LanguageCatalogue languages;
        // Choosing a file in place of a pasted side (the side as shown).
        std::function<void(DiffPane)> replaceSide;
        // Whether a path is a pasted-text file; the scratch folder's test when absent.
        std::function<bool(const QString&)> isScratchFile;
        // Stepping the model's changes; the model's own steps when absent.
        std::function<bool(bool wrap)> selectNextChange;
        std::function<bool(bool wrap)> selectPreviousChange;
    };

    ComparisonBottomBar(FileDiffViewModel& model, DiffSettings& settings, Hooks hooks, QWidget* parent = nullptr);

    // The host's progress line changed ("File 2 of 7").
    void setProgressText(const std::optional<QString>& text);

    // Reads the model, the settings and the staging again now (otherwise at the next turn of
    // the event loop after a change).
    void refresh();

    // The current change's zero-based lines in the right-hand file, or none.
    std::optional<std::pair<std::int64_t, std::int64_t>> currentChangeAfterLines() const;
    std::int64_t changeCount() const;

    // The parts, by their accessibility identifiers where they have one.
    WhitespaceControls* whitespaceControls() const { return whitespace_; }
    SyntaxLanguageMenu* languageMenu() const { return language_; }
    FooterToggle* lineNumbersToggle() const { return lineNumbers_; }
    FooterToggle* softWrapToggle() const { return softWrap_; }
    FooterToggle* collapseToggle() const { return collapse_; }
    QToolButton* highlightingOffNotice() const { return highlightingOff_; }
    QToolButton* wrapOffNotice() const { return wrapOff_; }
    QToolButton* hiddenLinesButton() const { return hiddenLines_; }
    FittingLabel* hiddenLinesLabel() const { return hiddenLinesLabel_; }
    QToolButton* reloadNotice() const { return reloadNotice_; }
    QToolButton* replaceSideButton(DiffPane side) const { return side == DiffPane::left ? openLeft_ : openRight_; }
    QToolButton* compareAgainButton() const { return compareAgain_; }
    QWidget* stagingControls() const { return staging_; }
    FooterToggle* stageToggle() const { return stage_; }
    FooterToggle* unstageToggle() const { return unstage_; }
    FittingLabel* positionText() const { return position_; }
    FooterStepper* previousStepper() const { return previous_; }
    FooterStepper* nextStepper() const { return next_; }
    QWidget* applyCluster() const { return applyCluster_; }
    QToolButton* applyButton(DiffPane toward) const { return toward == DiffPane::left ? applyLeft_ : applyRight_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    void refreshNotices();
    void refreshNavigation();
    void refreshApply();
    void placeApplyCluster();
    bool isScratch(const QString& path) const;

    FileDiffViewModel& model_;
    DiffSettings& settings_;
    Hooks hooks_;
    bool refreshScheduled_ = false;

    WhitespaceControls* whitespace_ = nullptr;
    SyntaxLanguageMenu* language_ = nullptr;
    FooterToggle* lineNumbers_ = nullptr;
    FooterToggle* softWrap_ = nullptr;
    FooterToggle* collapse_ = nullptr;
    QToolButton* highlightingOff_ = nullptr;
    QToolButton* wrapOff_ = nullptr;
    QToolButton* hiddenLines_ = nullptr;
    FittingLabel* hiddenLinesLabel_ = nullptr;
    QToolButton* reloadNotice_ = nullptr;
    QToolButton* openLeft_ = nullptr;
    QToolButton* openRight_ = nullptr;
    QToolButton* compareAgain_ = nullptr;
    QWidget* staging_ = nullptr;
    FooterToggle* stage_ = nullptr;
    FooterToggle* unstage_ = nullptr;
    FittingLabel* position_ = nullptr;
    FooterStepper* previous_ = nullptr;
    FooterStepper* next_ = nullptr;
    QWidget* applyCluster_ = nullptr;
    // The room the row keeps free for the apply buttons.
    QWidget* applySlot_ = nullptr;
    QToolButton* applyLeft_ = nullptr;
    QToolButton* applyRight_ = nullptr;
    std::optional<GitHunk> stageableHunk_;
    std::optional<GitHunk> unstageableHunk_;
};

} // namespace tavlon
