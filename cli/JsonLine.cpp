/*
 * Writes JSON lines on standard output and formats seconds for them.
 */
#include "cli/JsonLine.h"

#include "cli/CliSupport.h"

#include <cmath>
#include <cstdio>

void WriteJsonLine(const nlohmann::json& line) {
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fputs(text.c_str(), stdout);
    FlushResults();
}

nlohmann::json JsonSeconds(double seconds) {
    double whole = 0;
    // 2.0 has a zero fraction and becomes the integer 2, while 2.5 stays a double; the 1e15 bound
    // keeps the conversion within int64_t.
    if (std::modf(seconds, &whole) == 0 && std::fabs(whole) < 1e15)
        return int64_t(whole);
    return seconds;
}
