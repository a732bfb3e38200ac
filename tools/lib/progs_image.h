// The game program file progs.dat written from its tables, field by field in little-endian order.
// Tests mutate an image before writing it to build faulty programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/progdefs.h"

struct progs_image_t {
    int32_t format_version = PROGS_VERSION;
    int32_t layout_crc = PROGS_LAYOUT_CRC;
    std::vector<progs_statement_t> statements;
    std::vector<progs_def_t> globaldefs;
    std::vector<progs_def_t> fielddefs;
    std::vector<progs_function_t> functions;
    std::string strings; // NUL-terminated texts, "" first
    std::vector<uint32_t> globals;
    int32_t entity_field_count = 0;
};

// Header, then statements, global defs, field defs, functions, strings and globals, each section
// starting on a multiple of 4.
std::vector<uint8_t> ProgsImage_Write(const progs_image_t& image);

// Reads a file written by ProgsImage_Write (or any well-formed progs.dat) back; false when a
// section lies outside the bytes.
bool ProgsImage_Read(const std::vector<uint8_t>& bytes, progs_image_t* image);

// Header word n of a written file, and its replacement (for mutations).
int32_t ProgsImage_HeaderWord(const std::vector<uint8_t>& bytes, int word);
void ProgsImage_SetHeaderWord(std::vector<uint8_t>* bytes, int word, int32_t value);
