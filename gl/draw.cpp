/*
 * Draws 2D pictures, characters and filled rectangles as OpenGL quads in screen coordinates. A
 * picture from the WAD or from a file is uploaded once, and the caller gets a small header whose
 * address is the key to its texture and coordinates. Small WAD pictures are packed into shared
 * scrap textures, which are uploaded only when a picture is next drawn. Draw_Setup must run before
 * pictures are requested, and GL_Enter2DMode sets the projection and state the draws count on.
 * Draws that change blending, the alpha test or texturing put them back before returning.
 */
#include "gl/draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "client/sbar.h"
#include "core/common.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/zone.h"
#include "gl/textures.h"
#include "gl/video.h"
#include "render/renderer.h"

gl_draw_state_t gl_draw;

namespace {
gl_draw_state_t& D = gl_draw;
constexpr char kConbackPath[] = "gfx/conback.lmp";
constexpr char kPlayerPicture[] = "gfx/menuplyr.lmp";
constexpr int kConbackWidth = 320;
constexpr int kConbackHeight = 200;
constexpr int kVersionRow = 186;
// The version text ends just before this column, whatever its length.
constexpr int kVersionEndColumn = 309;
constexpr float kProgramVersion = 3.92f;
constexpr int kTranslateSide = 64;

// Builds the value from single bytes, lowest first, so neither the alignment of the data nor the
// machine's byte order matters.
int32_t ReadLong(const uint8_t* b) {
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// Whether the bytes hold a whole picture of sane sides.
bool PictureFits(const uint8_t* bytes, int64_t length) {
    // The length is tested first because the two sides are themselves read from the header.
    if (!bytes || length < PIC_HEADER_SIZE) return false;
    int32_t w = ReadLong(bytes), h = ReadLong(bytes + 4);
    if (w < 0 || h < 0 || w > WAD_MAX_PICTURE_SIDE || h > WAD_MAX_PICTURE_SIDE) return false;
    // A 24 x 24 picture needs the header plus 576 bytes. Longer data is accepted, and so is a side
    // of zero.
    return PIC_HEADER_SIZE + int64_t{w} * h <= length;
}

// Makes the handle that callers keep. It has room for the two sides only, with no texels behind
// it, so its data must not be read. Each header is its own allocation, so its address, the key in
// info_of, stays the same when the headers vector grows.
pic_header_t* NewHeader(int width, int height, const gl_pic_info_t& info) {
    D.headers.push_back(std::make_unique<int32_t[]>(2));
    auto* header = reinterpret_cast<pic_header_t*>(D.headers.back().get());
    header->width = width;
    header->height = height;
    D.info_of[header] = info;
    return header;
}

// Uses only the coordinates in info; the texture must already be bound by the caller, which is why
// some callers pass 0 as its number.
void Quad(float x, float y, float w, float h, const gl_pic_info_t& info) {
    glBegin(GL_QUADS);
    glTexCoord2f(info.s_min, info.t_min);
    glVertex2f(x, y);
    glTexCoord2f(info.s_max, info.t_min);
    glVertex2f(x + w, y);
    glTexCoord2f(info.s_max, info.t_max);
    glVertex2f(x + w, y + h);
    glTexCoord2f(info.s_min, info.t_max);
    glVertex2f(x, y + h);
    glEnd();
}

void PlainQuad(float x, float y, float w, float h) {
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + w, y);
    glVertex2f(x + w, y + h);
    glVertex2f(x, y + h);
    glEnd();
}

void StampVersion(uint8_t* texels) {
    char text[32];
    Str_FormatBounded(text, sizeof(text), "(Calyrix) %4.2f", kProgramVersion);
    int n = Str_Length(text);
    for (int k = 0; k < n; k++) {
        // Places the text by its right edge, 8 pixels a character: 14 characters start at 309 -
        // 112 = 197 and the last one starts at 301. From row 186 the glyphs reach down to row 193,
        // inside the 200 rows.
        int column = kVersionEndColumn - 8 * n + 8 * k;
        if (column < 0) continue;
        Draw_StampConsoleChar(static_cast<unsigned char>(text[k]), texels + kVersionRow * kConbackWidth + column);
    }
}

// Needs the character set loaded and its texture still bound: the stamp copies glyphs from
// D.conchars, and the filter calls act on whichever texture is bound.
void LoadConsoleBackground() {
    uint8_t* bytes = COM_LoadToTempHunk(kConbackPath);
    if (!bytes) Sys_FatalError("Couldn't load gfx/conback.lmp");
    // PictureFits reads the sides as stored in the file, so it has to run before W_SwapPicHeader
    // changes them in place.
    if (!PictureFits(bytes, com_filesize)) Sys_FatalError("Draw_CachePic: %s is damaged", kConbackPath);
    auto* pic = reinterpret_cast<pic_header_t*>(bytes);
    W_SwapPicHeader(pic);
    // The stamp is placed for a 320 x 200 picture; a smaller one cannot take it.
    if (pic->width < kConbackWidth || pic->height < kConbackHeight) Sys_FatalError("Draw_Setup: bad lump %s", kConbackPath);
    StampVersion(pic->data);
    // The bound texture now is the character set: it stays sharp.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_pic_info_t info{GL_LoadTexture("conback", pic->width, pic->height, pic->data, 0, 0), 0, 0, 1, 1};
    D.conback.info = info;
    // The header takes the screen's size, not the picture's, while the coordinates span the whole
    // texture, so drawing it stretches the picture over the screen.
    D.conback.header = NewHeader(vid.width, vid.height, info);
    Hunk_GetHighUsed(); // releases the temporary block
}

bool Visible(int width, int height) { return width > 0 && height > 0; }
} // namespace

// Finds a picture by the address of its header. A header that NewHeader did not make gives null,
// and the draw functions then draw nothing.
const gl_pic_info_t* Draw_PictureInfo(const pic_header_t* picture) {
    auto found = D.info_of.find(picture);
    return found == D.info_of.end() ? nullptr : &found->second;
}

// Changes only the size of the quad; the texture stays as loaded and is stretched to fit. Before
// the background is loaded this does nothing.
void Draw_SetConsoleBackSize(int width, int height) {
    if (!D.conback.header) return;
    D.conback.header->width = width;
    D.conback.header->height = height;
}

// Finds room for a picture in the scrap blocks. For each column, scrap_columns holds the first
// free row below what is already packed. A position costs the tallest of the columns it covers,
// and the lowest cost wins, the leftmost on a tie.
int Scrap_AllocBlock(int width, int height, int* x, int* y) {
    for (int block = 0; block < SCRAP_BLOCKS; block++) {
        int best = SCRAP_SIDE, chosen = 0;
        for (int i = 0; i < SCRAP_SIDE - width; i++) {
            int best2 = 0, j = 0;
            for (; j < width; j++) {
                // A column that already reaches the best row so far rules the position out, so
                // only a strictly lower one replaces the choice. With a best of 24, columns at 10
                // and 16 give 16 and win.
                if (D.scrap_columns[block][i + j] >= best) break;
                best2 = std::max(best2, D.scrap_columns[block][i + j]);
            }
            if (j == width) {
                chosen = i;
                best = best2;
            }
        }
        // If no position was found, best is still SCRAP_SIDE, so a picture of any real height
        // moves on to the next block.
        if (best + height > SCRAP_SIDE) continue;
        // The whole width rises to the new bottom edge, even over lower columns: a picture 20 high
        // placed on columns at 10 and 16 leaves both at 36, and the gap below is not reused.
        for (int i = 0; i < width; i++) D.scrap_columns[block][chosen + i] = best + height;
        *x = chosen;
        *y = best;
        return block;
    }
    Sys_FatalError("Scrap_AllocBlock: full");
}

// Uploads each scrap block in full, changed or not, and leaves the last one bound. Callers must
// therefore bind their own texture afterwards.
void Scrap_FlushToTextures() {
    D.scrap_uploads++;
    for (int block = 0; block < SCRAP_BLOCKS; block++) {
        GL_BindTextureNumber(D.scrap_texture + block);
        GL_Upload8(D.scrap_texels[block], SCRAP_SIDE, SCRAP_SIDE, 0, 1);
    }
    D.scrap_dirty = false;
}

void Draw_Setup() {
    GL_TextureSetup();
    // For these renderers the size limit is lowered before the first texture below is loaded.
    if (Str_CompareNoCaseN(gl_video.renderer.c_str(), "3dfx", 4) == 0 || gl_video.renderer.find("Glide") != std::string::npos)
        Cvar_Set("gl_max_size", "256");

    wad_lumpinfo_t* chars = W_GetLumpinfo("conchars");
    // The copy takes sizeof(D.conchars) bytes, so a shorter lump must be refused first.
    if (chars->disksize < int32_t(sizeof(D.conchars))) Sys_FatalError("Draw_Setup: bad lump %s", "conchars");
    std::memcpy(D.conchars, W_GetLumpData("conchars"), sizeof(D.conchars));
    // Turns index 0 into 255, the index Draw_StampConsoleChar skips as background. Only the
    // private copy changes, not the lump.
    for (uint8_t& texel : D.conchars) {
        if (texel == 0) texel = 255;
    }
    // Must be set before LoadConsoleBackground, or stamping the version would return without
    // drawing.
    D.have_conchars = true;
    D.charset_texture = GL_LoadTexture("charset", 128, 128, D.conchars, 0, 1);
    gl_textures.charset_number = D.charset_texture;

    LoadConsoleBackground();
    // The first number is for the recoloured player picture and the scrap blocks follow it. They
    // are reserved before the pictures below are loaded, because a scrap picture stores its
    // texture number at once.
    D.translate_texture = static_cast<int32_t>(GL_ReserveTextureNumbers(3));
    D.scrap_texture = D.translate_texture + 1;
    D.disc = Draw_PicFromWadLump("disc");
    D.backtile = Draw_PicFromWadLump("backtile");
}

// Returns the same header for repeated requests. Names are compared in lower case, so two
// spellings of one lump share a picture and its scrap space.
pic_header_t* Draw_PicFromWadLump(const char* name) {
    char key[WAD_NAME_SIZE + 1] = {};
    W_LowerCaseName(name, key);
    auto found = D.wad_pictures.find(key);
    if (found != D.wad_pictures.end()) return found->second.header;

    wad_lumpinfo_t* lump = W_GetLumpinfo(name);
    auto* bytes = static_cast<uint8_t*>(W_GetLumpData(name));
    if (!PictureFits(bytes, lump->disksize)) Sys_FatalError("Draw_Setup: bad lump %s", name);
    int w = ReadLong(bytes), h = ReadLong(bytes + 4);
    const uint8_t* texels = bytes + PIC_HEADER_SIZE;
    gl_pic_info_t info{};
    if (w < SCRAP_PICTURE_LIMIT && h < SCRAP_PICTURE_LIMIT) {
        int x, y;
        int block = Scrap_AllocBlock(w, h, &x, &y);
        // The texels are only copied in memory here; the next Draw_Pic or Draw_PicWithAlpha
        // uploads them.
        D.scrap_dirty = true;
        for (int row = 0; row < h; row++)
            std::memcpy(&D.scrap_texels[block][(y + row) * SCRAP_SIDE + x], texels + size_t(row) * w, size_t(w));
        // The inset of 0.01 texel keeps the edges inside the picture's own area, away from its
        // neighbours in the block. With x = 16 and w = 24, s runs from 16.01 / 256 to 39.99 / 256.
        info = {D.scrap_texture + block, (x + 0.01f) / 256.0f, (y + 0.01f) / 256.0f, (x + w - 0.01f) / 256.0f,
                (y + h - 0.01f) / 256.0f};
    } else {
        info = {GL_LoadTexture("", w, h, texels, 0, 1), 0, 0, 1, 1};
    }
    gl_picture_t picture{NewHeader(w, h, info), info};
    D.wad_pictures[key] = picture;
    return picture.header;
}

// Loads a picture file once and finds it again by its exact path, with case significant. A missing
// or damaged file, or a new path once the cache is full, is fatal.
pic_header_t* Draw_CachePic(const char* path) {
    for (auto& [name, picture] : D.cached) {
        if (name == path) return picture.header;
    }
    if (int(D.cached.size()) == GL_MAX_CACHED_PICS) Sys_FatalError("menu_numcachepics == MAX_CACHED_PICS");
    uint8_t* bytes = COM_LoadToTempHunk(path);
    if (!bytes) Sys_FatalError("Draw_CachePic: failed to load %s", path);
    if (!PictureFits(bytes, com_filesize)) Sys_FatalError("Draw_CachePic: %s is damaged", path);
    auto* pic = reinterpret_cast<pic_header_t*>(bytes);
    W_SwapPicHeader(pic);
    if (std::strcmp(path, kPlayerPicture) == 0) {
        // Draw_TransPicRemap needs the palette indices later, and the temporary block that holds
        // them is released below.
        D.player_texels.assign(pic->data, pic->data + size_t(pic->width) * pic->height);
        D.player_width = pic->width;
        D.player_height = pic->height;
    }
    gl_pic_info_t info{GL_LoadTexture("", pic->width, pic->height, pic->data, 0, 1), 0, 0, 1, 1};
    gl_picture_t picture{NewHeader(pic->width, pic->height, info), info};
    Hunk_GetHighUsed(); // releases the temporary block
    D.cached.emplace_back(path, picture);
    return picture.header;
}

// Codes wrap to 0..255 and pick a cell in a grid of 16 x 16: code 65 is column 1, row 4, so s
// starts at 0.0625 and t at 0.25. Spaces and characters wholly above the screen are skipped.
void Draw_CharAt(int x, int y, int code) {
    code &= 255;
    if (code == 32 || y <= -8) return;
    int column = code & 15, row = code >> 4;
    GL_BindTextureNumber(D.charset_texture);
    gl_pic_info_t cell{0, column / 16.0f, row / 16.0f, column / 16.0f + 0.0625f, row / 16.0f + 0.0625f};
    Quad(float(x), float(y), 8, 8, cell);
}

void Draw_Pic(int x, int y, pic_header_t* picture) {
    const gl_pic_info_t* info = Draw_PictureInfo(picture);
    if (!info) return;
    // Comes before the bind, since the flush binds the scrap textures itself.
    if (D.scrap_dirty) Scrap_FlushToTextures();
    glColor4f(1, 1, 1, 1);
    GL_BindTextureNumber(info->texture_number);
    Quad(float(x), float(y), float(picture->width), float(picture->height), *info);
}

void Draw_PicWithAlpha(int x, int y, pic_header_t* picture, float alpha) {
    const gl_pic_info_t* info = Draw_PictureInfo(picture);
    if (!info) return;
    if (D.scrap_dirty) Scrap_FlushToTextures();
    // With the alpha test left on, a low alpha could make the test reject the picture instead of
    // blending it.
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, alpha);
    GL_BindTextureNumber(info->texture_number);
    Quad(float(x), float(y), float(picture->width), float(picture->height), *info);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
}

void Draw_TransPic(int x, int y, pic_header_t* picture) {
    // Unlike Draw_Pic, a picture partly off the screen is fatal here. The sums are 64-bit so that
    // a large x or y cannot overflow past the test.
    if (x < 0 || y < 0 || int64_t{x} + picture->width > vid.width || int64_t{y} + picture->height > vid.height)
        Sys_FatalError("Draw_TransPic: bad coordinates");
    Draw_Pic(x, y, picture);
}

void Draw_TransPicRemap(int x, int y, pic_header_t* picture, const uint8_t* translation) {
    // Nothing to draw from until the player picture was cached.
    if (D.player_texels.empty() || D.player_width <= 0 || D.player_height <= 0) return;
    GL_BindTextureNumber(D.translate_texture);
    static uint8_t image[kTranslateSide * kTranslateSide * 4];
    for (int v = 0; v < kTranslateSide; v++) {
        // Picks the nearest source row for each of the 64 output rows, and the inner loop does the
        // same for columns: with a width of 48, u = 10 reads column 480 / 64 = 7.
        const uint8_t* row = D.player_texels.data() + size_t(v * D.player_height / kTranslateSide) * D.player_width;
        for (int u = 0; u < kTranslateSide; u++) {
            uint8_t index = row[u * D.player_width / kTranslateSide];
            uint8_t* out = image + (v * kTranslateSide + u) * 4;
            // Transparency is decided on the original index, before translation, so recolouring
            // cannot fill the holes.
            if (index == 255) std::memset(out, 0, 4);
            else std::memcpy(out, gl_video.table_8to24 + translation[index] * 4, 4);
        }
    }
    // Uploaded anew on each call, because the translation may differ from the last one.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, kTranslateSide, kTranslateSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glColor3f(1, 1, 1);
    // The picture argument gives only the size; the texels come from the cached player picture.
    Quad(float(x), float(y), float(picture->width), float(picture->height), {0, 0, 0, 1, 1});
}

void Draw_ConsoleBack(int lines) {
    if (!D.conback.header) return;
    int h = vid.height;
    // The background slides down with its bottom edge at lines and grows more opaque on the way.
    // On a screen 200 high the threshold is 150: 100 lines give an alpha of 0.8, 125 already give
    // 1, and above 150 it is drawn without blending.
    int three_quarters = 3 * h / 4;
    if (lines > three_quarters) Draw_Pic(0, lines - h, D.conback.header);
    else Draw_PicWithAlpha(0, lines - h, D.conback.header, three_quarters > 0 ? 1.2f * lines / three_quarters : 1.0f);
}

void Draw_BackTileRect(int x, int y, int width, int height) {
    if (!Visible(width, height) || !D.backtile) return;
    const gl_pic_info_t* tile = Draw_PictureInfo(D.backtile);
    if (!tile) return;
    glColor3f(1, 1, 1);
    GL_BindTextureNumber(tile->texture_number);
    // The coordinates come from the screen position, one repeat every 64 pixels, so neighbouring
    // rectangles continue the same pattern. At x = 32 with a width of 64, s runs from 0.5 to 1.5.
    Quad(float(x), float(y), float(width), float(height),
         {0, x / 64.0f, y / 64.0f, (x + width) / 64.0f, (y + height) / 64.0f});
}

void Draw_FillRect(int x, int y, int width, int height, int colour) {
    if (!Visible(width, height)) return;
    // Without a palette the rectangle is still drawn, in whatever colour is current.
    const uint8_t* rgb = host_palette ? host_palette + (colour & 255) * 3 : nullptr;
    glDisable(GL_TEXTURE_2D);
    if (rgb) glColor3f(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    PlainQuad(float(x), float(y), float(width), float(height));
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_DarkenScreen() {
    glEnable(GL_BLEND);
    // Texturing is off so that the last bound texture does not tint the black.
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, 0.8f);
    PlainQuad(0, 0, float(vid.width), float(vid.height));
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The darkening covers the status bar too, so it is marked to be drawn again.
    Sbar_MarkDirty();
}

void Draw_ShowDiskIcon() {
    if (!D.disc || !gl_video.usable) return;
    // Drawing to the front buffer shows the icon at once, without waiting for a buffer swap. The
    // back buffer must be selected again afterwards for the frame's own drawing.
    glDrawBuffer(GL_FRONT);
    Draw_Pic(vid.width - 24, 0, D.disc);
    glDrawBuffer(GL_BACK);
}

void Draw_HideDiskIcon() {}

void Draw_StampConsoleChar(int code, uint8_t* destination) {
    if (!D.have_conchars) return;
    code &= 255;
    // The set is 128 texels wide, so a row of characters takes 8 * 128 = 1024 bytes: code 65
    // starts at 4 * 1024 + 8 = 4104.
    const uint8_t* source = D.conchars + (code >> 4) * 1024 + (code & 15) * 8;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) {
            uint8_t texel = source[row * 128 + column];
            // The character set's background is 255 here.
            if (texel != 255) destination[row * 320 + column] = static_cast<uint8_t>(texel + 96);
        }
    }
}

void GL_Enter2DMode() {
    glViewport(0, 0, gl_video.draw_width, gl_video.draw_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts row 0 at the top with y growing downwards. Coordinates are in vid units while the
    // viewport is in drawing pixels, so the picture is scaled when the two differ.
    glOrtho(0, vid.width, vid.height, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    // The quads run clockwise on the screen, which OpenGL by default takes for back faces, so
    // culling would drop them.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
}
