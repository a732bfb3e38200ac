// GLMorvek's part of the configuration file: the driver's texts after the header and, once the
// video layer's variables exist, the lines that restore the console size after the mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cvar.h"
#include "gl/screen_update.h"
#include "render/renderer.h"
#include "tests/support/engine.h"

namespace {
std::string Written(void (*write)(FILE*)) {
    FILE* stream = std::tmpfile();
    write(stream);
    std::string text(static_cast<size_t>(std::ftell(stream)), '\0');
    std::rewind(stream);
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    return text;
}

TEST(GlConfig, DriverTextsAreEmptyBeforeAContextExists) {
    EXPECT_EQ(Written(R_WriteConfigVideoBlock), "// Video Information:\n\n"
                                                "// Vendor  :   \n"
                                                "// Renderer:   \n"
                                                "// GL Version: \n"
                                                "// *****************************************\n");
}

TEST(GlConfig, TheConsoleSizeIsRestoredOnceItsVariablesExist) {
    TestEngine_Init();
    if (!Cvar_Lookup("vid_conwidth")) {
        EXPECT_EQ(Written(R_WriteConfigTrailer), "");
        R_RegisterScreenVariables();
    }
    // As the configuration writer sets them: their change procedures held off.
    gl_screen.suppressed = true;
    Cvar_Set("vid_conwidth", "640");
    Cvar_Set("vid_conheight", "4\"80");
    gl_screen.suppressed = false;
    EXPECT_EQ(Written(R_WriteConfigTrailer), "vid_restart\nvid_conwidth \"640\"\nvid_conheight \"4'80\"\n");
}
} // namespace
