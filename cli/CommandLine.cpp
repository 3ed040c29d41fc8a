/*
 * Describes each command's options and positional arguments, parses argument lists with CLI11, and
 * lays out the help. Parse first runs Prepare, which splits "--name=VALUE" and "-x=VALUE" into a
 * name and a value. It then registers every TCommandOption on a fresh CLI::App, parses, and copies
 * counts and values into maps keyed by each option's first name, which IsSet, Count, Value and
 * Values read afterwards. Arguments that CLI11 leaves over become positionals or an unknown-option
 * error. HelpText builds the usage line and the aligned option columns through NamesColumn and
 * Wrap.
 */
#include "cli/CommandLine.h"

#include "cli/CliSupport.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// Help lines stay within 79 characters, and the names column is never wider than 50.
constexpr int LineWidth = 79;
constexpr int MaxNameWidth = 50;
const std::string Indent = "  ";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A one-letter name gets one dash and any longer name gets two: "o" gives "-o" and "output" gives
// "--output".
std::string Dashed(const std::string& name) {
    return (name.size() == 1 ? "-" : "--") + name;
}

// "-o, --output <OUT>"
std::string NamesColumn(const TCommandOption& option) {
    std::string names;
    for (const std::string& name : option.Names)
        names += (names.empty() ? "" : ", ") + Dashed(name);
    if (option.TakesValue())
        names += " <" + option.ValueName + ">";
    return names;
}

// The names in a column `width` wide, the description wrapped beside them at word breaks (a
// word longer than the line is cut) and at its own line feeds; names longer than the column
// go on over the following lines. The help has always been laid out so.
std::string Wrap(const std::string& names, int width, const std::string& description) {
    size_t nameAt = 0;
    // Each call hands out the next slice of the names, at most `width` characters long, and an
    // empty one once they are used up. Names wider than the column therefore continue in it on the
    // following lines.
    const auto nextNames = [&] {
        std::string section = names.substr(std::min(nameAt, names.size()), size_t(width));
        nameAt += section.size();
        return section;
    };
    std::string text;
    // These are the description characters per line: with width 20, 79 - (2 + 20 + 1) gives 56.
    const int max = LineWidth - (int(Indent.size()) + width + 1);
    const auto len = int(description.size());
    int lineStart = 0;
    int lastBreakable = -1;
    // x counts the characters on the current line, and lastBreakable marks the last whitespace
    // seen on it.
    int x = 0;
    for (int i = 0; i < len; ++i) {
        ++x;
        const char c = description[size_t(i)];
        if (IsSpace(c))
            lastBreakable = i;
        int breakAt = -1;
        int nextLineStart = -1;
        // A line past max with a space on it breaks at that space and drops it. A line with no
        // space by max-1 characters, or the last character, cuts after i. A line feed ends the
        // line before itself.
        if (x > max && lastBreakable != -1) {
            breakAt = lastBreakable;
            nextLineStart = lastBreakable + 1;
        } else if ((x > max - 1 && lastBreakable == -1) || i == len - 1) {
            breakAt = i + 1;
            nextLineStart = breakAt;
        } else if (c == '\n') {
            breakAt = i;
            nextLineStart = i + 1;
        }
        if (breakAt == -1)
            continue;
        std::string column = nextNames();
        // The column is padded to the full width so that descriptions line up, and an empty slice
        // becomes all spaces.
        column.resize(std::max(column.size(), size_t(width)), ' ');
        text += Indent + column + ' ' +
                description.substr(size_t(lineStart), size_t(breakAt - lineStart)) + '\n';
        x = 0;
        lastBreakable = -1;
        lineStart = nextLineStart;
        // One whitespace character at the start of the next line is skipped, so a wrapped line
        // does not begin with the second of two spaces.
        if (lineStart < len && IsSpace(description[size_t(lineStart)]))
            ++lineStart;
        i = lineStart;
    }
    // When the description ran out first, the rest of the names get lines of their own. With an
    // empty description this loop prints every name line.
    while (nameAt < names.size())
        text += Indent + nextNames() + '\n';
    return text;
}

} // namespace

std::string TCommandOption::Shown() const {
    // The last name is used as it stands, with two dashes even if it has one letter: {"o",
    // "output"} gives "--output".
    return "--" + Names.back();
}

TCommandOption HelpOption() {
    // An empty value name makes help a flag with no default.
    return {{"h", "help"}, "Displays help on commandline options.", {}, {}};
}

TCommandLine::TCommandLine(std::string command, std::string description)
    : FCommand(std::move(command)), FDescription(std::move(description)) {}

void TCommandLine::AddOption(const TCommandOption& option) {
    FOptions.push_back(option);
}

void TCommandLine::AddOptions(std::initializer_list<TCommandOption> options) {
    for (const TCommandOption& option : options)
        AddOption(option);
}

void TCommandLine::AddPositional(std::string name, std::string description, std::string syntax) {
    FPositionals.push_back({std::move(name), std::move(description), std::move(syntax)});
}

// This is a linear search, so a name given to two options finds the earlier one. The pointer
// points into FOptions, and a later AddOption may move the vector.
const TCommandOption* TCommandLine::Find(const std::string& name) const {
    for (const TCommandOption& option : FOptions) {
        if (std::find(option.Names.begin(), option.Names.end(), name) != option.Names.end())
            return &option;
    }
    return nullptr;
}

std::vector<std::string> TCommandLine::Prepare(const std::vector<std::string>& args,
                                               std::string& error) const {
    // Arguments after "--" pass unchanged, as do those after the first positional when
    // StopAtFirstPositional is set, those without a leading dash and length of 2 or more, and
    // those without an '='. For a known option that takes a value, "--output=a.wav" becomes
    // "--output" and "a.wav", so "--output=" gives an empty value.
    std::vector<std::string> prepared;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        const size_t assign = arg.find('=');
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || assign == std::string::npos) {
            // Once set, optionsEnded stays set: on "--" itself, or in prefix mode on the first
            // argument that is not an option.
            optionsEnded = optionsEnded || arg == "--" ||
                           (FStopAtFirstPositional && (arg.size() < 2 || arg[0] != '-'));
            prepared.push_back(arg);
            continue;
        }
        const bool isLong = arg[1] == '-';
        // --name=VALUE, or -x=VALUE for a one-letter option.
        const std::string name = isLong ? arg.substr(2, assign - 2) : arg.substr(1, assign - 1);
        const TCommandOption* option = Find(name);
        // Unknown names pass through for the unknown-option check in Parse. "-out=x" is not taken
        // for a short option because a single dash needs a one-letter name.
        if (option == nullptr || (!isLong && name.size() != 1)) {
            prepared.push_back(arg);
            continue;
        }
        if (!option->TakesValue()) {
            // The flag and its value are dropped, and parsing goes on, so the last such flag names
            // the error.
            error = "unexpected value after '" + arg.substr(0, assign) + "'";
            continue;
        }
        prepared.push_back(arg.substr(0, assign));
        prepared.push_back(arg.substr(assign + 1));
    }
    return prepared;
}

bool TCommandLine::Parse(const std::vector<std::string>& args, std::string& error) {
    // Results of an earlier Parse are cleared, so the same object can parse again.
    FValues.clear();
    FCounts.clear();
    FPositional.clear();
    error.clear();
    std::vector<std::string> prepared = Prepare(args, error);

    CLI::App app;
    // With no arguments this removes CLI11's own help flag, so -h and --help exist only when
    // HelpOption was added. allow_extras keeps unknown arguments in remaining() so that their
    // messages are worded here.
    app.set_help_flag();
    app.allow_extras();
    if (FStopAtFirstPositional)
        app.prefix_command();
    std::vector<std::pair<const TCommandOption*, CLI::Option*>> added;
    for (const TCommandOption& option : FOptions) {
        std::string names;
        for (const std::string& name : option.Names)
            names += (names.empty() ? "" : ",") + Dashed(name);
        // One value each time the option is given, and TakeAll keeps every occurrence, so Values
        // returns them all and Value returns the last.
        CLI::Option* parsed = option.TakesValue()
                                  ? app.add_option(names)->expected(1)->multi_option_policy(
                                        CLI::MultiOptionPolicy::TakeAll)
                                  : app.add_flag(names);
        added.emplace_back(&option, parsed);
    }
    // Exactly as given: no splitting of "[a,b]", which CLI11 does for lists of open length.
    CLI::Option* positional = FStopAtFirstPositional
                                  ? nullptr
                                  : app.add_option("arguments")
                                        ->expected(int(prepared.size()))
                                        ->allow_extra_args(false)
                                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // This is checked on the original arguments: a "--" anywhere lets dash-led arguments count as
    // positionals below.
    const bool optionsEndMarked = std::find(args.begin(), args.end(), "--") != args.end();
    // CLI11's parse taking a vector expects the arguments in reverse order.
    std::reverse(prepared.begin(), prepared.end());
    try {
        app.parse(prepared);
    } catch (const CLI::ArgumentMismatch&) {
        // Only an option at the end can lack its value.
        error = "missing value after '" + args.back() + "'";
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
    }
    // Counts and values are stored even after a parse error, keyed by first name, so later lookups
    // must use an option with that same first name.
    for (const auto& [option, parsed] : added) {
        FCounts[option->Names.front()] = int(parsed->count());
        if (option->TakesValue())
            FValues[option->Names.front()] = parsed->results();
    }
    std::vector<std::string> unknown;
    // In prefix mode, everything from the first positional on is positional, dashes included, and
    // a "--" is dropped only before it. Otherwise every leftover except "--" is unknown.
    for (const std::string& extra : app.remaining()) {
        if (FStopAtFirstPositional &&
            (!FPositional.empty() || extra.size() < 2 || extra[0] != '-' || extra == "--")) {
            if (extra != "--" || !FPositional.empty())
                FPositional.push_back(extra);
        } else if (extra != "--") {
            unknown.push_back(extra);
        }
    }
    if (positional != nullptr) {
        for (const std::string& arg : positional->results()) {
            // A dash and a digit is taken for a number by CLI11, and for an option here.
            if (arg.size() > 1 && arg[0] == '-' && !optionsEndMarked)
                unknown.push_back(arg);
            else
                FPositional.push_back(arg);
        }
    }
    if (!unknown.empty()) {
        const std::string& first = unknown.front();
        if (first[1] == '-') {
            // "--bogus=1" is reported as "--bogus". Without an '=', npos - 2 gives a length that
            // substr clamps to the end of the text.
            error = "unknown option '" + Dashed(first.substr(2, first.find('=') - 2)) + "'";
        } else {
            // Run-together short options: the first letter that names none.
            size_t at = 1;
            while (at + 1 < first.size() && Find(first.substr(at, 1)) != nullptr &&
                   !Find(first.substr(at, 1))->TakesValue())
                ++at;
            error = "unknown option '-" + first.substr(at, 1) + "'";
        }
    }
    return error.empty();
}

bool TCommandLine::ParseCommand(const std::vector<std::string>& args, int& exitCode) {
    const TCommandOption help = HelpOption();
    // Each call adds help again, so a TCommandLine is meant to go through ParseCommand once.
    AddOption(help);
    std::string error;
    // A usage error wins over --help, since the parse result is checked first.
    if (!Parse(args, error)) {
        exitCode = UsageError(error, FCommand);
        return false;
    }
    if (IsSet(help)) {
        PrintHelp();
        exitCode = ExitOk;
        return false;
    }
    return true;
}

bool TCommandLine::IsSet(const TCommandOption& option) const {
    return Count(option) > 0;
}

int TCommandLine::Count(const TCommandOption& option) const {
    // An option absent from the last parse counts 0.
    const auto found = FCounts.find(option.Names.front());
    return found == FCounts.end() ? 0 : found->second;
}

std::string TCommandLine::Value(const TCommandOption& option) const {
    const std::vector<std::string> values = Values(option);
    // For example, "-o a -o b" gives "b", and no -o gives option.Default.
    return values.empty() ? option.Default : values.back();
}

std::vector<std::string> TCommandLine::Values(const TCommandOption& option) const {
    const auto found = FValues.find(option.Names.front());
    return found == FValues.end() ? std::vector<std::string>() : found->second;
}

std::string TCommandLine::HelpText() const {
    std::string usage = FCommand.empty() ? "orvane-cli" : "orvane-cli " + FCommand;
    // "[options]" shows whenever any option is declared, help included once ParseCommand has added
    // it.
    if (!FOptions.empty())
        usage += " [options]";
    for (const TPositional& positional : FPositionals)
        usage += " " + positional.Syntax;
    std::string text = "Usage: " + usage + "\n";
    if (!FDescription.empty())
        text += FDescription + "\n";
    text += "\n";
    if (!FOptions.empty())
        text += "Options:\n";
    std::vector<std::string> columns;
    size_t longest = 0;
    for (const TCommandOption& option : FOptions) {
        columns.push_back(NamesColumn(option));
        longest = std::max(longest, columns.back().size());
    }
    // The column is the longest names plus one, capped at 50, and arguments share it. "-o,
    // --output <OUT>" has 18 characters and gives 19.
    const int width = std::min(MaxNameWidth, int(longest) + 1);
    for (size_t i = 0; i < FOptions.size(); ++i)
        text += Wrap(columns[i], width, FOptions[i].Description);
    if (!FPositionals.empty()) {
        if (!FOptions.empty())
            text += "\n";
        text += "Arguments:\n";
        for (const TPositional& positional : FPositionals)
            text += Wrap(positional.Name, width, positional.Description);
    }
    return text;
}

void TCommandLine::PrintHelp() const {
    std::fputs(HelpText().c_str(), stdout);
}
