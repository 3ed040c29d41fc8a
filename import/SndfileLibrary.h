#pragma once

#include <sndfile.h>

#include <string>

// libsndfile, loaded the first time a sound file is opened. Linked, it would bring every codec
// it reads (FLAC, Vorbis, Opus, MP3) into each start of the command line, though most commands
// never read anything but WAV.
struct TSndfileLibrary {
    decltype(&sf_open_fd) OpenFd = nullptr;
    decltype(&sf_close) Close = nullptr;
    decltype(&sf_command) Command = nullptr;
    decltype(&sf_error) Error = nullptr;
    decltype(&sf_strerror) StrError = nullptr;
    decltype(&sf_readf_float) ReadFloat = nullptr;
    decltype(&sf_readf_short) ReadShort = nullptr;

    // The library, loaded once for the process; nullptr, with `error` saying why, when it is not
    // installed.
    static const TSndfileLibrary* Load(std::string& error);
    // After Load succeeded (a file is open).
    static const TSndfileLibrary& Loaded();
};
