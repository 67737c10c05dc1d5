#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <cstdint>
#include <optional>

namespace tavlon {

class DiffTextView;
class MergeViewModel;

// The popover under the toolbar's base button: "Base (common ancestor)" over the current
// decision's lines as the base had them, in a read-only text view that selects and copies (a
// decision's base can be long). It follows the current decision while open. Escape or a click
// outside closes it; a click on its own button closes it without opening it again.
class MergeBasePeek : public QFrame {
    Q_OBJECT
public:
    MergeBasePeek(MergeViewModel& model, QWidget* parent = nullptr);

    // The base lines of the current decision joined with line feeds, or "(no base lines — added
    // here)" when there is no decision, no loaded merge, or the decision adds lines the base lacks.
    static QString text(const MergeViewModel& model);

    // Opens under `anchor`, lined up with its left edge and kept on its screen.
    void open(QWidget* anchor);
    DiffTextView* textView() const { return textView_; }

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    MergeViewModel& model_;
    DiffTextView* textView_;
    QPointer<QWidget> anchor_;
    // What the view shows: the decision and the model generation it was read at.
    std::optional<std::int64_t> shownDecision_;
    std::int64_t shownGeneration_ = -1;
};

} // namespace tavlon
