#pragma once

#include "Comparison/DiffViewMode.h"
#include "Merge/MergeSideInlineHighlighter.h"
#include "MergeDocument.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;

namespace tavlon {

class DiffPaneView;
class DiffSettings;
class MergeViewModel;

// The merge editor: the local pane, the editable result pane and the remote pane side by side
// (the result alone in the unified arrangement). Region bands of every decision are painted behind
// the result's text in their role colours, the current decision stands out in all three panes, the
// side panes follow the result's scrolling through anchors at every segment, and the result pane's
// menu and clicks pick and resolve decisions. Everything it changes goes through the model.
class MergeSplitView : public QWidget {
    Q_OBJECT
public:
    MergeSplitView(MergeViewModel& model, DiffSettings& settings, QWidget* parent = nullptr);
    ~MergeSplitView() override;

    DiffPaneView* localPane() const { return local_; }
    DiffPaneView* resultPane() const { return result_; }
    DiffPaneView* remotePane() const { return remote_; }

    // Shows the model's loaded merge (a new generation, or another arrangement).
    void reload();
    // Scrolls the current decision a third of the way down every pane and marks it.
    void revealCurrentDecision();
    // The lines selected in one side pane inside the current decision, fillers left out.
    std::vector<ComposedLine> selectedSideLines(bool remote) const;
    // The context menu of a result row: the decision's resolutions, or nothing outside one.
    QMenu* decisionMenu(std::int64_t row);
    // Empties the panes (the model is closing).
    void releaseDocuments();

private:
    struct Anchor {
        double result = 0;
        double local = 0;
        double remote = 0;
    };
    void paintBands(QPainter& painter, const QRectF& rect, std::int64_t firstRow, std::int64_t lastRow);
    void markCurrentDecision();
    void rebuildAnchors();
    void resultScrolled();
    void sideScrolled(bool remote);
    static double mapRow(const std::vector<Anchor>& anchors, double Anchor::* from, double Anchor::* to, double row);
    std::optional<std::int64_t> decisionAtRow(std::int64_t row) const;

    MergeViewModel& model_;
    DiffSettings& settings_;
    DiffPaneView* local_ = nullptr;
    DiffPaneView* result_ = nullptr;
    DiffPaneView* remote_ = nullptr;
    QLabel* localTitle_ = nullptr;
    QLabel* resultTitle_ = nullptr;
    QLabel* remoteTitle_ = nullptr;
    QWidget* localColumn_ = nullptr;
    QWidget* remoteColumn_ = nullptr;
    std::unique_ptr<MergeSideInlineHighlighter> highlighter_;
    std::vector<Anchor> anchors_;
    std::int64_t shownGeneration_ = -1;
    std::optional<DiffViewMode> shownMode_;
    bool syncing_ = false;
};

} // namespace tavlon
