#pragma once

#include <string>
#include <vector>

// Each runs one command with its own arguments (those after its name). The result is the exit
// code.
using TArguments = std::vector<std::string>;
int RunCheck(const TArguments& args);
int RunEncode(const TArguments& args);
int RunDecode(const TArguments& args);
int RunDevices(const TArguments& args);
int RunLoad(const TArguments& args);
int RunConvert(const TArguments& args);
int RunSay(const TArguments& args);
int RunVoices(const TArguments& args);
int RunPreview(const TArguments& args);
