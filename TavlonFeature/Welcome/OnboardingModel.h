#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QSettings;

namespace tavlon {

// Whether the first-use welcome sheet shows, and whether the user has been through it. The sheet
// comes up by itself until the user leaves it through one of its buttons; after that only when
// asked for (Help › Welcome to Tavlon). Main thread.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    static inline const QString hasSeenWelcomeKey = QStringLiteral("dev.hollowmere.tavlon.hasSeenWelcome");
    // Set (to anything, even nothing) by interface tests that must not meet the sheet.
    static constexpr const char* skipVariable = "UITEST_SKIP_ONBOARDING";

    // Reads and writes `defaults`, which must outlive the model.
    explicit OnboardingModel(QSettings& defaults, QObject* parent = nullptr);

    // The application's one model, over the standard preferences; made on first use.
    static OnboardingModel& shared();

    bool hasSeenWelcome() const;
    bool isPresented() const { return presented_; }
    // Notifies only when the value changes.
    void setPresented(bool presented);

    // Presents the sheet unless the test variable is set, the user has seen it, or this start
    // holds it back.
    void presentIfNeeded();
    // This start was given something to open (files on the command line, from the launcher or a
    // file manager): the sheet does not come up by itself over what the user asked for. It comes
    // at the next start without files, and Help › Welcome to Tavlon shows it at any time.
    void holdBackForThisStart() { heldBack_ = true; }
    // Presents the sheet whatever was seen before.
    void present();
    // The user left the sheet through one of its buttons: remembered first, then the sheet goes.
    void finish();

signals:
    void presentedChanged(bool presented);

private:
    QSettings& defaults_;
    bool presented_ = false;
    bool heldBack_ = false;
};

} // namespace tavlon
