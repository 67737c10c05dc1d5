#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

namespace tavlon {

class UpdateCheckBridge;

// The "About Tavlon" window: icon, name, version and build, "Check for Updates…" and the
// copyright line. It follows the update bridge live: the button is enabled only while a check
// can run. Its size follows its content and cannot be changed by the user. Main thread only.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // The application property holding the build number; the version is the application's
    // version (QCoreApplication::applicationVersion).
    static constexpr const char* buildProperty = "tavlonBuild";

    explicit AboutDialog(UpdateCheckBridge& bridge, QWidget* parent = nullptr);
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // "Version <short> (<build>)": a missing, empty or non-text short version reads "1.0", a
    // missing, empty or non-text build "1".
    static QString versionText(const QVariant& shortVersion, const QVariant& build);
    // The same for the running application.
    static QString versionText();
    static QString copyrightText();

    QLabel* versionLabel() const { return version_; }
    QPushButton* checkForUpdatesButton() const { return checkButton_; }

    // The one About window of the application, made on first use, centred on the screen and
    // brought to the front.
    static void showShared();

private:
    void updateButton();

    UpdateCheckBridge& bridge_;
    QLabel* version_;
    QPushButton* checkButton_;
};

} // namespace tavlon
