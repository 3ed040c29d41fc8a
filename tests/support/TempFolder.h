#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#ifdef _WIN32
#include <random>
#else
#include <cstdlib>
#endif

// Paths as the code under test takes them, UTF-8, and as std::filesystem holds them.
inline std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}
inline std::filesystem::path FromUtf8(const std::string& path) {
    return std::u8string(path.begin(), path.end());
}

// std::fopen for a UTF-8 path, which Windows's fopen would take in the ANSI code page.
inline std::FILE* OpenUtf8(const std::string& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(FromUtf8(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Creates a new folder whose name is `prefix` and a random part, as mkdtemp does; its path, or
// empty when none could be made.
inline std::string MakeUniqueFolder(const std::string& prefix) {
#ifdef _WIN32
    std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = prefix + std::to_string(random() % 1000000000);
        std::error_code error;
        if (std::filesystem::create_directory(FromUtf8(path), error))
            return path;
        if (error)
            break;
    }
    return {};
#else
    std::string pattern = prefix + "XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
#endif
}

// A fresh folder for one test, removed with everything in it afterwards.
class TTempFolder {
public:
    TTempFolder() { FPath = MakeUniqueFolder(::testing::TempDir() + "orvane-test-"); }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FromUtf8(FPath), ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    std::string File(const std::string& name) const { return FPath + "/" + name; }

    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(FromUtf8(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string FPath;
};
