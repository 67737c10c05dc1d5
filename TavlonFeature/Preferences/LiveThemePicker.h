#pragma once

#include <QtWidgets/QComboBox>

#include "Syntax/SyntaxTheme.h"

namespace tavlon {

class DiffSettings;
class SyntaxThemeStore;

// The theme pop-up of one appearance: the default theme, then the store's themes of that
// appearance. While the list is open the highlighted theme shows in every comparison without
// being stored, and the list is never rebuilt under the pointer (each preview raises the
// store's generation); choosing stores the theme; closing without a choice ends the preview.
class LiveThemePicker : public QComboBox {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 230;

    LiveThemePicker(
        SyntaxThemeStore& store, DiffSettings& settings, SyntaxTheme::Appearance appearance, QWidget* parent = nullptr);
    // A picker closed while its list is open ends the preview as closing the list would.
    ~LiveThemePicker() override;

    void showPopup() override;
    void hidePopup() override;

    bool isMenuOpen() const { return isMenuOpen_; }

private:
    void rebuildMenu();
    void syncSelection();
    void previewItem(int index);
    void chooseItem();
    void endOpening(quint64 opening);
    QString storedID() const;

    SyntaxThemeStore& store_;
    DiffSettings& settings_;
    SyntaxTheme::Appearance appearance_;
    bool isMenuOpen_ = false;
    bool committed_ = false;
    quint64 openings_ = 0;
};

} // namespace tavlon
