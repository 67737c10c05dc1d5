#pragma once

#include <QtWidgets/QScrollArea>

class QFormLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace tavlon {

// A settings pane laid out as a grouped form: sections one under another, each an optional
// header over a framed group of rows and an optional footer in small secondary text. The pane is
// at least SettingsMetrics in size, grows with its window, and scrolls when its sections need
// more room.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    struct Section {
        QGroupBox* box = nullptr;
        QFormLayout* rows = nullptr;
        // Null until setFooter.
        QLabel* footer = nullptr;
        QWidget* container = nullptr;
    };

    explicit SettingsForm(QWidget* parent = nullptr);

    // Appends a section under `header` (empty: none).
    Section addSection(const QString& header);
    // Sets the section's footer, plain text unless `rich`.
    static QLabel* setFooter(Section& section, const QString& text, bool rich = false);
    // A caption-sized text in the secondary colour that wraps; plain unless `rich`.
    static QLabel* captionLabel(const QString& text, bool rich = false);
    // A row that spans the section's width.
    static void addWideRow(const Section& section, QWidget* widget);

private:
    QVBoxLayout* sections_;
};

} // namespace tavlon
