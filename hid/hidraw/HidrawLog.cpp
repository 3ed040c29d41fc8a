/*
 * Defines the hidraw logging category, with info messages and above shown by default.
 */
#include "hid/hidraw/HidrawLog.h"

Q_LOGGING_CATEGORY(lcHidraw, "orvane.hid.hidraw", QtInfoMsg)
