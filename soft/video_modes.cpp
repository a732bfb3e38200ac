// The video-mode table, its descriptions, the video console commands and the mode page.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys/sys.h"
#include "core/wad.h"
#include "devices/sound.h"
#include "platform/video_kit.h"
#include "soft/video.h"

// Builds the table of video modes and serves it to the console commands and the mode page.
// VID_BuildModeTable collects switches, driver modes and display modes into one input,
// VID_BuildModeTableFrom turns that into a result without writing the global table, and the result
// is then copied into video_modes and vid_layer. Entries 0 to 2 are windowed; full-screen entries
// start at 3, which is also the full-screen default. Entry 2 follows console variables, so the
// name and description lookups refresh it before they read the table. The page keeps only a
// selected position and rebuilds its item list when it draws or handles a key.
video_mode_rec_t video_modes[MAX_VIDEO_MODES];
int32_t video_mode_count;
video_mode_rec_t bad_video_mode = {VIDMODE_WINDOW, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Bad mode"};

namespace {
constexpr int kKitListLimit = 30; // places in the kit's list that may qualify
constexpr int kWideMinimum = 640;
constexpr int kMenuItems = 15;
constexpr int kMenuWindowedItems = 3;
constexpr int kMenuColumn = 104;
constexpr int kTestSeconds = 5;
constexpr int kNonsenseWidth = 42;
constexpr int kNonsenseHeight = 37;
constexpr int kSmallSizes[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
constexpr int kSmallBits[] = {8, 16, 32};

void Describe(video_mode_rec_t* m) { Str_FormatBounded(m->description, sizeof(m->description), "%dx%d", m->width, m->height); }

video_mode_rec_t WindowedEntry(int width, int height, int kit_mode, int stretched) {
    video_mode_rec_t m{};
    m.mode_type = VIDMODE_WINDOW;
    m.width = width;
    m.height = height;
    m.kit_mode = kit_mode;
    m.stretched = stretched;
    m.dib = 1;
    m.bits_per_pixel = 8;
    Describe(&m);
    return m;
}

// No mode may draw a larger frame than the rasteriser's tables hold.
bool FrameFits(int width, int height) {
    return width > 0 && height > 0 && width <= VID_MAX_WIDTH && height <= VID_MAX_HEIGHT;
}

// The copy keeps its kit mode and depth, so the same display mode shows a frame half as large:
// 640x480 becomes 320x240 with stretched set.
video_mode_rec_t Halved(const video_mode_rec_t& m) {
    video_mode_rec_t h = m;
    h.width /= 2;
    h.height /= 2;
    h.stretched = 1;
    Describe(&h);
    return h;
}

// BuildKitModes has to run before BuildDibModes, which appends at the count it finds and reads
// vga_low_seen.
struct table_builder_t {
    const video_table_input_t& in;
    video_table_result_t* out;

    void Print(const char* text) { out->printed += text; }
    video_mode_rec_t* At(int i) { return &out->modes[i]; }

    bool KitQualifies(const video_kit_mode_t& m, int place) const {
        return m.bits_per_pixel == 8 && FrameFits(m.width, m.height) && place < kKitListLimit;
    }

    // The first pass chooses the mode for entry 3, the second records the qualifying modes. If
    // nothing qualifies, the windowed entries and the default stay as they were.
    void BuildKitModes() {
        const std::vector<video_kit_mode_t>& list = in.kit_modes;
        if (list.empty()) return;
        // Positions in the list, -1 for none. widest_half ends at the narrowest mode of at least
        // 640, the one with the smallest half.
        int chosen = -1, smallest = -1, widest_half = -1;
        bool stretch_chosen = false;
        for (int i = 0; i < static_cast<int>(list.size()); i++) {
            const video_kit_mode_t& m = list[static_cast<size_t>(i)];
            // The flag is set even if the mode is not chosen, because the DIB steps depend on it.
            if (m.number == KIT_VGA_LOW_MODE) {
                out->vga_low_seen = true;
                if (!in.no_force_vga && KitQualifies(m, i)) {
                    chosen = i;
                    break;
                }
            }
            if (!KitQualifies(m, i)) continue;
            if (smallest < 0 || m.width < list[static_cast<size_t>(smallest)].width) smallest = i;
            if (m.width >= kWideMinimum &&
                (widest_half < 0 || m.width / 2 < list[static_cast<size_t>(widest_half)].width / 2)) {
                widest_half = i;
            }
        }
        if (chosen < 0) {
            // Halving pays only if it gives a narrower frame than the smallest real mode. With
            // 640x480 and 800x600, 320 is below 640, so 640x480 is chosen and halved to 320x240;
            // with 320x240 also listed, 320 is not below 320 and that mode is taken as it is.
            if (widest_half >= 0 && list[static_cast<size_t>(widest_half)].width / 2 < list[static_cast<size_t>(smallest)].width) {
                chosen = widest_half;
                stretch_chosen = true;
            } else {
                chosen = smallest;
            }
        }
        // Entry 3 is the default full-screen mode, so it exists only when one was chosen.
        if (chosen < 0) return;
        out->count = 4;
        for (int i = 0; i < static_cast<int>(list.size()) && out->count < MAX_VIDEO_MODES; i++) {
            const video_kit_mode_t& k = list[static_cast<size_t>(i)];
            if (!KitQualifies(k, i)) continue;
            video_mode_rec_t m{};
            m.mode_type = VIDMODE_KIT_FULLSCREEN;
            m.width = k.width;
            m.height = k.height;
            m.kit_mode = k.number;
            m.vga_low_mode = k.number == KIT_VGA_LOW_MODE;
            m.fullscreen = 1;
            m.bits_per_pixel = 8;
            Describe(&m);
            // A mode chosen unhalved goes only into entry 3; one chosen for halving is kept at
            // full size among the others and halved in entry 3.
            if (i == chosen && !stretch_chosen) {
                *At(3) = m;
                continue;
            }
            *At(out->count++) = m;
            if (i == chosen) *At(3) = Halved(m);
        }
        out->default_mode = 3;
    }

    int first_dib = 0;

    // Looks at DIB entries only, so a DIB mode may repeat a kit mode's size; BuildMenuItems merges
    // such pairs by their text.
    video_mode_rec_t* FindDib(int width, int height) {
        for (int i = first_dib; i < out->count; i++) {
            if (At(i)->width == width && At(i)->height == height) return At(i);
        }
        return nullptr;
    }

    // True only for a new entry; a size too large, a duplicate or a full table gives false.
    bool AddDib(int width, int height, int bits) {
        video_mode_rec_t m{};
        m.mode_type = VIDMODE_DIB_FULLSCREEN;
        m.width = width;
        m.height = height;
        m.dib = 1;
        m.fullscreen = 1;
        m.bits_per_pixel = bits;
        // 1280x480 becomes 640x480 with half_width set, while 960x480 stays, being exactly twice
        // as wide as high. The checks below see the reduced width.
        if (!in.no_adjust_aspect && m.width > 2 * m.height) {
            m.width /= 2;
            m.half_width = 1;
        }
        if (!FrameFits(m.width, m.height)) return false;
        if (video_mode_rec_t* same = FindDib(m.width, m.height)) {
            // Of two equal sizes the one with fewer bits stays.
            if (bits < same->bits_per_pixel) same->bits_per_pixel = bits;
            return false;
        }
        if (out->count >= MAX_VIDEO_MODES) return false;
        Describe(&m);
        *At(out->count++) = m;
        return true;
    }

    bool Test(int width, int height, int bits) const { return in.test_display_mode && in.test_display_mode(width, height, bits); }

    // Deeper modes are considered only if no 8-bit mode was added. Probing can then add small
    // sizes the display list left out, and a stretched entry may go in front.
    void BuildDibModes() {
        first_dib = out->count;
        bool added = false;
        for (const video_display_mode_t& d : in.display_modes) {
            if (out->count >= MAX_VIDEO_MODES) break;
            if (d.bits_per_pixel != 8 || d.width > VID_MAX_WIDTH || d.height > VID_MAX_HEIGHT) continue;
            if (Test(d.width, d.height, d.bits_per_pixel)) added |= AddDib(d.width, d.height, d.bits_per_pixel);
        }
        if (!added) {
            Print("No 8-bpp fullscreen DIB modes found\n");
            for (const video_display_mode_t& d : in.display_modes) {
                if (d.bits_per_pixel <= 8) continue;
                bool small = d.width <= VID_MAX_WIDTH && d.height <= VID_MAX_HEIGHT;
                // The width may reach twice the limit, because AddDib halves such a mode before it
                // applies FrameFits.
                bool wide = !in.no_adjust_aspect && d.width <= 2 * VID_MAX_WIDTH && d.width > 2 * d.height;
                if (!small && !wide) continue;
                if (Test(d.width, d.height, d.bits_per_pixel)) AddDib(d.width, d.height, d.bits_per_pixel);
            }
        }
        // A driver that accepts nonsense would accept anything: its answers then mean nothing.
        if (!Test(kNonsenseWidth, kNonsenseHeight, 8)) {
            for (const auto& size : kSmallSizes) {
                for (int bits : kSmallBits) {
                    if (out->count > MAX_VIDEO_MODES - 1) break;
                    video_mode_rec_t* present = FindDib(size[0], size[1]);
                    // Depths rise, so an entry already this shallow cannot be improved. One listed
                    // at 16 bits is still tested at 8, and AddDib lowers it if 8 is accepted.
                    if (present && present->bits_per_pixel <= bits) break;
                    if (Test(size[0], size[1], bits)) {
                        AddDib(size[0], size[1], bits);
                        break;
                    }
                }
            }
        }
        // Without the VGA low mode, DIB entries are built only when there are no kit entries, so
        // first_dib is 3 and an inserted copy lands in the default slot.
        if (!out->vga_low_seen) InsertStretchedDib();
        if (out->count == first_dib) {
            Print("No fullscreen DIB modes found\n");
        } else {
            out->default_mode = 3;
        }
    }

    // Applies the halving rule of BuildKitModes to the DIB entries.
    void InsertStretchedDib() {
        int wide = -1, smallest_width = 0;
        for (int i = first_dib; i < out->count; i++) {
            const video_mode_rec_t* m = At(i);
            if (i == first_dib || m->width < smallest_width) smallest_width = m->width;
            if (m->width >= kWideMinimum && (wide < 0 || m->width / 2 < At(wide)->width / 2)) wide = i;
        }
        if (wide < 0 || At(wide)->width / 2 >= smallest_width || out->count >= MAX_VIDEO_MODES) return;
        // Copied before the shift, which moves the entry that wide points to; the shift runs from
        // the top down so nothing is overwritten before it has moved.
        video_mode_rec_t copy = Halved(*At(wide));
        for (int i = out->count; i > first_dib; i--) *At(i) = *At(i - 1);
        out->count++;
        *At(first_dib) = copy;
    }
};

// The mode page's list: the three windowed entries, then the full-screen ones that fit.
struct menu_item_t {
    int mode;
    const char* text; // "" for a mode that does not fit in memory
    int width;
    bool vga;
};

// The caller provides kMenuItems places. A windowed entry that does not fit keeps its place with
// empty text, so the first three positions stay fixed; a full-screen one is left out.
int BuildMenuItems(menu_item_t* items) {
    int count = 0;
    for (int i = 0; i < kMenuWindowedItems && i < video_mode_count; i++) {
        const char* text = VID_ModeDescriptionIfFits(i);
        items[count++] = {i, text ? text : "", video_modes[i].width, false};
    }
    bool allow360 = COM_FindArg("-allow360") != 0;
    bool no_force_vga = COM_FindArg("-noforcevga") != 0;
    for (int n = kMenuWindowedItems; n < video_mode_count; n++) {
        const video_mode_rec_t& m = video_modes[n];
        if (!VID_ModeFitsMemory(m.width, m.height)) continue;
        if (m.width == 360 && !allow360) continue;
        menu_item_t item{n, m.description, m.width, m.vga_low_mode != 0};
        int same = -1;
        for (int k = kMenuWindowedItems; k < count; k++) {
            if (std::strcmp(items[k].text, item.text) == 0) same = k;
        }
        if (same >= 0) {
            // The later of two modes with equal text wins, unless the earlier is the VGA low mode
            // and -noforcevga is absent. Replacing works even when the list is full.
            if (!items[same].vga || no_force_vga) items[same] = item;
        } else if (count < kMenuItems) {
            items[count++] = item;
        }
    }
    // With fewer than three items std::max makes the range empty and not reversed.
    std::stable_sort(items + kMenuWindowedItems, items + std::max(count, kMenuWindowedItems),
                     [](const menu_item_t& a, const menu_item_t& b) { return a.width < b.width; });
    return count;
}

int menu_selection;

int ItemX(int index) { return 16 + (index % 3) * kMenuColumn; }

void VidNumModes_f() {
    if (video_mode_count == 1) Console_Print("%d video mode is available\n", video_mode_count);
    else Console_Print("%d video modes are available\n", video_mode_count);
}

void VidDescribeCurrentMode_f() {
    const char* name = VID_ModeLongName(vid_layer.current_mode);
    Console_Print("%s\n", name ? name : "Bad mode");
}

void VidDescribeMode_f() {
    const char* name = VID_ModeLongName(Str_ToInt(Cmd_ArgValue(1)));
    if (!name) {
        Console_Print("Bad mode\n");
        return;
    }
    Console_Print("%s\n", name);
}

void VidDescribeModes_f() {
    bool short_of_memory = false;
    for (int i = 0; i < video_mode_count; i++) {
        // This call refreshes entry 2, so the memory test below sees its current size.
        const char* name = VID_ModeLongName(i);
        if (VID_ModeFitsMemory(video_modes[i].width, video_modes[i].height)) {
            Console_Print("%2d: %s\n", i, name);
        } else {
            Console_Print("**: %s\n", name);
            short_of_memory = true;
        }
    }
    if (short_of_memory) Console_Print("\n[**: not enough system RAM for mode]\n");
}

void VidTestMode_f() {
    if (vid_layer.test_running) return;
    int mode = Str_ToInt(Cmd_ArgValue(1));
    float seconds = Str_ToFloat(Cmd_ArgValue(2));
    if (!std::isfinite(seconds) || seconds <= 0) seconds = VID_DEFAULT_TEST_SECONDS;
    VID_StartModeTest(mode, seconds);
}

// force_set is raised only around the mode change, and its earlier value comes back afterwards.
void VidForceMode_f() {
    if (vid_layer.test_running) return;
    bool forced = vid_layer.force_set;
    vid_layer.force_set = true;
    VID_SetMode(Str_ToInt(Cmd_ArgValue(1)), vid_layer.saved_palette);
    vid_layer.force_set = forced;
}

void VidMinimize_f() {
    if (vid_layer.display_state == VIDMODE_WINDOW) video_kit->show_window(KIT_SHOW_MINIMISED);
}
} // namespace

// Kit modes go first, because the decision on DIB modes counts the entries they left.
void VID_BuildModeTableFrom(const video_table_input_t& input, video_table_result_t* result) {
    *result = video_table_result_t{};
    result->modes[0] = WindowedEntry(320, 240, 0, 0);
    result->modes[1] = WindowedEntry(640, 480, 1, 1);
    result->modes[2] = WindowedEntry(800, 600, 2, 1);
    result->count = 3;
    // A desktop 641 wide gets the stretched 640x480 window; one exactly 640 wide gets 320x240.
    result->windowed_default = input.desktop_width >= 641 && !input.no_auto_stretch ? 1 : 0;
    result->default_mode = result->windowed_default;

    table_builder_t b{input, result};
    if (!input.dib_only) b.BuildKitModes();
    int kit_entries = result->count - 3;
    // DIB modes are the fallback when kit modes were skipped, gave nothing, or gave one entry with
    // the VGA low mode listed.
    if (!input.no_full_dib &&
        (input.dib_only || kit_entries == 0 || (kit_entries == 1 && result->vga_low_seen))) {
        b.BuildDibModes();
    }
}

// The table and its count must be stored before VID_UpdateConfigMode runs, since that edits entry
// 2 in place and does nothing while the count is below three.
void VID_BuildModeTable() {
    const video_kit_t* kit = video_kit;
    if (!kit->start_windowed()) Sys_FatalError("Couldn't register window class");
    kit->register_driver("PACK8.DRV");

    video_table_input_t in;
    in.dib_only = COM_FindArg("-dibonly") != 0;
    in.no_full_dib = COM_FindArg("-nofulldib") != 0;
    in.no_auto_stretch = COM_FindArg("-noautostretch") != 0;
    in.no_adjust_aspect = COM_FindArg("-noadjustaspect") != 0;
    in.no_force_vga = COM_FindArg("-noforcevga") != 0;
    int sw, sh;
    kit->screen_size(&sw, &sh);
    in.desktop_width = sw;

    int driver = 0, detected = 0;
    if (!in.dib_only) {
        bool vesa = !COM_FindArg("-nowindirect") && !COM_FindArg("-nowd") && !COM_FindArg("-novesa") && !sys_is_nt;
        bool ddraw = !COM_FindArg("-nodirectdraw") && !COM_FindArg("-noddraw") && !COM_FindArg("-nodd");
        kit->clear_drivers();
        kit->register_driver("VGA8.DRV");
        if (vesa) {
            kit->register_driver("LINEAR8.DRV");
            if (!COM_FindArg("-novbeaf")) kit->register_driver("ACCEL8.DRV");
        }
        if (ddraw) kit->register_driver("DDRAW8.DRV");
        kit->register_driver("PACK8.DRV");
        kit->detect(&driver, &detected);
        for (const uint8_t* m = kit->available_modes(); *m != KIT_MODE_LIST_END; m++) {
            video_kit_mode_t k{*m, 0, 0, 0};
            kit->mode_resolution(*m, &k.width, &k.height, &k.bits_per_pixel);
            in.kit_modes.push_back(k);
        }
    }
    kit_display_mode_t d;
    for (int i = 0; kit->list_display_mode(i, &d); i++) in.display_modes.push_back({d.width, d.height, d.bits_per_pixel});
    in.test_display_mode = [kit](int w, int h, int bits) { return kit->test_display_mode(w, h, bits); };

    video_table_result_t result;
    VID_BuildModeTableFrom(in, &result);
    std::copy(result.modes, result.modes + MAX_VIDEO_MODES, video_modes);
    video_mode_count = result.count;
    vid_layer.default_mode = result.default_mode;
    vid_layer.windowed_default = result.windowed_default;
    if (!result.printed.empty()) Console_Print("%s", result.printed.c_str());

    if (!in.kit_modes.empty() && !kit->start(driver, detected)) {
        kit->shutdown();
        Sys_FatalError("%s", kit->error_text());
    }
    kit->set_suspend_callback(VID_SuspendCallback);
    VID_UpdateConfigMode();
}

// A variable out of range is written back at its limit. Lookups call this before reading, so a
// changed variable shows without rebuilding the table.
void VID_UpdateConfigMode() {
    if (video_mode_count < 3) return;
    video_mode_rec_t& m = video_modes[2];
    float stretch = vid_stretch_by_2.number;
    // Clamping first keeps a huge value from overflowing the int. The cast drops fractions, so 0.5
    // counts as off, as do NaN and infinities.
    m.stretched = std::isfinite(stretch) && static_cast<int>(std::clamp(stretch, -2.0f, 2.0f)) != 0 ? 1 : 0;
    // Limits double when stretching, so the least size is 640x400 and not 320x200, and half the
    // greatest size still fits the rasteriser's limits.
    int k = m.stretched ? 2 : 1;
    auto follow = [](const char* name, float value, float low, float high) {
        float fitted = std::isfinite(value) ? std::clamp(value, low, high) : low;
        // NaN becomes the lower limit and, since it compares unequal to everything, is also
        // written back.
        if (fitted != value) Cvar_SetFloat(name, fitted);
        return static_cast<int>(fitted);
    };
    m.width = follow("vid_config_x", vid_config_x.number, 320.0f * k, float(VID_MAX_WIDTH * k));
    m.height = follow("vid_config_y", vid_config_y.number, 200.0f * k, float(VID_MAX_HEIGHT * k));
    Describe(&m);
}

int VID_ModeCount() { return video_mode_count; }

const video_mode_rec_t* VID_GetModeRecord(int n) {
    if (n < 0 || n >= video_mode_count) return &bad_video_mode;
    return &video_modes[n];
}

const char* VID_ModeDescription(int n) {
    VID_UpdateConfigMode();
    if (n < 0 || n >= video_mode_count) return nullptr;
    return video_modes[n].description;
}

const char* VID_ModeDescriptionIfFits(int n) {
    VID_UpdateConfigMode();
    if (n < 0 || n >= video_mode_count) return nullptr;
    if (!VID_ModeFitsMemory(video_modes[n].width, video_modes[n].height)) return nullptr;
    return video_modes[n].description;
}

// The next call overwrites this static buffer, so the text must be used or copied first;
// VID_ModeLongName has its own under the same rule.
const char* VID_ModeShortName(int n) {
    static char text[64];
    VID_UpdateConfigMode();
    if (n < 0 || n >= video_mode_count) return nullptr;
    const video_mode_rec_t& m = video_modes[n];
    Str_FormatBounded(text, sizeof(text), "%s %s", m.description, m.fullscreen ? "fullscreen" : "windowed");
    return text;
}

const char* VID_ModeLongName(int n) {
    static char text[128];
    VID_UpdateConfigMode();
    if (n < 0 || n >= video_mode_count) return nullptr;
    const video_mode_rec_t& m = video_modes[n];
    if (m.mode_type == VIDMODE_KIT_FULLSCREEN)
        Str_FormatBounded(text, sizeof(text), "%s fullscreen %s", m.description, video_kit->mode_name(m.kit_mode));
    else if (m.mode_type == VIDMODE_DIB_FULLSCREEN)
        Str_FormatBounded(text, sizeof(text), "%s fullscreen DIB", m.description);
    else
        Str_FormatBounded(text, sizeof(text), "%s windowed", m.description);
    return text;
}

void VID_RegisterModeCommands() {
    Cmd_AddCommand("vid_testmode", VidTestMode_f);
    Cmd_AddCommand("vid_nummodes", VidNumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VidDescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VidDescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VidDescribeModes_f);
    Cmd_AddCommand("vid_forcemode", VidForceMode_f);
    Cmd_AddCommand("vid_minimize", VidMinimize_f);
}

void VID_DrawModesMenu() {
    menu_item_t items[kMenuItems];
    int count = BuildMenuItems(items);
    menu_selection = std::clamp(menu_selection, 0, std::max(count - 1, 0));

    pic_header_t* pic = Draw_CachePic("gfx/vidmodes.lmp");
    M_DrawPicture((320 - pic->width) / 2, 4, pic);

    M_PrintHighlight(104, 36, "Windowed Modes");
    for (int i = 0; i < std::min(count, kMenuWindowedItems); i++) {
        bool current = items[i].mode == vid_layer.current_mode;
        (current ? M_PrintPlain : M_PrintHighlight)(ItemX(i), 52, items[i].text);
    }
    if (count > kMenuWindowedItems) {
        M_PrintHighlight(96, 68, "Fullscreen Modes");
        for (int i = kMenuWindowedItems; i < count; i++) {
            bool current = items[i].mode == vid_layer.current_mode;
            (current ? M_PrintPlain : M_PrintHighlight)(ItemX(i), 84 + ((i - kMenuWindowedItems) / 3) * 8, items[i].text);
        }
    }

    char line[80];
    if (vid_layer.test_running) {
        Str_FormatBounded(line, sizeof(line), "TESTING %s", count ? items[menu_selection].text : "");
        M_PrintHighlight(104, 156, line);
        M_PrintHighlight(72, 172, "Please wait 5 seconds...");
    } else {
        M_PrintHighlight(72, 132, "Press Enter to set mode");
        M_PrintHighlight(48, 148, "T to test mode for 5 seconds");
        // Each short name is formatted into line before the next is requested, because both come
        // from the same static buffer.
        const char* current = VID_ModeShortName(vid_layer.current_mode);
        Str_FormatBounded(line, sizeof(line), "D to set default: %s", current ? current : "");
        M_PrintHighlight(16, 164, line);
        const char* saved = VID_ModeShortName(static_cast<int>(_vid_default_mode_win.number));
        Str_FormatBounded(line, sizeof(line), "Current default: %s", saved ? saved : "");
        M_PrintHighlight(24, 172, line);
        M_PrintHighlight(120, 188, "Esc to exit");
    }

    // Matches the text rows: item 3 gives 8 + 76 = 84, the first full-screen row, and item 1 gives
    // 0 + 76 - 24 = 52, the windowed row.
    int y = (menu_selection / 3) * 8 + 76;
    if (menu_selection < kMenuWindowedItems) y -= 24;
    M_DrawChar((menu_selection % 3) * kMenuColumn + 8, y, 12 + (static_cast<int>(host_elapsed_time * 4) & 1));
}

int VID_ModesMenuSelection() { return menu_selection; }
void VID_SetModesMenuSelection(int selection) { menu_selection = selection; }

// The grid has three columns and its last row may be short. With a count of at least 1 and a
// selection inside the list, the result is inside it too.
int VID_ModesMenuMove(int selection, int key, int count) {
    int last = count - 1;
    switch (key) {
    case K_UPARROW:
        // Wraps to the bottom row in the same column, or one row higher if that place is missing.
        // With 8 items, 1 goes to -2 and then 7, while 2 goes to -1, 8 and back to 5.
        selection -= 3;
        if (selection < 0) {
            selection += 3 * ((count + 2) / 3);
            while (selection > last) selection -= 3;
        }
        return selection;
    case K_DOWNARROW:
        selection += 3;
        // The remainder is the column, so a move past the end lands in the top row: with 8 items,
        // 7 becomes 10 and then 1.
        if (selection > last) selection %= 3;
        return selection;
    case K_LEFTARROW:
        if (selection % 3 == 0) {
            selection += 2;
            if (selection > last) selection = last;
        } else {
            selection--;
        }
        return selection;
    case K_RIGHTARROW:
        if (selection % 3 == 2) selection -= 2;
        else selection++;
        // In a short last row the wrap comes early: with 8 items, 7 becomes 8 and then 6.
        if (selection > last) selection -= selection % 3;
        return selection;
    default: return selection;
    }
}

// Every key is ignored during a test, Escape included.
void VID_ModesMenuKey(int key) {
    if (vid_layer.test_running) return;
    menu_item_t items[kMenuItems];
    int count = BuildMenuItems(items);
    if (count == 0) return;
    // The list can be shorter than at the last draw, so the stored position is clamped before it
    // is used as an index.
    menu_selection = std::clamp(menu_selection, 0, count - 1);
    S_LocalSound("misc/menu1.wav");

    const menu_item_t& item = items[menu_selection];
    switch (key) {
    case K_ESCAPE: menu_options(); return;
    case K_ENTER:
        // Empty text marks a windowed mode that does not fit in memory, which can be selected but
        // neither set nor tested.
        if (item.text[0]) VID_SetMode(item.mode, vid_layer.saved_palette);
        return;
    case 'd':
    case 'D':
        VID_EndFirstPresentWait();
        // Stores the mode in use, not the one under the cursor, so a mode has to be set before it
        // can be made the default.
        Cvar_SetFloat("_vid_default_mode_win", static_cast<float>(vid_layer.current_mode));
        return;
    case 't':
    case 'T':
        if (item.text[0]) VID_StartModeTest(item.mode, kTestSeconds);
        return;
    default: menu_selection = VID_ModesMenuMove(menu_selection, key, count); return;
    }
}
