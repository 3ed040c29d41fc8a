#pragma once

#include "emulator/UhidChannel.h"

#include <string>

// The uhid character device: one event per read or write.
class TUhidFile : public IUhidChannel {
public:
    TUhidFile() = default;
    TUhidFile(const TUhidFile&) = delete;
    TUhidFile& operator=(const TUhidFile&) = delete;
    // Closing the node removes a device that is still there.
    ~TUhidFile() override;

    // False with `error` saying what to do about a missing or refused node.
    bool Open(const std::string& path, std::string& error);
    int Descriptor() const { return FFd; }

    bool Send(const uhid_event& event, std::string& error) override;
    // Reads one event. The number of bytes read (the event may be shorter than uhid_event when
    // the path is not the uhid device), 0 when interrupted by a signal, -1 with `error` set.
    int Receive(uhid_event& event, std::string& error);

private:
    int FFd = -1;
};
