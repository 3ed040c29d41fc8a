#pragma once

// A tmpfs of a few kilobytes mounted on a folder, for writes that run out of space. Only root
// may mount, and only on Linux; elsewhere Mounted() is false and the caller skips.

#include <cstddef>
#include <string>
#ifdef __linux__
#include <sys/mount.h>
#endif

class TSmallDisk {
public:
    TSmallDisk(std::string folder, std::size_t bytes) : FFolder(std::move(folder)) {
#ifdef __linux__
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        FMounted =
            ::mount("tmpfs", FFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
#else
        static_cast<void>(bytes);
#endif
    }
    ~TSmallDisk() {
#ifdef __linux__
        if (FMounted)
            ::umount2(FFolder.c_str(), MNT_DETACH);
#endif
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const {
        return FMounted;
    }

private:
    std::string FFolder;
    bool FMounted = false;
};
