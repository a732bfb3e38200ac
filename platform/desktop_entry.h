// Desktop file associations as freedesktop.org defines them: a MIME type under
// "<data>/mime/packages" and an application entry under "<data>/applications", where <data> is
// the user's data directory. Nothing here runs the desktop's cache tools.
#pragma once

#include <string>

// "$XDG_DATA_HOME" when it is an absolute path, else "$HOME/.local/share" when HOME is one, else
// empty (no place to write).
std::string DesktopEntry_DataHome();
// UTF-8 without control bytes: what an entry's value may hold.
bool DesktopEntry_IsText(const std::string& text);
// One argument of an Exec value, quoted so that it parses back to the text: inside double quotes
// '"', '`', '$' and '\' are backslashed, then the value's own escapes double every '\', then every
// '%' is doubled (field codes). False when the text cannot be held by an entry.
bool DesktopEntry_QuoteArgument(const std::string& text, std::string* quoted);
// Puts the contents at the path under the data directory, making its directories: written to a
// temporary beside it and renamed over, so readers see the old file or the new one; a file that
// already holds the contents is not touched. False on any failure, which leaves no temporary.
bool DesktopEntry_WriteFile(const std::string& relative_path, const std::string& contents);
