#pragma once

#include <QLoggingCategory>

// Debug lines (hot-plug events, enumeration) are off unless
// QT_LOGGING_RULES="orvane.hid.hidraw.debug=true" asks for them.
Q_DECLARE_LOGGING_CATEGORY(lcHidraw)
