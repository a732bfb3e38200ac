// GLMorvek's part of the configuration file: the driver's texts after the header and, once the
// video layer's variables exist, the lines that restore the console size after the mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cvar.h"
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
    EXPECT_EQ(Written(R_WriteConfigTrailer), "");
    static cvar_rec_t width = CVAR("vid_conwidth", "640", 1);
    static cvar_rec_t height = CVAR("vid_conheight", "480", 1);
    Cvar_RegisterVariable(&width, nullptr);
    Cvar_RegisterVariable(&height, nullptr);
    Cvar_Set("vid_conheight", "4\"80");
    EXPECT_EQ(Written(R_WriteConfigTrailer), "vid_restart\nvid_conwidth \"640\"\nvid_conheight \"4'80\"\n");
}
} // namespace
