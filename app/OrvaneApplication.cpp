#include "app/OrvaneApplication.h"

#include <QIcon>
#include <QMessageBox>

#include <exception>

TOrvaneApplication::TOrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The desktop entry's name, so that a dock ties the window to its launcher (the app id on
    // Wayland; the desktop entry names the WM_CLASS that X11 sees), and Orvane's own icon, drawn
    // by Qt's SVG plugin.
    Q_INIT_RESOURCE(orvane);
    setApplicationDisplayName(QStringLiteral("Orvane"));
    setDesktopFileName(QStringLiteral("org.orvane.Orvane"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.orvane.Orvane.svg")));
}

bool TOrvaneApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error.what());
    } catch (...) {
        ShowException("");
    }
    return false;
}

void TOrvaneApplication::ShowException(const char* message) {
    QMessageBox::critical(nullptr, QStringLiteral("Orvane"), QString::fromLocal8Bit(message));
}
