// A base directory in a temporary directory, a command line, and a search path mounted from
// them; everything is taken down again after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/zone.h"
#include "tests/support/engine.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/pack.h"

// Pack bytes from (name, contents) pairs.
inline std::string PackOf(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<tool::PackEntry> entries;
    for (const auto& [name, contents] : files) entries.push_back({name, tool::ToBytes(contents)});
    return tool::ToString(tool::BuildPack(entries));
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestEngine_Init();
        low_mark_ = Hunk_GetLowUsed();
        saved_basedir_ = host_params.basedir;
        saved_cachedir_ = host_params.cachedir;
        saved_args_.assign(com_argv, com_argv + com_argc);
    }

    void TearDown() override {
        COM_ShutdownSearchPath();
        Hunk_FreeToLowMark(low_mark_);
        host_params.basedir = saved_basedir_;
        host_params.cachedir = saved_cachedir_;
        // The command line goes back to words that outlive this test.
        COM_SetupArgs(static_cast<int>(saved_args_.size()), saved_args_.data());
    }

    // The command line after the program path.
    void SetArgs(const std::vector<std::string>& args) {
        arg_texts_ = {"morvek-test"};
        for (const auto& a : args) arg_texts_.push_back(a);
        arg_pointers_.clear();
        for (auto& a : arg_texts_) arg_pointers_.push_back(a.data());
        COM_SetupArgs(static_cast<int>(arg_pointers_.size()), arg_pointers_.data());
    }

    // Mounts the search path with the temporary directory as the base directory.
    void Mount(const std::vector<std::string>& args = {}) {
        SetArgs(args);
        host_params.basedir = base_.path().c_str();
        host_params.cachedir = nullptr;
        COM_SetupSearchPath();
    }

    // The file's bytes through the search path, or "<missing>".
    std::string Load(const std::string& name) {
        unsigned char* data = COM_LoadFile(name.c_str(), COM_LOAD_ZONE);
        if (!data) return "<missing>";
        std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(com_filesize));
        Z_Free(data);
        return bytes;
    }

    TempDir base_;

private:
    int low_mark_ = 0;
    const char* saved_basedir_ = nullptr;
    const char* saved_cachedir_ = nullptr;
    std::vector<std::string> arg_texts_;
    std::vector<char*> arg_pointers_;
    std::vector<char*> saved_args_;
};
