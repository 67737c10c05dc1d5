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
// set sections in a second column beside the first. The pane is at least SettingsMetrics in size,
// grows with its window, and scrolls when its sections need more room.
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
    // The size that shows every section without scrolling: as wide as the columns ask, as tall
    // as the sections are at that width (never under SettingsMetrics).
    QSize wholeSize() const;
    // The Settings window opens large enough for this pane whole (as far as the screen allows).
    bool opensWhole() const { return opensWhole_; }
    void setOpensWhole(bool opensWhole) { opensWhole_ = opensWhole; }
    // Sets the section's footer, plain text unless `rich`.
    static QLabel* setFooter(Section& section, const QString& text, bool rich = false);
    // A caption-sized text in the secondary colour that wraps; plain unless `rich`.
    static QLabel* captionLabel(const QString& text, bool rich = false);
    // A row that spans the section's width.
    static void addWideRow(const Section& section, QWidget* widget);

private:
    QVBoxLayout* addColumn();
    QVBoxLayout* column(Column column);

    QHBoxLayout* columns_ = nullptr;
    QVBoxLayout* leadingSections_ = nullptr;
    QVBoxLayout* trailingSections_ = nullptr;
    bool opensWhole_ = false;
};

} // namespace tavlon
