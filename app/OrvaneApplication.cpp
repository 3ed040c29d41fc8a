#include "app/OrvaneApplication.h"

#include <QMessageBox>

#include <exception>

TOrvaneApplication::TOrvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
