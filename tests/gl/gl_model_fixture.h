// The OpenGL model loaders without a context: a game directory of its own in a temporary
// directory (for the mesh cache files), a fresh model table, and loads inside a peer scope.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/model.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "tests/core/filesys_fixture.h"
#include "tools/lib/mdl_file.h"

class GlModelTest : public FileSystemTest {
protected:
    void SetUp() override {
        // Commands live on the hunk: registered before the test's mark, they outlive it.
        TestEngine_Init();
        static bool once;
        if (!once) {
            once = true;
            if (!Cmd_IsCommand("mcache")) Mod_InitNoVis();
            if (!Cvar_Lookup("gl_max_size")) GL_TextureSetup();
        }
        FileSystemTest::SetUp();
        MakeDirs(base_ / "zu1");
        Mount();
        Mod_ClearModels();
        gl_video.usable = false;
        mark_ = Hunk_GetLowUsed();
    }
    void TearDown() override {
        Mod_ClearModels();
        FileSystemTest::TearDown();
    }

    model_rec_t* Load(const std::string& name, const std::vector<uint8_t>& bytes) {
        return Mod_LoadFromBytes(Mod_ForName(name.c_str()), bytes.data(), static_cast<int>(bytes.size()));
    }

    // The console text of a load; *error gets the host error's text ("" when it loaded).
    std::string LoadPrinting(const std::string& name, const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
        host_frame_active = 1;
        int state = cl_conn.state;
        cl_conn.state = CONN_DISCONNECTED;
        TestEngine_BeginCapture();
        bool failed = false;
        try {
            mod_peer_scope_t scope;
            Load(name, bytes);
        } catch (const host_abort_t&) {
            failed = true;
        }
        std::string printed = TestEngine_EndCapture();
        cl_conn.state = state;
        host_frame_active = 0;
        if (error) {
            *error = "";
            if (failed) {
                size_t at = printed.find("Host_Error: ");
                *error = at == std::string::npos ? printed : printed.substr(at + 12, printed.find('\n', at) - at - 12);
            }
        }
        return printed;
    }

    std::string PeerError(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string error;
        LoadPrinting(name, bytes, &error);
        return error;
    }

    int mark_ = 0;
};

// A skin of width x height with texel i = (i * 7 + seed) & 0xFF.
std::vector<uint8_t> GlTestPicture(int width, int height, int seed);
// A model of `vertices` vertices on a grid, a fan of triangles over them, one skin and one frame.
mdl_model_t GlTestModel(int vertices = 4, int width = 8, int height = 4);
