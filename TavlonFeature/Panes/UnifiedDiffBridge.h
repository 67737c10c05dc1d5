#pragma once

#include "Comparison/ComparisonEditorFactory.h"
#include "Search/SearchBox.h"
#include "Settings/SettingChoices.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavlon {

class DiffSettings;
class FileDiffViewModel;
class UnifiedPaneView;

// What the comparison view hands the unified pane on every update: the model's counters and
// nonces, the current block and the display settings.
struct UnifiedDiffInputs {
    double fontSize = 12;
    std::optional<QString> fontFamily;
    std::int64_t generation = 0;
    std::int64_t scrollNonce = 0;
    std::optional<std::int64_t> currentBlock;
    bool showLineNumbers = true;
    bool syntaxEnabled = true;
    std::int64_t themeGeneration = 0;
    bool softWrap = false;
    InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
    bool dimUnchangedLines = false;
    int tabWidth = 4;
    bool showsBlame = false;
    bool isLoadingBlame = false;
    std::int64_t blameGeneration = 0;
    std::int64_t searchGeneration = 0;
    std::int64_t lineRevealNonce = 0;

    // The inputs as the model and the settings give them now; theme and search counters are the
    // caller's (they come from the theme and the active search).
    static UnifiedDiffInputs current(const FileDiffViewModel& model, const DiffSettings& settings,
        std::int64_t themeGeneration = 0, std::int64_t searchGeneration = 0);

    friend bool operator==(const UnifiedDiffInputs&, const UnifiedDiffInputs&) = default;
};

// The values last pushed into the pane. The counters that must be pushed at once start at −1 and
// the font family starts unseen, so the first update loads the document and pushes blame and
// search, and records the font.
struct UnifiedDiffRecord {
    std::int64_t generation = -1;
    std::int64_t searchGeneration = -1;
    std::int64_t lineRevealNonce = 0;
    std::int64_t scrollNonce = 0;
    double fontSize = -1;
    std::optional<std::optional<QString>> fontFamily;
    std::optional<std::int64_t> currentBlock;
    bool showLineNumbers = true;
    bool syntaxEnabled = true;
    std::int64_t themeGeneration = 0;
    bool softWrap = false;
    InvisiblesMode invisiblesMode = InvisiblesMode::automatic;
    int tabWidth = 4;
    bool showsBlame = false;
    bool isLoadingBlame = false;
    std::int64_t blameGeneration = -1;

    friend bool operator==(const UnifiedDiffRecord&, const UnifiedDiffRecord&) = default;
};

// The search hits of the unified column: the boxes, the current hit's index and its row.
struct UnifiedSearchState {
    std::vector<SearchBox> boxes;
    std::optional<std::int64_t> currentHit;
    std::optional<std::int64_t> currentRow;
};

// Keeps one comparison's unified pane and the record of what was pushed into it, for the life of
// the model (it is a child of the model), so that leaving the unified layout and coming back, or
// rebuilding the view around it, reuses the laid-out pane. `update` pushes only what changed since
// the last push, in a fixed order: dimming, blame, line numbers, tab width, invisibles, font,
// content (with a block reveal that waits for the new text's layout), the current block or a
// block reveal, a line reveal, search.
class UnifiedDiffBridge : public QObject {
    Q_OBJECT
public:
    // The bridge of a model, made on first use.
    static UnifiedDiffBridge& of(FileDiffViewModel& model);
    // The bridge of a model if one was made.
    static UnifiedDiffBridge* existing(const FileDiffViewModel& model);

    explicit UnifiedDiffBridge(FileDiffViewModel& model);
    ~UnifiedDiffBridge() override;

    // The cached pane, made and wired to the model first when there is none (with the inputs'
    // font, line numbers, invisibles and tab width).
    UnifiedPaneView* pane(const UnifiedDiffInputs& inputs);
    UnifiedPaneView* cachedPane() const;
    // Pushes what changed since the last push; makes the pane first when needed.
    void update(const UnifiedDiffInputs& inputs);
    const UnifiedDiffRecord& record() const { return record_; }

    // Reads the search hits of the unified column when the search counter moved; none: no hits.
    std::function<UnifiedSearchState()> searchSource;

private:
    void wire(UnifiedPaneView& pane);
    void reloadForMetrics(UnifiedPaneView& pane);
    void applyLineNumbers(UnifiedPaneView& pane, bool shown);

    QPointer<FileDiffViewModel> model_;
    QPointer<UnifiedPaneView> pane_;
    UnifiedDiffRecord record_;
};

// The unified editor of a comparison view: hosts the model's cached pane while it exists and keeps
// it up to date from the model and the settings (coalescing bursts of changes into one update on
// the next turn of the event loop). Destroying the editor hands the pane back to the model's
// bridge instead of destroying it.
class UnifiedComparisonEditor : public QWidget {
    Q_OBJECT
public:
    UnifiedComparisonEditor(FileDiffViewModel& model, DiffSettings& settings, QWidget* parent = nullptr);
    ~UnifiedComparisonEditor() override;

    UnifiedPaneView* pane() const;
    // The theme's change counter; a new value reloads the document in the new colours.
    void setThemeGeneration(std::int64_t generation);
    // Pushes the current inputs now.
    void refresh();
    bool isRefreshScheduled() const { return refreshScheduled_; }

private:
    void scheduleRefresh();

    QPointer<FileDiffViewModel> model_;
    DiffSettings& settings_;
    QPointer<UnifiedPaneView> pane_;
    std::int64_t themeGeneration_ = 0;
    bool refreshScheduled_ = false;
};

// Makes the unified editor for the unified layout and hands the other layouts to another factory
// (the plain editors by default).
class UnifiedEditorFactory final : public ComparisonEditorFactory {
public:
    explicit UnifiedEditorFactory(ComparisonEditorFactory& others = ComparisonEditorFactory::plain());
    QWidget* makeEditor(FileDiffViewModel& model, DiffSettings& settings, DiffViewMode mode, QWidget* parent) override;
    // The unified editor over the plain ones.
    static UnifiedEditorFactory& shared();

private:
    ComparisonEditorFactory& others_;
};

} // namespace tavlon
