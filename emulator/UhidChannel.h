#pragma once

#include <linux/uhid.h>

#include <string>

// Where the emulator's requests to the kernel go: /dev/uhid, or a recorder in the tests.
class IUhidChannel {
public:
    virtual ~IUhidChannel() = default;
    // False with `error` set when the kernel refused the event.
    virtual bool Send(const uhid_event& event, std::string& error) = 0;
};
