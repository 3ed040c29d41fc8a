#pragma once

#include "hid/HidBackend.h"

#include <cstddef>
#include <cstdint>

// An open hidraw node. Reads and writes go straight to the one descriptor, which the kernel lets
// two threads use at once. Destroy it only when no Read or Write is in progress.
class THidrawConnection : public IHidConnection {
public:
    // Takes ownership of fd. reportIds: whether the device numbers its reports; without IDs the
    // node gives input reports alone, and Read puts the ID 0 in front.
    THidrawConnection(int fd, bool reportIds);
    THidrawConnection(const THidrawConnection&) = delete;
    THidrawConnection& operator=(const THidrawConnection&) = delete;
    ~THidrawConnection() override;

    // True only when the whole report was taken. A device that has gone fails at once.
    bool Write(const uint8_t* report, size_t size) override;
    int Read(uint8_t* buffer, size_t size, int timeoutMs) override;

private:
    int FFd;
    bool FReportIds;
};
