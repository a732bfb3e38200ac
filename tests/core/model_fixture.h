// Shared set-up of the model tests: the engine core with a fresh model table, maps compiled from
// box descriptions, and the exact fatal texts of refused files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/zone.h"
#include "render/texture.h"
#include "tests/support/box_map.h"
#include "tests/support/engine.h"
#include "tests/support/golden_map.h"
#include "tools/lib/bsp_file.h"
#include "tools/lib/map_compile.h"
#include "tools/lib/map_textures.h"

class ModelTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        TestEngine_Init();
        static bool once;
        if (!once) {
            once = true;
            Mod_InitNoVis();
            R_InitDefaultTexture();
        }
        base_mark() = Hunk_GetLowUsed();
    }

    void SetUp() override { ResetModels(); }
    void TearDown() override { ResetModels(); }

    static int& base_mark() {
        static int mark;
        return mark;
    }

    // An empty table and the hunk back where the suite began.
    static void ResetModels() {
        Mod_ClearModels();
        Hunk_FreeToLowMark(base_mark());
    }

    static bsp_file_t CompileFile(const std::string& text, map_compile_stats_t* stats = nullptr) {
        return CompileBoxMap(text, true, stats);
    }

    static std::vector<uint8_t> Compile(const std::string& text) { return BSP_Write(CompileFile(text)); }

    static model_rec_t* Load(const std::string& name, const std::vector<uint8_t>& bytes) {
        return Mod_LoadFromBytes(Mod_ForName(name.c_str()), bytes.data(), static_cast<int>(bytes.size()));
    }

    static const model_rec_t* FindRecord(const std::string& name) {
        for (int i = 0; i < mod_numknown; i++)
            if (name == mod_known[i].name) return &mod_known[i];
        return nullptr;
    }
};

// The fatal handler's line for an exact text.
inline std::string FatalLine(const std::string& text) {
    std::string escaped = "Morvek Error: ";
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) escaped += '\\';
        escaped += c;
    }
    if (text.empty() || text.back() != '\n') escaped += "\n";
    return escaped;
}
