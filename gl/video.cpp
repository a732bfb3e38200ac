// GLMorvek's window, display mode and rendering context: start, mode changes, the driver's facts
// and extensions, the default state, the colour tables, the gamma ramp, presenting, window
// messages and shutdown.
#include "gl/video.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/keys.h"
#include "client/menu.h"
#include "client/sbar.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/host.h"
#include "core/host_cmd.h"
#include "core/sys/sys.h"
#include "devices/cdaudio.h"
#include "devices/input.h"
#include "devices/sound_output.h"
#include "gl/screen_update.h"
#include "platform/events.h"

gl_video_layer_t gl_video;

cvar_rec_t vid_fullscreen = CVAR("vid_fullscreen", "1", 1);
cvar_rec_t vid_width = CVAR("vid_width", "640", 1);
cvar_rec_t vid_height = CVAR("vid_height", "480", 1);
cvar_rec_t vid_refreshrate = CVAR("vid_refreshrate", "60", 1);
cvar_rec_t _windowed_mouse = CVAR("_windowed_mouse", "1", 1);
cvar_rec_t gl_ztrick = CVAR("gl_ztrick", "1");
cvar_rec_t vid_hwgammacontrol = CVAR("vid_hwgammacontrol", "2");
cvar_rec_t vid_vsync = CVAR("vid_vsync", "1", 1);

// The driver's texts for the configuration writer; null until a context is current.
const char* gl_vendor;
const char* gl_renderer;
const char* gl_version;

namespace {
gl_video_layer_t& L = gl_video;
constexpr char kTitle[] = "GLMorvek";
constexpr unsigned kTexture0Sgis = 0x835E;
constexpr unsigned kTexture0Arb = 0x84C0;

using select_texture_fn = void (*)(GLenum);
using mtexcoord_fn = void (*)(GLenum, GLfloat, GLfloat);
select_texture_fn select_texture;
mtexcoord_fn mtexcoord;
bool ReadDriverString(GLenum name, std::string* out) {
    const GLubyte* text = glGetString(name);
    *out = text ? reinterpret_cast<const char*>(text) : "";
    return text != nullptr;
}

bool InWindow() { return L.display_state == VIDMODE_WINDOW; }

void CaptureIfPlaying() {
    if (_windowed_mouse.number != 0 && key_dest == KEYDEST_GAME) {
        IN_CaptureMouse();
        IN_ConcealCursor();
    } else {
        IN_ReleaseMouse();
        IN_RevealCursor();
    }
}

void ReadDriverFacts() {
    ReadDriverString(GL_VENDOR, &L.vendor);
    ReadDriverString(GL_RENDERER, &L.renderer);
    ReadDriverString(GL_VERSION, &L.version);
    ReadDriverString(GL_EXTENSIONS, &L.extensions);
    gl_vendor = L.vendor.c_str();
    gl_renderer = L.renderer.c_str();
    gl_version = L.version.c_str();
    Console_Print("GL_VENDOR: %s\n", gl_vendor);
    Console_Print("GL_RENDERER: %s\n", gl_renderer);
    Console_Print("GL_VERSION: %s\n", gl_version);
    L.powervr = Str_CompareNoCaseN(gl_renderer, "PowerVR", 7) == 0;
    L.permedia = Str_CompareNoCaseN(gl_renderer, "Permedia", 8) == 0;

    gl_multitexture_t mt = GL_ChooseMultitexture(L.extensions.c_str(), COM_FindArg("-nomtex") != 0);
    L.multitexture = L.arb_multitexture = false;
    if (mt.available) {
        const char* select_name = mt.arb ? "glActiveTextureARB" : "glSelectTextureSGIS";
        const char* coord_name = mt.arb ? "glMultiTexCoord2fARB" : "glMTexCoord2fSGIS";
        select_texture = reinterpret_cast<select_texture_fn>(GLContext_ProcAddress(select_name));
        mtexcoord = reinterpret_cast<mtexcoord_fn>(GLContext_ProcAddress(coord_name));
        if (select_texture && mtexcoord) {
            Console_Print("%s", mt.printed);
            L.multitexture = true;
            L.arb_multitexture = mt.arb;
        }
    }
    GL_SetDefaultState();
}

void FindSwapControl() {
    if (COM_FindArg("-noswapctrl")) return;
    // Setting the interval the driver already has tells whether it takes one at all.
    if (!GLContext_SetSwapInterval(1) && !GLContext_SetSwapInterval(0)) return;
    L.swap_control = true;
    Console_Print("Vsync control extensions found\n");
    Cvar_RegisterVariable(&vid_vsync, [] { L.reapply_swap = true; });
}

void SaveGammaRamp() {
    L.gamma_available = false;
    if (COM_FindArg("-nohwgamma")) return;
    // A ramp that reads but cannot be written back is no ramp of ours.
    if (GLContext_ReadGammaRamp(L.saved_ramp) && GLContext_WriteGammaRamp(L.saved_ramp)) L.gamma_available = true;
}

void RestoreGammaRamp() {
    if (!L.gamma_available) return;
    if (!GLContext_WriteGammaRamp(L.saved_ramp)) Console_Print("VID_Gamma_Restore: failed on SetDeviceGammaRamp\n");
    L.custom_on_device = false;
}

void SetFullscreenStyle(gl_video_mode_rec_t& m) {
    if (vid_refreshrate.number > 59) m.refresh_rate = static_cast<int>(vid_refreshrate.number);
    gl_window_style_t style = L.table.desktop_flag ? GL_WINDOW_DESKTOP : GL_WINDOW_FULLSCREEN;
    if (!GLContext_ApplyWindowMode(m.width * (m.half_width ? 2 : 1), m.height, style, m.refresh_rate, 0, 0))
        Sys_FatalError("Couldn't set fullscreen DIB mode");
    L.display_state = VIDMODE_DIB_FULLSCREEN;
    L.window_x = L.window_y = 0;
}

void SetWindowedStyle(const gl_video_mode_rec_t& m) {
    gl_display_mode_t screen = GLContext_DesktopMode();
    gl_window_style_t style = m.width == screen.width && m.height == screen.height ? GL_WINDOW_POPUP : GL_WINDOW_CAPTIONED;
    int x = std::max(0, (screen.width - m.width) / 2), y = std::max(0, (screen.height - m.height) / 2);
    if (2 * y < x) x /= 2;
    if (!GLContext_ApplyWindowMode(m.width, m.height, style, 0, x, y)) Sys_FatalError("Couldn't create DIB window");
    L.display_state = VIDMODE_WINDOW;
    L.window_x = x;
    L.window_y = y;
}

void OpenWindowOnce(const gl_video_mode_rec_t& m) {
    if (GLContext_WindowExists()) return;
    if (!GLContext_OpenWindow(kTitle, m.width, m.height)) {
        Events_ShowErrorBox("Error", "ChoosePixelFormat failed");
        Sys_FatalError("bSetupPixelFormat failed");
    }
}

bool SetMode(int index) {
    int count = L.table.count;
    if (L.table.windowed ? index != 0 : (index < 1 || index >= count)) Sys_FatalError("Bad video mode");
    int disabled = scr_disabled_for_loading;
    scr_disabled_for_loading = 1;
    CDAudio_PauseTrack();
    gl_video_mode_rec_t& m = L.table.modes[index];
    OpenWindowOnce(m);
    if (m.type == GL_MODE_WINDOWED) {
        SetWindowedStyle(m);
        CaptureIfPlaying();
    } else if (m.type == GL_MODE_FULLSCREEN) {
        SetFullscreenStyle(m);
        IN_CaptureMouse();
        IN_ConcealCursor();
    } else {
        Sys_FatalError("VID_SetMode: Bad mode type in modelist");
    }
    vid.width = m.width;
    vid.height = m.height;
    vid.page_count = 2;
    L.draw_width = m.width;
    L.draw_height = m.height;
    VID_UpdateWindowRect();
    CDAudio_ResumeTrack();
    scr_disabled_for_loading = disabled;

    if (host_palette) VID_ApplyPalette(host_palette);
    L.current_mode = index;
    Events_DispatchWindowMessages();
    Key_ResetAll();
    Console_Print("Video mode %s initialized.\n", VID_ModeName(index));
    vid.recalc_view = 1;
    IN_OpenMouse();
    return true;
}

bool DiffersFromSelected() {
    const gl_video_mode_rec_t& m = L.table.modes[L.table.selected];
    if (vid_fullscreen.number == 0) return m.type == GL_MODE_FULLSCREEN;
    return m.type == GL_MODE_WINDOWED || m.refresh_rate != static_cast<int>(vid_refreshrate.number);
}

bool SizeDiffers() {
    const gl_video_mode_rec_t& m = L.table.modes[L.table.selected];
    return static_cast<int>(vid_width.number) != m.width || static_cast<int>(vid_height.number) != m.height;
}

void Unlock_f() {
    L.locked = false;
    VID_WriteModeToCvars();
}

void Test_f() {
    if (L.locked || (!DiffersFromSelected() && !SizeDiffers())) return;
    gl_video_mode_rec_t kept = L.table.modes[L.table.selected];
    VID_Restart();
    if (SCR_ModalQuery("Would you like to keep this\nvideo mode? (y/n)\n", GL_TEST_SECONDS)) return;
    char text[16];
    Str_FormatBounded(text, sizeof(text), "%i", kept.width);
    Cvar_Set("vid_width", text);
    Str_FormatBounded(text, sizeof(text), "%i", kept.height);
    Cvar_Set("vid_height", text);
    Str_FormatBounded(text, sizeof(text), "%i", kept.refresh_rate);
    Cvar_Set("vid_refreshrate", text);
    Cvar_Set("vid_fullscreen", kept.type == GL_MODE_FULLSCREEN ? "1" : "0");
    VID_Restart();
}

void DescribeCurrentMode_f() {
    const char* name = VID_ModeLongName(L.current_mode);
    if (name) Console_Print("%s\n", name);
}

void DescribeModes_f() {
    bool desktop = L.table.desktop_flag;
    L.table.desktop_flag = false;
    Console_Print("%s", GL_DescribeModesText(L.table.modes, L.table.count).c_str());
    L.table.desktop_flag = desktop;
}
} // namespace

void GL_ReadDriverFacts() { ReadDriverFacts(); }

bool GL_ExtensionListedIn(const char* list, const char* name) {
    if (!list || !name || !*name || std::strchr(name, ' ')) return false;
    size_t n = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[n] == '\0' || at[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

bool GL_ExtensionListed(const char* name) { return GL_ExtensionListedIn(L.extensions.c_str(), name); }

gl_multitexture_t GL_ChooseMultitexture(const char* extensions, bool no_mtex) {
    gl_multitexture_t mt;
    if (no_mtex) return mt;
    mt.printed = "Multitexture extensions found.\n";
    if (GL_ExtensionListedIn(extensions, "GL_SGIS_multitexture")) {
        mt.available = true;
    } else if (GL_ExtensionListedIn(extensions, "GL_ARB_multitexture")) {
        mt.available = true;
        mt.arb = true;
    } else {
        mt.printed = "";
    }
    return mt;
}

void GL_SelectTextureSGIS(unsigned unit) {
    if (!select_texture) return;
    select_texture(L.arb_multitexture ? unit - kTexture0Sgis + kTexture0Arb : unit);
}

void GL_MTexCoord2fSGIS(unsigned unit, float s, float t) {
    if (!mtexcoord) return;
    mtexcoord(L.arb_multitexture ? unit - kTexture0Sgis + kTexture0Arb : unit, s, t);
}

void VID_BuildColourTables(const uint8_t* palette, uint8_t* t24, uint8_t* t15) {
    for (int i = 0; i < 256; i++) {
        t24[4 * i] = palette[3 * i];
        t24[4 * i + 1] = palette[3 * i + 1];
        t24[4 * i + 2] = palette[3 * i + 2];
        t24[4 * i + 3] = i == 255 ? 0 : 255;
    }
    for (int i = 0; i < 32768; i++) {
        int r = (i & 31) * 8 + 4, g = ((i >> 5) & 31) * 8 + 4, b = ((i >> 10) & 31) * 8 + 4;
        int best = 0, best_distance = 0x7FFFFFFF;
        for (int c = 0; c < 256; c++) {
            int dr = r - palette[3 * c], dg = g - palette[3 * c + 1], db = b - palette[3 * c + 2];
            int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) {
                best_distance = distance;
                best = c;
            }
        }
        t15[i] = static_cast<uint8_t>(best);
    }
}

void VID_ApplyPalette(const uint8_t* palette) {
    static uint8_t last[768];
    static bool built = false;
    // The 15-to-8 search is long; a palette seen last time gives the same tables.
    if (built && std::memcmp(last, palette, sizeof(last)) == 0) return;
    VID_BuildColourTables(palette, L.table_8to24, L.table_15to8);
    std::memcpy(last, palette, sizeof(last));
    built = true;
}

void VID_ApplySoftwareGamma(uint8_t* palette, float gamma) {
    for (int i = 0; i < 768; i++) {
        double v = std::pow((palette[i] + 1) / 256.0, gamma) * 255 + 0.5;
        palette[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
}

bool VID_HardwareGammaActive(int control, bool available, bool fullscreen, bool active, bool minimised) {
    return control != 0 && available && active && !minimised && (fullscreen || control == 2);
}

void VID_SetGammaRamp(const uint16_t* ramp) {
    if (!L.gamma_available) return;
    std::memcpy(L.custom_ramp, ramp, sizeof(L.custom_ramp));
    L.has_custom_ramp = true;
    if (L.gamma_active && GLContext_WriteGammaRamp(L.custom_ramp)) L.custom_on_device = true;
}

int VID_UsesPalettedTextures() { return L.paletted_textures ? 1 : 0; }

void VID_BeginFrame(int* x, int* y, int* width, int* height) {
    *x = *y = 0;
    *width = L.draw_width;
    *height = L.draw_height;
}

void GL_SetDefaultState() {
    glClearColor(0.15f, 0.15f, 0.15f, 0);
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.666f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_FLAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Rows of any width, packed tight: a read-back of 322 pixels must not run past its buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

void GL_ReadDrawingRectangle(uint8_t* out, int width, int height) {
    if (width <= 0 || height <= 0) return;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; i++, out += 3) std::swap(out[0], out[2]);
}

void VID_Init(uint8_t* palette) {
    for (cvar_rec_t* v : {&vid_fullscreen, &vid_width, &vid_height, &vid_refreshrate, &_windowed_mouse, &gl_ztrick,
                          &vid_hwgammacontrol})
        Cvar_RegisterVariable(v, nullptr);
    Cmd_AddCommand("vid_unlock", Unlock_f);
    Cmd_AddCommand("vid_restart", VID_Restart);
    Cmd_AddCommand("vid_test", Test_f);
    Cmd_AddCommand("vid_describecurrentmode", DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemodes", DescribeModes_f);

    if (!GLContext_StartVideo()) Sys_FatalError("Couldn't set video mode: %s", GLContext_Error());
    gl_mode_table_input_t input;
    GL_ReadModeArguments(&input);
    input.desktop = GLContext_DesktopMode();
    L.desktop_bits = input.desktop.bits_per_pixel;
    gl_display_mode_t d;
    for (int i = 0; GLContext_ListDisplayMode(i, &d); i++) input.display_modes.push_back(d);
    input.test_mode = GLContext_TestDisplayMode;
    GL_BuildModeTable(input, &L.table);
    if (!L.table.printed.empty()) Console_Print("%s", L.table.printed.c_str());
    if (!L.table.fatal.empty()) Sys_FatalError("%s", L.table.fatal.c_str());

    if (int at = COM_FindArg("-gamma")) {
        L.gamma_allowed = false;
        // With no number after it the palette stays as it is.
        L.palette_gamma = at + 1 < com_argc ? Str_ToFloat(com_argv[at + 1]) : 1.0f;
        if (!std::isfinite(L.palette_gamma) || L.palette_gamma <= 0) L.palette_gamma = 1.0f;
    }

    L.mode_chosen = true;
    vid.warp_width_limit = 320;
    vid.warp_height_limit = 200;
    vid.colormap = host_colormap;
    if (vid.colormap) {
        uint32_t word;
        std::memcpy(&word, vid.colormap + 8192, 4);
        vid.fullbright_count = static_cast<int32_t>(256u - static_cast<uint32_t>(LittleLong(static_cast<int32_t>(word))));
    }

    if (palette) {
        if (L.gamma_allowed) {
            L.palette_gamma = 1.0f;
            Cvar_SetFloat("gl_gamma", L.palette_gamma);
        } else {
            VID_ApplySoftwareGamma(palette, L.palette_gamma);
        }
        VID_ApplyPalette(palette);
    }

    SetMode(L.table.selected);
    if (L.gamma_allowed) SaveGammaRamp();
    if (!GLContext_CreateContext())
        Sys_FatalError("Could not initialize GL (wglCreateContext failed).\n\nMake sure you are in 65535 color mode, "
                       "and try running -window.");
    if (!GLContext_MakeCurrent()) Sys_FatalError("VID_Init: wglMakeCurrent failed");
    ReadDriverFacts();
    FindSwapControl();

    char path[COM_PATH_SIZE + 16];
    Str_FormatBounded(path, sizeof(path), "%s/glmorvek", com_gamedir);
    Sys_MakeDirectory(path);
    // Mesa offers no shared texture palette; only a driver that lists it gets the paletted path.
    if (!COM_FindArg("-no8bit") && GL_ExtensionListed("GL_EXT_shared_texture_palette") &&
        GLContext_ProcAddress("glColorTableEXT")) {
        Console_Print("8-bit GL extensions enabled.\n");
        L.paletted_textures = true;
    }

    menu_video_open_hook = VID_OpenModesMenu;
    menu_video_draw_hook = VID_DrawModesMenu;
    menu_video_key_hook = VID_ModesMenuKey;
    L.usable = true;
    if (COM_FindArg("-fullsbar")) L.powervr = true;
    VID_BuildResolutionList();
    if (COM_FindArg("-width") || COM_FindArg("-height") || COM_FindArg("-bpp") || COM_FindArg("-window")) L.locked = true;
}

void VID_Restart() {
    if (L.locked) return;
    if (!DiffersFromSelected() && !SizeDiffers()) {
        VID_WriteModeToCvars();
        SCR_ApplyConsoleSize();
        return;
    }
    int width = static_cast<int>(std::clamp(vid_width.number, -1e9f, 1e9f));
    int height = static_cast<int>(std::clamp(vid_height.number, -1e9f, 1e9f));
    int refresh = static_cast<int>(std::clamp(vid_refreshrate.number, -1e9f, 1e9f));
    if (vid_fullscreen.number != 0) {
        int found = -1;
        for (int i = 1; i < L.table.count && found < 0; i++) {
            const gl_video_mode_rec_t& m = L.table.modes[i];
            if (m.width == width && m.height == height && m.bits_per_pixel == L.table.selected_bits &&
                m.refresh_rate == refresh)
                found = i;
        }
        if (found < 0) {
            Console_Print("%dx%dx%d %dHz is not a valid fullscreen mode\n", width, height, L.table.selected_bits, refresh);
            return;
        }
        L.table.windowed = false;
        L.table.selected = found;
    } else {
        if (width < GL_MIN_WINDOW_WIDTH) {
            Console_Print("Window width can't be less than 320\n");
            return;
        }
        if (height < GL_MIN_WINDOW_HEIGHT) {
            Console_Print("Window height can't be less than 200\n");
            return;
        }
        if (width > GL_MAX_MODE_SIDE) {
            Console_Print("Window width can't be more than 10000\n");
            return;
        }
        if (height > GL_MAX_MODE_SIDE) {
            Console_Print("Window height can't be more than 10000\n");
            return;
        }
        gl_video_mode_rec_t& w = L.table.modes[0];
        w.width = width;
        w.height = height;
        GL_DescribeMode(&w);
        L.table.windowed = true;
        L.table.selected = 0;
    }
    // One window and one context for the run: the window takes the new mode and every texture
    // stays valid.
    L.usable = false;
    SetMode(L.table.selected);
    if (!GLContext_MakeCurrent()) Sys_FatalError("VID_Restart: wglMakeCurrent failed");
    L.usable = true;
    L.reapply_swap = true;
    VID_WriteModeToCvars();
    SCR_ApplyConsoleSize();
}

void VID_WriteModeToCvars() {
    if (L.table.count == 0) return;
    const gl_video_mode_rec_t& m = L.table.modes[L.table.selected];
    char text[16];
    Str_FormatBounded(text, sizeof(text), "%i", m.width);
    Cvar_Set("vid_width", text);
    Str_FormatBounded(text, sizeof(text), "%i", m.height);
    Cvar_Set("vid_height", text);
    Str_FormatBounded(text, sizeof(text), "%i", m.refresh_rate);
    Cvar_Set("vid_refreshrate", text);
    Cvar_Set("vid_fullscreen", L.table.windowed ? "0" : "1");
}

const char* VID_ModeName(int n) {
    static char text[64];
    if (n < 0 || n >= L.table.count) return nullptr;
    if (L.table.desktop_flag) {
        const gl_video_mode_rec_t& m = L.table.modes[1];
        Str_FormatBounded(text, sizeof(text), "Desktop resolution (%ix%ix%i)", m.width, m.height, m.bits_per_pixel);
        return text;
    }
    return L.table.modes[n].description;
}

const char* VID_ModeLongName(int n) {
    static char text[96];
    const char* name = VID_ModeName(n);
    if (!name) return nullptr;
    if (L.table.modes[n].type == GL_MODE_FULLSCREEN) Str_FormatBounded(text, sizeof(text), "%s fullscreen", name);
    else if (InWindow()) Str_FormatBounded(text, sizeof(text), "%s windowed", name);
    else Str_CopyBounded(text, "windowed", sizeof(text));
    return text;
}

void VID_Present(view_rect_t*) {
    if (L.gamma_allowed) {
        L.gamma_active = VID_HardwareGammaActive(static_cast<int>(vid_hwgammacontrol.number), L.gamma_available,
                                                 L.display_state == VIDMODE_DIB_FULLSCREEN, L.app_active, L.minimised);
        if (L.gamma_active != L.gamma_active_before) {
            if (L.gamma_active && L.has_custom_ramp) {
                if (GLContext_WriteGammaRamp(L.custom_ramp)) L.custom_on_device = true;
            } else if (L.custom_on_device) {
                RestoreGammaRamp();
            }
            L.gamma_active_before = L.gamma_active;
        }
    }
    if (L.swap_control && L.reapply_swap && vid_vsync.text && *vid_vsync.text)
        GLContext_SetSwapInterval(vid_vsync.number != 0 ? 1 : 0);
    L.reapply_swap = false;
    GLContext_SwapBuffers();
    if (InWindow()) CaptureIfPlaying();
    if (L.powervr) Sbar_MarkDirty();
}

void VID_OnAppActivate(bool active, bool minimised) {
    bool was_active = L.app_active;
    L.app_active = active;
    L.minimised = minimised;
    if (active && !was_active) SNDDMA_Unblock();
    if (!active && was_active) SNDDMA_Block();
    if (active) {
        if (L.display_state == VIDMODE_DIB_FULLSCREEN) {
            IN_CaptureMouse();
            IN_ConcealCursor();
            if (L.usable && L.display_mode_left) {
                L.display_mode_left = false;
                SetFullscreenStyle(L.table.modes[L.table.selected]);
            }
        } else if (_windowed_mouse.number != 0 && key_dest == KEYDEST_GAME) {
            IN_CaptureMouse();
            IN_ConcealCursor();
        }
        return;
    }
    if (L.display_state == VIDMODE_DIB_FULLSCREEN) {
        IN_ReleaseMouse();
        IN_RevealCursor();
        if (L.usable) L.display_mode_left = true;
    } else if (_windowed_mouse.number != 0) {
        IN_ReleaseMouse();
        IN_RevealCursor();
    }
}

void VID_WindowProc(const window_message_t* msg) {
    switch (msg->kind) {
    case WINDOW_MSG_WHEEL: {
        int key = msg->delta > 0 ? K_MWHEELUP : K_MWHEELDOWN;
        Key_HandleKey(key, 0, 1);
        Key_HandleKey(key, 0, 0);
        return;
    }
    case WINDOW_MSG_CLOSE:
        if (cl_confirmquit.number == 0 || Events_AskYesNo("Confirm Exit", "Are you sure you want to quit?"))
            Events_SetQuitRequested(true);
        return;
    case WINDOW_MSG_MOVE:
        L.window_x = msg->x;
        L.window_y = msg->y;
        VID_UpdateWindowRect();
        return;
    case WINDOW_MSG_SIZE: L.minimised = msg->minimised != 0; return;
    case WINDOW_MSG_ACTIVATE:
        VID_OnAppActivate(msg->active != 0, msg->minimised != 0);
        Key_ResetAll();
        return;
    case WINDOW_MSG_KILLFOCUS:
        if (L.display_state == VIDMODE_DIB_FULLSCREEN) GLContext_MinimiseWindow();
        return;
    case WINDOW_MSG_KEY: {
        int key = IN_TranslateScanCode(msg->key_data);
        int character = (key == K_ALT || key == K_CTRL || key == K_SHIFT) ? 0 : msg->character;
        Key_HandleKey(key, character, msg->down);
        return;
    }
    case WINDOW_MSG_MOUSE: IN_MouseButtons(msg->buttons); return;
    default: return;
    }
}

void VID_UpdateWindowRect() {
    window_rect = {L.window_x, L.window_y, L.window_x + L.draw_width, L.window_y + L.draw_height};
    window_center[0] = (L.draw_width + 2 * L.window_x) / 2;
    window_center[1] = (L.draw_height + 2 * L.window_y) / 2;
    IN_ReclipCursor();
}

void VID_RestoreForError() { IN_ReleaseMouse(); }

void VID_ShutdownDisplay() {
    if (!L.mode_chosen) return;
    L.usable = false;
    if (L.gamma_allowed) RestoreGammaRamp();
    GLContext_CloseWindow();
    gl_vendor = gl_renderer = gl_version = nullptr;
    VID_OnAppActivate(false, false);
    L.display_state = VIDMODE_UNSET;
    L.mode_chosen = false;
}

int VID_IsAppActive() { return L.app_active ? 1 : 0; }
int VID_IsKitFullscreen() { return 0; }
int VID_IsMinimised() { return L.minimised ? 1 : 0; }
int VID_IsSuspended() { return 0; }
void VID_LockFrameBuffer() {}
void VID_UnlockFrameBuffer() {}
int VID_ForceUnlock() { return 0; }
void VID_RestoreLock(int) {}
void VID_ToggleWindowedMouse(int) {}
void VID_ApplyPaletteShift(uint8_t*) {}
void D_BeginBufferAccess() {}
void D_EndBufferAccess() {}
