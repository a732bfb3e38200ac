// Save files through the header reader and the block collector, then each block's first token:
// any bytes are read within bounds, and a header the reader accepts holds what it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common.h"
#include "core/filesys.h"
#include "core/savegame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static savegame_header_t header;
    if (Host_ReadSaveHeader(text, &header) != SAVEGAME_HEADER_OK) return 0;
    size_t length = std::strlen(header.map_name);
    if (length == 0 || length >= sizeof(header.map_name) || !COM_PathIsSafe(header.map_name)) std::abort();
    if (header.body_offset > size) std::abort();
    for (const std::string& style : header.light_styles)
        for (char c : style)
            if (static_cast<unsigned char>(c) < 0x20) std::abort();

    size_t offset = header.body_offset;
    std::string block;
    while (offset < size) {
        size_t before = offset;
        if (!Host_CollectSaveBlock(text, &offset, &block)) break;
        if (block.size() > SAVEGAME_BLOCK_MAX || offset <= before) std::abort();
        COM_NextToken(block.c_str());
    }
    return 0;
}
