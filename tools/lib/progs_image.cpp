/*
 * Converts a progs image between its in-memory form and a flat little-endian byte buffer. Writing
 * reserves the header, appends the sections in a fixed order while noting each one's offset and
 * count, then patches the header in last. Reading goes the other way: it takes the header words
 * first, checks that every section lies inside the buffer, and only then fills the image. Both
 * directions build values byte by byte, so the result does not depend on the host's byte order or
 * struct padding. The record layouts are spelled out separately in the writer and the reader, so a
 * change to one needs the same change in the other.
 */
#include "tools/lib/progs_image.h"

#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pads with zeros to the next multiple of four, adding nothing if already there: size 61 grows to
// 64, size 64 stays.
void Align4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// Does no bounds check, so the caller must ensure that at + 3 is inside the buffer. Each byte is
// widened to unsigned before shifting, because a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

uint16_t Get16(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}

} // namespace

std::vector<uint8_t> ProgsImage_Write(const progs_image_t& image) {
    // The header's space is taken up front, so out.size() is already an offset from the start of
    // the file whenever a section begins.
    std::vector<uint8_t> out(PROGS_HEADER_SIZE, 0);
    int32_t header[PROGS_HEADER_WORDS] = {};
    header[PH_FORMAT_VERSION] = image.format_version;
    header[PH_LAYOUT_CRC] = image.layout_crc;

    header[PH_STATEMENTS_OFFSET] = static_cast<int32_t>(out.size());
    header[PH_STATEMENT_COUNT] = static_cast<int32_t>(image.statements.size());
    for (const auto& s : image.statements) {
        Put16(out, s.opcode);
        // The cast keeps the bit pattern of negative operands: -2 is stored as FE FF, and the
        // reader's cast to int16_t restores it.
        Put16(out, static_cast<uint16_t>(s.operand_a));
        Put16(out, static_cast<uint16_t>(s.operand_b));
        Put16(out, static_cast<uint16_t>(s.operand_c));
    }

    // Both definition tables share one record layout, so the caller passes only which header words
    // receive the offset and count.
    auto put_defs = [&](const std::vector<progs_def_t>& defs, int offset_word, int count_word) {
        Align4(out);
        header[offset_word] = static_cast<int32_t>(out.size());
        header[count_word] = static_cast<int32_t>(defs.size());
        for (const auto& d : defs) {
            Put16(out, d.value_type);
            Put16(out, d.offset);
            Put32(out, static_cast<uint32_t>(d.name_offset));
        }
    };
    put_defs(image.globaldefs, PH_GLOBALDEFS_OFFSET, PH_GLOBALDEF_COUNT);
    put_defs(image.fielddefs, PH_FIELDDEFS_OFFSET, PH_FIELDDEF_COUNT);

    Align4(out);
    header[PH_FUNCTIONS_OFFSET] = static_cast<int32_t>(out.size());
    header[PH_FUNCTION_COUNT] = static_cast<int32_t>(image.functions.size());
    for (const auto& f : image.functions) {
        Put32(out, static_cast<uint32_t>(f.entry_statement));
        Put32(out, static_cast<uint32_t>(f.first_parm_global));
        Put32(out, static_cast<uint32_t>(f.local_count));
        Put32(out, static_cast<uint32_t>(f.profile_count));
        Put32(out, static_cast<uint32_t>(f.name_offset));
        Put32(out, static_cast<uint32_t>(f.file_offset));
        Put32(out, static_cast<uint32_t>(f.parm_count));
        // Writes the whole array, including slots beyond parm_count, so every function record has
        // the same size and can be found by index.
        for (uint8_t w : f.parm_widths) out.push_back(w);
    }

    Align4(out);
    header[PH_STRINGS_OFFSET] = static_cast<int32_t>(out.size());
    header[PH_STRINGS_SIZE] = static_cast<int32_t>(image.strings.size());
    out.insert(out.end(), image.strings.begin(), image.strings.end());

    // The string block can end at any byte, so padding is needed to put the globals back on a
    // four-byte boundary. The padding is not counted in PH_STRINGS_SIZE.
    Align4(out);
    header[PH_GLOBALS_OFFSET] = static_cast<int32_t>(out.size());
    header[PH_GLOBAL_COUNT] = static_cast<int32_t>(image.globals.size());
    // Globals are written as raw 32-bit patterns, whatever type each one holds.
    for (uint32_t g : image.globals) Put32(out, g);
    // Copied from the image, not derived from the number of field definitions.
    header[PH_ENTITY_FIELD_COUNT] = image.entity_field_count;

    // Has to come after the last section, since only now are all offsets and counts known.
    for (int i = 0; i < PROGS_HEADER_WORDS; i++) ProgsImage_SetHeaderWord(&out, i, header[i]);
    return out;
}

// Returns false if the buffer is shorter than a header or a section does not fit, leaving *image
// untouched. True speaks only for the section bounds: the version and CRC are copied out without
// being compared to anything.
bool ProgsImage_Read(const std::vector<uint8_t>& bytes, progs_image_t* image) {
    if (bytes.size() < PROGS_HEADER_SIZE) return false;
    int32_t h[PROGS_HEADER_WORDS];
    for (int i = 0; i < PROGS_HEADER_WORDS; i++) h[i] = static_cast<int32_t>(Get32(bytes, 4 * i));
    // Works in 64 bits so that a huge count cannot wrap around and pass. Offset 60 with 3 records
    // of 8 bytes needs a buffer of at least 84 bytes. An empty section still needs an offset no
    // greater than the buffer size.
    auto fits = [&](int32_t offset, int32_t count, int size) {
        return offset >= 0 && count >= 0 &&
               static_cast<int64_t>(offset) + static_cast<int64_t>(count) * size <=
                   static_cast<int64_t>(bytes.size());
    };
    // The loops below index the buffer without further checks and rely on all six of these tests.
    if (!fits(h[PH_STATEMENTS_OFFSET], h[PH_STATEMENT_COUNT], PROGS_STATEMENT_SIZE) ||
        !fits(h[PH_GLOBALDEFS_OFFSET], h[PH_GLOBALDEF_COUNT], PROGS_DEF_SIZE) ||
        !fits(h[PH_FIELDDEFS_OFFSET], h[PH_FIELDDEF_COUNT], PROGS_DEF_SIZE) ||
        !fits(h[PH_FUNCTIONS_OFFSET], h[PH_FUNCTION_COUNT], PROGS_FUNCTION_SIZE) ||
        !fits(h[PH_STRINGS_OFFSET], h[PH_STRINGS_SIZE], 1) ||
        !fits(h[PH_GLOBALS_OFFSET], h[PH_GLOBAL_COUNT], 4))
        return false;

    *image = progs_image_t{};
    image->format_version = h[PH_FORMAT_VERSION];
    image->layout_crc = h[PH_LAYOUT_CRC];
    image->entity_field_count = h[PH_ENTITY_FIELD_COUNT];
    for (int32_t i = 0; i < h[PH_STATEMENT_COUNT]; i++) {
        size_t at = static_cast<size_t>(h[PH_STATEMENTS_OFFSET]) + static_cast<size_t>(i) * PROGS_STATEMENT_SIZE;
        image->statements.push_back({Get16(bytes, at), static_cast<int16_t>(Get16(bytes, at + 2)),
                                     static_cast<int16_t>(Get16(bytes, at + 4)),
                                     static_cast<int16_t>(Get16(bytes, at + 6))});
    }
    auto read_defs = [&](int offset_word, int count_word, std::vector<progs_def_t>& defs) {
        for (int32_t i = 0; i < h[count_word]; i++) {
            size_t at = static_cast<size_t>(h[offset_word]) + static_cast<size_t>(i) * PROGS_DEF_SIZE;
            defs.push_back({Get16(bytes, at), Get16(bytes, at + 2), static_cast<int32_t>(Get32(bytes, at + 4))});
        }
    };
    read_defs(PH_GLOBALDEFS_OFFSET, PH_GLOBALDEF_COUNT, image->globaldefs);
    read_defs(PH_FIELDDEFS_OFFSET, PH_FIELDDEF_COUNT, image->fielddefs);
    for (int32_t i = 0; i < h[PH_FUNCTION_COUNT]; i++) {
        size_t at = static_cast<size_t>(h[PH_FUNCTIONS_OFFSET]) + static_cast<size_t>(i) * PROGS_FUNCTION_SIZE;
        progs_function_t f{};
        f.entry_statement = static_cast<int32_t>(Get32(bytes, at));
        f.first_parm_global = static_cast<int32_t>(Get32(bytes, at + 4));
        f.local_count = static_cast<int32_t>(Get32(bytes, at + 8));
        f.profile_count = static_cast<int32_t>(Get32(bytes, at + 12));
        f.name_offset = static_cast<int32_t>(Get32(bytes, at + 16));
        f.file_offset = static_cast<int32_t>(Get32(bytes, at + 20));
        f.parm_count = static_cast<int32_t>(Get32(bytes, at + 24));
        // The widths follow seven 32-bit words, hence offset 28.
        std::memcpy(f.parm_widths, &bytes[at + 28], PROGS_MAX_PARMS);
        image->functions.push_back(f);
    }
    // The explicit length keeps the zero bytes inside the block, where a plain C-string copy would
    // stop at the first one.
    image->strings.assign(reinterpret_cast<const char*>(bytes.data()) + h[PH_STRINGS_OFFSET],
                          static_cast<size_t>(h[PH_STRINGS_SIZE]));
    for (int32_t i = 0; i < h[PH_GLOBAL_COUNT]; i++)
        image->globals.push_back(Get32(bytes, static_cast<size_t>(h[PH_GLOBALS_OFFSET]) + 4 * static_cast<size_t>(i)));
    return true;
}

int32_t ProgsImage_HeaderWord(const std::vector<uint8_t>& bytes, int word) {
    return static_cast<int32_t>(Get32(bytes, static_cast<size_t>(word) * 4));
}

// Overwrites four bytes in place and never grows the buffer, so it must already reach past word *
// 4 + 3.
void ProgsImage_SetHeaderWord(std::vector<uint8_t>* bytes, int word, int32_t value) {
    for (int i = 0; i < 4; i++)
        (*bytes)[static_cast<size_t>(word) * 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}
