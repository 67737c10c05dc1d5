#pragma once

#include <QtWidgets/QWidget>

class QAction;
class QLabel;
class QToolButton;

namespace tavlon {

class DiffSettings;
class FittingLabel;
class FooterToggle;
class MergeViewModel;
class WhitespaceControls;

// The merge window's bottom bar, rebuilt from the model's counts whenever it changes: the view
// options (whitespace rule and shown whitespace, line numbers, soft wrap, folding of unchanged
// lines), the hidden-lines button, the save-state and wrap-off labels, the next-unresolved button, the change counter (or "Files are
// identical"), the navigation steppers, and the resolution cluster lined up with the result pane
// (take all from left, take left, both, right, take all from right, more resolutions).
class MergeBottomBar : public QWidget {
    Q_OBJECT
public:
    MergeBottomBar(MergeViewModel& model, DiffSettings& settings, QWidget* parent = nullptr);

    void refresh();
    // Steps to the next unresolved conflict; enabled while one is left. The bar's button and the
    // window's toolbar both act through it.
    QAction* nextUnresolvedAction() const { return nextUnresolvedAction_; }
    // Where the resolution cluster stands in a bar `width` wide: over the result pane, or centred
    // in the unified arrangement.
    static QRect clusterGeometry(int width, int height, int clusterWidth, bool unified);
    // The width of the editor above the bar, where the file-history rail takes part of the
    // window's width; the cluster lines up with the editor's panes. Negative: the bar's width.
    void setEditorWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* symbolButton(const QString& symbol, const QString& title, const QString& help, const QString& name);
    void placeCluster();
    void fillMoreMenu();

    MergeViewModel& model_;
    DiffSettings& settings_;
    WhitespaceControls* whitespace_;
    FooterToggle* lineNumbers_;
    FooterToggle* softWrap_;
    FooterToggle* collapse_;
    QToolButton* hiddenLines_;
    FittingLabel* hiddenLinesLabel_;
    QWidget* leading_;
    QWidget* trailing_;
    QWidget* saveStateItem_;
    QLabel* saveStateSymbol_;
    FittingLabel* saveState_;
    QWidget* wrapOffItem_;
    QLabel* wrapOffSymbol_;
    FittingLabel* wrapOff_;
    QToolButton* nextUnresolved_;
    QAction* nextUnresolvedAction_;
    int editorWidth_ = -1;
    FittingLabel* counter_;
    QToolButton* previous_;
    QToolButton* next_;
    QWidget* cluster_;
    QToolButton* takeAllLeft_;
    QToolButton* takeLeft_;
    QToolButton* takeBoth_;
    QToolButton* takeRight_;
    QToolButton* takeAllRight_;
    QToolButton* more_;
};

} // namespace tavlon
