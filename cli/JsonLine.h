#pragma once

#include <nlohmann/json.hpp>

// One compact JSON object and a line end on standard output, flushed: keys in name order, the
// text as UTF-8 (bytes that are none become U+FFFD).
void WriteJsonLine(const nlohmann::json& line);
// A time in seconds as a JSON number: a whole one without a fraction ("2", not "2.0").
nlohmann::json JsonSeconds(double seconds);
