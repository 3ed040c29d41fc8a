#pragma once

// A file that grows while it lives, as a recording still being written does: a few bytes a
// millisecond, so that a read of it never sees it settled. `most` bounds the growth for a reader
// that may be slower than that (the search encoder under a sanitizer), so that its read ends.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

class TGrowingFile {
public:
    explicit TGrowingFile(const std::string& path, std::size_t most = SIZE_MAX)
        : FWriter([this, path, most] {
              std::FILE* file = std::fopen(path.c_str(), "ab");
              if (file == nullptr)
                  return;
              const char more[64] = {};
              for (std::size_t grown = 0; FRunning.load() && grown + sizeof more <= most;
                   grown += sizeof more) {
                  std::fwrite(more, 1, sizeof more, file);
                  std::fflush(file);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              std::fclose(file);
          }) {}
    ~TGrowingFile() {
        FRunning.store(false);
        FWriter.join();
    }
    TGrowingFile(const TGrowingFile&) = delete;
    TGrowingFile& operator=(const TGrowingFile&) = delete;

private:
    std::atomic<bool> FRunning{true}; // before the writer, which reads it
    std::thread FWriter;
};
