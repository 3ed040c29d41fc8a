#pragma once

#include <QLoggingCategory>

// The device layer's lines as Qt log messages: the hidraw backend's under "orvane.hid.hidraw"
// (debug lines off unless QT_LOGGING_RULES="orvane.hid.hidraw.debug=true"), the Windows
// backend's under "orvane.hid.windows", the virtual devices' as plain warnings.
Q_DECLARE_LOGGING_CATEGORY(lcHidraw)
Q_DECLARE_LOGGING_CATEGORY(lcHidWindows)

// Installs the route; calling it again changes nothing.
void RouteHidLogToQt();
