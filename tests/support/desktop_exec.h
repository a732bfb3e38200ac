// Reads an Exec value of a desktop entry back into its arguments, as a desktop would: the value's
// string escapes first, then the quoting. Field codes ("%f") stay as words; "%%" becomes '%'.
#pragma once

#include <string>
#include <vector>

// False when the value is malformed (an unknown escape, an open quote, a lone '%').
bool ParseDesktopExec(const std::string& value, std::vector<std::string>* words);
// The value of "Key=" in the entry's text, or empty.
std::string DesktopEntryValue(const std::string& entry, const std::string& key);
