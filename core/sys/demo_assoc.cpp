/*
 * Builds the text of two desktop files, a MIME type definition and an application entry, and
 * passes each to DesktopEntry_WriteFile. The extension call writes nothing itself: it sets a flag
 * that the type call reads, so it has to come first for the pattern to be included. Both texts
 * carry the same type string, which is what links the entry to the demos.
 */
#include "core/sys/demo_assoc.h"

#include "platform/desktop_entry.h"

namespace {
constexpr const char* DEMO_MIME_TYPE = "application/x-morvek-demo";
constexpr const char* DEMO_TYPE_FILE = "mime/packages/morvek.xml";
constexpr const char* DEMO_ENTRY_FILE = "applications/morvek.desktop";

bool extension_registered;
} // namespace

void Sys_RegisterDemoExtension() { extension_registered = true; }

void Sys_RegisterDemoFileType() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                      "  <mime-type type=\"" +
                      std::string(DEMO_MIME_TYPE) +
                      "\">\n"
                      "    <comment>Morvek Demo</comment>\n";
    if (extension_registered) xml += "    <glob pattern=\"*.dem\"/>\n";
    xml += "  </mime-type>\n"
           "</mime-info>\n";
    DesktopEntry_WriteFile(DEMO_TYPE_FILE, xml);
}

void Sys_RegisterDemoOpenCommand(const char* command) {
    // Anything else would end the entry's line early.
    if (!command || !command[0] || !DesktopEntry_IsText(command)) return;
    // NoDisplay keeps the entry out of application menus while it can still open files of the
    // listed type.
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Morvek\n"
                        "Exec=" +
                        std::string(command) +
                        "\n"
                        "MimeType=" +
                        DEMO_MIME_TYPE +
                        ";\n"
                        "NoDisplay=true\n"
                        "Terminal=false\n";
    DesktopEntry_WriteFile(DEMO_ENTRY_FILE, entry);
}

std::string Sys_DemoOpenCommand(const std::string& program, const std::string& basedir) {
    std::string quoted_program, quoted_base;
    if (!DesktopEntry_QuoteArgument(program, &quoted_program)) return {};
    // The demo comes first: start-up plays a first argument that names one.
    std::string command = quoted_program + " %f";
    if (basedir.empty()) return command;
    // A base directory that cannot be quoted empties the whole result instead of just dropping the
    // option, and Sys_RegisterDemoOpenCommand then writes nothing.
    if (!DesktopEntry_QuoteArgument(basedir, &quoted_base)) return {};
    return command + " -basedir " + quoted_base;
}
