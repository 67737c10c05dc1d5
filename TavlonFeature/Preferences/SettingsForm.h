#pragma once

#include <QtWidgets/QScrollArea>

class QFormLayout;
class QHBoxLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace tavlon {

// A settings pane laid out as a grouped form: sections one under another, each an optional
// header over a framed group of rows and an optional footer in small secondary text; a pane may
// set sections in a second column beside the first, which moves under the first while the pane
// is too narrow for both (a small screen, a large font). The pane asks for SettingsMetrics, grows
// with its window, and scrolls when its sections need more room than the window has.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    enum class Column { leading, trailing };

    struct Section {
        QGroupBox* box = nullptr;
        QFormLayout* rows = nullptr;
        // Null until setFooter.
        QLabel* footer = nullptr;
        QWidget* container = nullptr;
    };

    explicit SettingsForm(QWidget* parent = nullptr);

    // Appends a section under `header` (empty: none) to the foot of the column.
    Section addSection(const QString& header, Column column = Column::leading);
    // The size that shows every section without scrolling: as wide as the columns side by side
    // ask, as tall as the sections are at that width (never under SettingsMetrics).
    QSize wholeSize() const;
    // Whether the second column stands beside the first (else under it, or there is none).
    bool columnsSideBySide() const;
    QSize sizeHint() const override;
    // The Settings window opens large enough for this pane whole (as far as the screen allows).
    bool opensWhole() const { return opensWhole_; }
    void setOpensWhole(bool opensWhole) { opensWhole_ = opensWhole; }
    // Sets the section's footer, plain text unless `rich`.
    static QLabel* setFooter(Section& section, const QString& text, bool rich = false);
    // A caption-sized text in the secondary colour that wraps; plain unless `rich`.
    static QLabel* captionLabel(const QString& text, bool rich = false);
    // A row that spans the section's width.
    static void addWideRow(const Section& section, QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* addColumn();
    // Side by side while the view holds both columns at their least width, else one under the other.
    void arrangeColumns();
    QVBoxLayout* column(Column column);

    QHBoxLayout* columns_ = nullptr;
    QVBoxLayout* leadingSections_ = nullptr;
    QVBoxLayout* trailingSections_ = nullptr;
    QWidget* leadingColumn_ = nullptr;
    QWidget* trailingColumn_ = nullptr;
    bool opensWhole_ = false;
};

} // namespace tavlon
