#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// One option of a command: its names (one letter: -x, longer: --name), its line in the help,
// and for an option that takes a value, the value's name in the help and its default.
struct TCommandOption {
    std::vector<std::string> Names;
    std::string Description;
    std::string ValueName; // empty: a flag
    std::string Default;

    bool TakesValue() const { return !ValueName.empty(); }
    // "--name" by the last name, as messages name the option.
    std::string Shown() const;
};

// A command's arguments, parsed by CLI11, with the help and the usage errors in the command
// line's own long-standing words: an option's value follows it or an '=', short options may be
// run together, options may come anywhere (unless StopAtFirstPositional), "--" ends them.
class TCommandLine {
public:
    // `command` names the command in the usage line and in usage errors; empty for the program.
    TCommandLine(std::string command, std::string description);

    void AddOption(const TCommandOption& option);
    void AddOptions(std::initializer_list<TCommandOption> options);
    // How the help names the positional arguments; `syntax` goes into the usage line.
    void AddPositional(std::string name, std::string description, std::string syntax);
    // Everything from the first positional argument on is positional: the program's own line,
    // where the rest belongs to the command.
    void StopAtFirstPositional() { FStopAtFirstPositional = true; }

    // Parses the arguments (without the program). False with `error` saying what was wrong.
    bool Parse(const std::vector<std::string>& args, std::string& error);
    // Adds -h/--help, parses and shows the help when asked, or the usage error. True when the
    // command should run; otherwise exitCode says how to end.
    bool ParseCommand(const std::vector<std::string>& args, int& exitCode);

    bool IsSet(const TCommandOption& option) const;
    // How often a flag (or an option) was given.
    int Count(const TCommandOption& option) const;
    // The last value given, else the default.
    std::string Value(const TCommandOption& option) const;
    std::vector<std::string> Values(const TCommandOption& option) const;
    const std::vector<std::string>& Positional() const { return FPositional; }

    std::string HelpText() const;
    void PrintHelp() const;

private:
    struct TPositional {
        std::string Name, Description, Syntax;
    };
    const TCommandOption* Find(const std::string& name) const;
    // What the parser itself cannot say as these commands always have: a flag given a value,
    // "-o=VALUE", "--output=" with an empty value. Rewrites those it takes, sets `error` for
    // the others.
    std::vector<std::string> Prepare(const std::vector<std::string>& args,
                                     std::string& error) const;

    const std::string FCommand;
    const std::string FDescription;
    std::vector<TCommandOption> FOptions;
    std::vector<TPositional> FPositionals;
    bool FStopAtFirstPositional = false;
    std::map<std::string, std::vector<std::string>> FValues; // by first name
    std::map<std::string, int> FCounts;
    std::vector<std::string> FPositional;
};

// -h/--help, and no --help-all: no toolkit options mean anything to these commands.
TCommandOption HelpOption();
