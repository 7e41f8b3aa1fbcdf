// The player's one string table: every text a user sees, by its id (named
// in res/ResourceIds.h).
#pragma once

#include <cstddef>
#include <string>

// The UTF-8 text of a string-table entry, or an empty string for an unknown id.
const char* LoadResString(unsigned id);
std::string ResString(unsigned id);
bool HasResString(unsigned id);

// Enumeration of the table, for tests.
std::size_t ResStringCount();
unsigned ResStringIdAt(std::size_t i);
