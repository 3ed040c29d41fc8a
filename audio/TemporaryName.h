#pragma once

#include <cstddef>
#include <string>

// How a file system measures a file name against its limit: in bytes (POSIX) or in UTF-16 code
// units (Windows).
enum class TNameUnits { Bytes, Utf16 };

// The name, without its folder, of a temporary file beside a target named `name` (UTF-8) that no
// other writer picks: a dot, the target's name, then the process, a counter and a random part.
// The target's name is cut short where needed, at a character's start, so that every name a
// folder takes (at most `limit` units) has a temporary name it takes too.
std::string TemporaryFileName(const std::string& name, unsigned long process, std::size_t limit,
                              TNameUnits units);
