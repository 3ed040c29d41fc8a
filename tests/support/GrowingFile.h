#pragma once

// A file that grows while it lives, as a recording still being written does: a few bytes a
// millisecond, slower than any reader, so that a read of it ends but never sees it settled.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

class TGrowingFile {
public:
    explicit TGrowingFile(const std::string& path)
        : FWriter([this, path] {
              std::FILE* file = std::fopen(path.c_str(), "ab");
              if (file == nullptr)
                  return;
              const char more[64] = {};
              while (FRunning.load()) {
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
