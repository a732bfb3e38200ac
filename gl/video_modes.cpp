// GLMorvek's mode table: the windowed entry, the display's full-screen settings that pass the
// test, and the start mode the command line picks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/sys/sys.h"
#include "gl/video.h"

namespace {
// Builds the table of modes the program can start in and picks one entry from it.
// GL_ReadModeArguments turns the command line into input fields; GL_BuildModeTable then writes the
// windowed mode as entry 0, appends the full-screen settings that pass the test, and ends with
// SelectStartMode. The order matters, since searches take the first match and skip entry 0. A
// table without a usable start mode is reported through the text in fatal. The query functions at
// the end read the table held in gl_video.
constexpr int kSmallSizes[4][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
constexpr int kSmallDepths[3] = {16, 32, 24};

// half_width is not compared, so a wide setting halved to 1280 counts as a duplicate of a real
// 1280 entry with the same height, depth and rate.
bool SameSetting(const gl_video_mode_rec_t& a, const gl_video_mode_rec_t& b) {
    return a.width == b.width && a.height == b.height && a.bits_per_pixel == b.bits_per_pixel &&
           a.refresh_rate == b.refresh_rate;
}

// Adds a tested full-screen entry; false when it was a duplicate of one added in this call.
void AddFullscreen(gl_mode_table_t* t, int first_added, int width, int height, int bits, int refresh, bool may_halve,
                   bool no_adjust_aspect) {
    // The table's bounds are not checked here: the caller must make sure there is room for one
    // more entry.
    gl_video_mode_rec_t m{};
    m.type = GL_MODE_FULLSCREEN;
    m.width = width;
    m.height = height;
    m.dib = 1;
    m.fullscreen = 1;
    m.bits_per_pixel = bits;
    m.refresh_rate = refresh;
    // A setting more than twice as wide as it is high is halved: 1280 x 480 becomes 640 with
    // half_width set, since 960 is below 1280, while 640 x 480 stays. The 64-bit product keeps the
    // doubling from overflowing.
    if (may_halve && !no_adjust_aspect && int64_t{m.height} * 2 < m.width) {
        m.width /= 2;
        m.half_width = 1;
    }
    // Described after the halving, so the text shows the width that is stored.
    GL_DescribeMode(&m);
    for (int i = first_added; i < t->count; i++) {
        if (SameSetting(t->modes[i], m)) return;
    }
    t->modes[t->count++] = m;
}

// The next depth of the start-mode search; 0 ends it. A start outside the four known depths
// goes on with 32 and 24.
int NextDepth(int bits) {
    // Starting from 16 the search goes on to 32 and 24; starting from 32 it tries only 24 after
    // it, never 16.
    switch (bits) {
    case 15: return 16;
    case 16: return 32;
    case 32: return 24;
    case 24: return 0;
    default: return 32;
    }
}

// Gives the first match in table order, or -1. Width and depth must be equal; without match_height
// the first entry of that width wins, whatever its height.
int FindEntry(const gl_mode_table_t& t, int width, int height, bool match_height, int bits) {
    for (int i = 1; i < t.count; i++) {
        const gl_video_mode_rec_t& m = t.modes[i];
        if (m.width == width && (!match_height || m.height == height) && m.bits_per_pixel == bits) return i;
    }
    return -1;
}

// Choices are tried in a fixed order: a window, then a mode number, then the desktop's size, then
// a search by size and depth. When it ends with fatal set, selected has not been written.
void SelectStartMode(const gl_mode_table_input_t& in, gl_mode_table_t* t) {
    if (in.window || in.fullwindow) {
        if (in.palettised_desktop) {
            t->fatal = "Can't run in non-RGB mode";
            return;
        }
        t->windowed = true;
        t->window_by_command_line = true;
        t->selected = 0;
        t->selected_bits = t->modes[0].bits_per_pixel;
        return;
    }
    // A count of 1 means only the windowed entry exists.
    if (t->count <= 1) {
        t->fatal = "No RGB fullscreen modes available";
        return;
    }
    t->windowed = false;
    if (in.mode_arg >= 0) {
        t->selected = in.mode_arg;
        // A number past the end is kept as selected, but the depth then comes from the desktop so
        // that no unfilled entry is read.
        t->selected_bits = in.mode_arg < t->count ? t->modes[in.mode_arg].bits_per_pixel : in.desktop.bits_per_pixel;
        return;
    }
    if (in.current) {
        // Entry 1 exists, because a count of 1 or less has returned above. It takes the desktop's
        // size but keeps its own depth, which becomes selected_bits.
        t->modes[1].width = in.desktop.width;
        t->modes[1].height = in.desktop.height;
        t->selected = 1;
        t->selected_bits = t->modes[1].bits_per_pixel;
        t->desktop_flag = true;
        return;
    }
    // Zero or negative arguments count as not given: the search then uses width 640, the desktop's
    // depth and any height.
    int width = in.width_arg > 0 ? in.width_arg : 640;
    int bits = in.bpp_arg > 0 ? in.bpp_arg : in.desktop.bits_per_pixel;
    bool match_height = in.height_arg > 0;
    int height = in.height_arg;
    // The forced entry skips the display test. It goes at the end, so an earlier entry that
    // matches is still found first.
    if (in.force && t->count < GL_MAX_VIDEO_MODES) {
        gl_video_mode_rec_t m{};
        m.type = GL_MODE_FULLSCREEN;
        m.width = width;
        // Without "-height" the forced entry takes the usual 4:3 shape at the desktop's rate.
        m.height = match_height ? height : width * 3 / 4;
        m.dib = 1;
        m.fullscreen = 1;
        m.bits_per_pixel = bits;
        m.refresh_rate = in.desktop.refresh_rate;
        GL_DescribeMode(&m);
        t->modes[t->count++] = m;
    }
    // Each round tries one depth. On a 16-bit desktop with 640 listed only at 32, the first round
    // fails and the second selects the 32-bit entry.
    for (;;) {
        int found = FindEntry(*t, width, height, match_height, bits);
        if (found >= 0) {
            t->selected = found;
            t->selected_bits = bits;
            return;
        }
        // A depth given on the command line is tried alone, without falling back to others.
        if (in.bpp_arg > 0) break;
        bits = NextDepth(bits);
        if (bits == 0) break;
    }
    t->fatal = "Specified video mode not available";
}
} // namespace

void GL_DescribeMode(gl_video_mode_rec_t* m) {
    std::snprintf(m->description, sizeof(m->description), "%dx%dx%d %dHz", m->width, m->height, m->bits_per_pixel,
                  m->refresh_rate);
}

void GL_BuildModeTable(const gl_mode_table_input_t& in, gl_mode_table_t* t) {
    t->count = 0;
    t->printed.clear();
    t->fatal.clear();
    t->desktop_flag = false;

    gl_video_mode_rec_t& w = t->modes[0];
    w = {};
    w.type = GL_MODE_WINDOWED;
    w.dib = 1;
    if (in.width_arg > 0) w.width = in.width_arg;
    else if (in.fullwindow) w.width = in.desktop.width;
    else w.width = 640;
    if (w.width < GL_MIN_WINDOW_WIDTH) w.width = GL_MIN_WINDOW_WIDTH;
    // Uses the width after it was raised to its minimum, so the default shape stays 4:3: 640 * 240
    // / 320 gives 480.
    if (in.height_arg > 0) w.height = in.height_arg;
    else if (in.fullwindow) w.height = in.desktop.height;
    else w.height = w.width * 240 / 320;
    if (w.height < GL_MIN_WINDOW_HEIGHT) w.height = GL_MIN_WINDOW_HEIGHT;
    w.bits_per_pixel = in.desktop.bits_per_pixel;
    w.refresh_rate = in.desktop.refresh_rate;
    GL_DescribeMode(&w);
    t->count = 1;

    int first_added = t->count;
    int last_refresh = in.desktop.refresh_rate;
    for (const gl_display_mode_t& d : in.display_modes) {
        // Taken before the filters below, so even a skipped setting passes its rate on. The small
        // sizes use the last rate listed, or the desktop's if the list is empty.
        last_refresh = d.refresh_rate;
        if (d.bits_per_pixel < 15 || d.width > GL_MAX_MODE_SIDE || d.height > GL_MAX_MODE_SIDE) continue;
        // Goes on instead of leaving the loop, so last_refresh still reaches the end of the list
        // when the table is full.
        if (t->count >= GL_MAX_VIDEO_MODES) continue;
        // Without a test function no full-screen setting is accepted.
        if (!in.test_mode || !in.test_mode(d)) continue;
        AddFullscreen(t, first_added, d.width, d.height, d.bits_per_pixel, d.refresh_rate, true, in.no_adjust_aspect);
    }
    // Small sizes are tried at each depth in addition to what the display listed; AddFullscreen
    // drops those already present.
    for (int bits : kSmallDepths) {
        for (const auto& size : kSmallSizes) {
            if (t->count >= GL_MAX_VIDEO_MODES) break;
            gl_display_mode_t d{size[0], size[1], bits, last_refresh};
            if (!in.test_mode || !in.test_mode(d)) continue;
            AddFullscreen(t, first_added, d.width, d.height, bits, last_refresh, false, in.no_adjust_aspect);
        }
    }
    if (t->count == first_added) t->printed += "No fullscreen DIB modes found\n";
    SelectStartMode(in, t);
}

// Neighbouring entries with the same size and depth share a line, so 640 x 480 x 32 at 60 and 75
// ends in "60,75". The closing number counts those lines, not the table's entries.
std::string GL_DescribeModesText(const gl_video_mode_rec_t* modes, int count) {
    std::string out;
    char line[96];
    int lines = 0;
    const gl_video_mode_rec_t* last = nullptr;
    for (int i = 1; i < count; i++) {
        const gl_video_mode_rec_t& m = modes[i];
        if (last && last->width == m.width && last->height == m.height && last->bits_per_pixel == m.bits_per_pixel) {
            std::snprintf(line, sizeof(line), ",%i", m.refresh_rate);
        } else {
            std::snprintf(line, sizeof(line), "%s   %4i x %4i x %i : %i", lines ? "\n" : "", m.width, m.height,
                          m.bits_per_pixel, m.refresh_rate);
            lines++;
            last = &m;
        }
        out += line;
    }
    std::snprintf(line, sizeof(line), "\n%i modes\n", lines);
    return out + line;
}

void GL_ReadModeArguments(gl_mode_table_input_t* in) {
    // Leaves the output untouched when the option is missing or is the last argument. Text that
    // does not start with a number reads as 0.
    auto number = [](const char* option, int* out) {
        int at = COM_FindArg(option);
        if (!at || at + 1 >= com_argc) return;
        const char* text = com_argv[at + 1];
        long value = std::strtol(text, nullptr, 10);
        if (value > GL_MAX_MODE_SIDE && (std::strcmp(option, "-width") == 0 || std::strcmp(option, "-height") == 0))
            Sys_FatalError("Bad %s value: %s (at most %d)", option, text, GL_MAX_MODE_SIDE);
        // Depths and mode numbers far outside any table find no entry.
        *out = static_cast<int>(value < -1000000 ? -1000000 : value > 1000000 ? 1000000 : value);
    };
    number("-width", &in->width_arg);
    number("-height", &in->height_arg);
    number("-bpp", &in->bpp_arg);
    if (COM_FindArg("-mode")) {
        // Set before reading, so "-mode" without a number means mode 0 instead of leaving the
        // field as it was.
        in->mode_arg = 0;
        number("-mode", &in->mode_arg);
    }
    in->window = COM_FindArg("-window") != 0;
    in->fullwindow = COM_FindArg("-fullwindow") != 0;
    in->no_adjust_aspect = COM_FindArg("-noadjustaspect") != 0;
    in->force = COM_FindArg("-force") != 0;
    in->current = COM_FindArg("-current") != 0;
}

namespace {
// One record serves every call of VID_GetModeRecord, so a caller must copy what it needs before
// asking for another mode.
video_mode_rec_t shared_record;
video_mode_rec_t bad_record = {VIDMODE_WINDOW, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Bad mode"};
} // namespace

int VID_ModeCount() { return gl_video.table.count; }

const video_mode_rec_t* VID_GetModeRecord(int n) {
    // An index out of range gives the "Bad mode" record, so the result is never null.
    if (n < 0 || n >= gl_video.table.count) return &bad_record;
    const gl_video_mode_rec_t& m = gl_video.table.modes[n];
    shared_record = {};
    shared_record.mode_type = m.type;
    shared_record.width = m.width;
    shared_record.height = m.height;
    shared_record.dib = m.dib;
    shared_record.fullscreen = m.fullscreen;
    shared_record.bits_per_pixel = m.bits_per_pixel;
    shared_record.half_width = m.half_width;
    Str_CopyBounded(shared_record.description, m.description, sizeof(shared_record.description));
    return &shared_record;
}
