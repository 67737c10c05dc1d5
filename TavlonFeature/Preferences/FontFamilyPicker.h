#pragma once

#include <QtCore/QString>
#include <QtWidgets/QComboBox>

#include <optional>

namespace tavlon {

class DiffSettings;

// The pane font's pop-up: the system's fixed-pitch font, then every installed fixed-pitch
// family, each shown in its own face. While the list is open the highlighted family shows in
// every comparison without being stored; choosing stores it; closing without a choice puts the
// earlier family back (and stores it again).
class FontFamilyPicker : public QComboBox {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 230;

    explicit FontFamilyPicker(DiffSettings& settings, QWidget* parent = nullptr);
    // A picker closed while its list is open (the window closes, the application quits) ends
    // the preview as closing the list would.
    ~FontFamilyPicker() override;

    void showPopup() override;
    void hidePopup() override;

    // The family of an item; none for the system item.
    std::optional<QString> familyAt(int index) const;

private:
    void syncSelection();
    void previewItem(int index);
    void chooseItem();
    void endOpening(quint64 opening);

    DiffSettings& settings_;
    std::optional<QString> originalFamily_;
    bool previewing_ = false;
    bool committed_ = false;
    quint64 openings_ = 0;
};

} // namespace tavlon
