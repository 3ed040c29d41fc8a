#pragma once

#include <QApplication>

// The application object: an exception that escapes an event handler is shown in a message
// box and the event loop goes on, instead of ending the program.
class TOrvaneApplication : public QApplication {
    Q_OBJECT
public:
    TOrvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
    // Shows an exception's message as the program's one kind of message box.
    static void ShowException(const char* message);
};
