#pragma once

#include <QStringList>

// Each runs one command: args[0] is the program, the command's own arguments follow. The result
// is the exit code.
int RunCheck(const QStringList& args);
int RunEncode(const QStringList& args);
int RunDecode(const QStringList& args);
int RunDevices(const QStringList& args);
int RunLoad(const QStringList& args);
int RunConvert(const QStringList& args);
int RunSay(const QStringList& args);
int RunVoices(const QStringList& args);
int RunPreview(const QStringList& args);
