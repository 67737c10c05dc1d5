#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QPushButton;
class QStackedWidget;

namespace tavlon {

class OnboardingModel;
class SettingsNavigator;

// The first-use sheet over a comparison window: what Tavlon does, then how to set up its
// integrations. "Skip", "Get Started" and "Open Integration Settings" finish the onboarding (it
// does not come back by itself); Escape or closing the sheet only hides it for now. Every main
// window shows one while the model is presented, and they all go when it stops. It opens centred
// on its window at its base size or larger where its texts need it (a larger font), never beyond
// the screen's free area, and scrolls its page where the screen is smaller. Main thread.
class WelcomeSheet : public QDialog {
    Q_OBJECT
public:
    // The least size the sheet opens at.
    static constexpr int sheetWidth = 540;
    static constexpr int sheetHeight = 460;
    static constexpr int pageCount = 2;

    WelcomeSheet(OnboardingModel& model, SettingsNavigator& navigator, QWidget* window);

    // Shows a sheet over `window` whenever the model is presented, from now on for as long as
    // the window lives; at once when it is presented already. Once per window.
    static void follow(QWidget* window, OnboardingModel& model, SettingsNavigator& navigator);
    // The sheet shown over `window` now, if any.
    static WelcomeSheet* shownOver(const QWidget* window);

    int page() const { return page_; }
    void setPage(int page);

    void reject() override;

    // The size that shows either page whole: the base size, or wider and taller where the
    // pages' texts need it.
    QSize wantedSize() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeWelcomePage();
    QWidget* makeIntegrationsPage();
    void finishAndClose();
    void openIntegrationSettings();

    OnboardingModel& model_;
    SettingsNavigator& navigator_;
    int page_ = 0;
    QStackedWidget* pages_;
    QScrollArea* pageScroller_;
    QFrame* divider_;
    QHBoxLayout* bar_;
    QPushButton* left_;
    QPushButton* right_;
    QWidget* dots_;
};

} // namespace tavlon
