#pragma once

#include <cstdint>
#include <string>

class THidController;
class THidDevice;

enum class TSendResult { Completed, Interrupted, Failed };

// Sends an ADPCM file, at most one transfer's worth, to one device as the report stream, with
// progress on standard error. Events are handled between reports, so that the device's removal
// is noticed; Ctrl-C, a removal or a failing write end the transfer as terminated. Says why it
// ended on standard error.
TSendResult SendStream(THidController& controller, THidDevice* device,
                       const std::string& adpcmPath);
