#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include "Jobs/JobIntake.h"
#include "Launch/SingleInstance.h"
#include "Support/Log.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answer --version before any window system is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tavlon %s\n", TAVLON_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavlon"));
    QApplication::setOrganizationDomain(QStringLiteral("dev.hollowmere.tavlon"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLON_VERSION));

    // Files and links given on the command line (by the launcher, a file manager or the desktop entry).
    const QList<QUrl> opened = tavlon::SingleInstance::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());

    // One Tavlon per user: a later start hands what it was given to the running one and ends.
    std::unique_ptr<tavlon::SingleInstance> instance;
    if (const auto socketPath = tavlon::SingleInstance::defaultSocketPath()) {
        instance = std::make_unique<tavlon::SingleInstance>(*socketPath);
        const auto role = instance->claim(opened);
        if (role && *role == tavlon::SingleInstance::Role::secondary)
            return 0;
        if (!role)
            qCWarning(TAVLON_LOG("AppDelegate")).noquote()
                << "Running without single-instance hand-off:" << role.error();
    } else {
        qCWarning(TAVLON_LOG("AppDelegate")).noquote()
            << "Running without single-instance hand-off:" << socketPath.error();
    }

    // Opened files are matched against the launcher's job tickets. The intake buffers them until the
    // application shell has installed its handlers and activates it.
    tavlon::JobIntake intake;
    if (instance)
        QObject::connect(instance.get(), &tavlon::SingleInstance::urlsReceived, &intake,
            [&intake](const QList<QUrl>& urls) { intake.parkURLs(urls); });
    if (!opened.isEmpty())
        intake.parkURLs(opened);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavlon"));
    window.setObjectName(QStringLiteral("tavlon.window.main"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
