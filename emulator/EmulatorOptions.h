#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the command line asks of the emulator.
struct TEmulatorOptions {
    std::string Folder;         // where the received streams go
    bool Decoded = false;       // also save each stream decoded as a WAV file
    uint32_t LeaveAfter = 0;    // leave after this many output reports; 0: never
    bool ComeBack = false;      // come back after leaving
    uint32_t ReturnAfterMs = 0; // how long it stays away
    std::string Name = "Voice device emulator";
    std::string Serial; // empty: none
    std::string UhidPath = "/dev/uhid";
    bool Help = false;
    bool Version = false;

    // Reads the arguments that follow the program name. False with `error` set on wrong usage.
    static bool Parse(const std::vector<std::string>& args, TEmulatorOptions& options,
                      std::string& error);
    static std::string Usage();
};
