/*
 * Installs one sink for the device layer's log lines that turns each line into a Qt message. The
 * topic picks the category and the level picks debug or warning output. Each line is converted
 * from UTF-8 once and printed without quotes.
 */
#include "hid/qt/QtHidLog.h"

#include "hid/HidLog.h"

#include <QString>

Q_LOGGING_CATEGORY(lcHidraw, "orvane.hid.hidraw", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHidWindows, "orvane.hid.windows", QtInfoMsg)

namespace {

void Log(const QLoggingCategory& category, THidLogLevel level, const QString& text) {
    // Only Debug goes to debug output; every other level is shown as a warning.
    if (level == THidLogLevel::Debug) {
        qCDebug(category).noquote() << text;
    } else {
        qCWarning(category).noquote() << text;
    }
}

} // namespace

void RouteHidLogToQt() {
    SetHidLogSink([](THidLogTopic topic, THidLogLevel level, const std::string& text) {
        const QString message = QString::fromStdString(text);
        switch (topic) {
        case THidLogTopic::Hidraw:
            Log(lcHidraw(), level, message);
            break;
        case THidLogTopic::Windows:
            Log(lcHidWindows(), level, message);
            break;
        case THidLogTopic::Virtual:
            // Virtual lines use no category; only Warning is a warning here, and any other level
            // goes to debug.
            if (level == THidLogLevel::Warning) {
                qWarning("%s", qPrintable(message));
            } else {
                qDebug("%s", qPrintable(message));
            }
            break;
        }
    });
}
