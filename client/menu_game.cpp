/*
 * Implements the pages for starting, loading, saving and joining games and for player setup. Each
 * page has an entry function that prepares its state, a draw function that only shows that state,
 * and a key function that changes it or opens another page. Most game actions are not carried out
 * here but added as text to the command buffer, in the order they must run. Cursors are globals
 * that outlive their page, so a page reopens where it was left. Load and save share one cursor and
 * one slot table; setup and the name maker hand the edited name over in setup_name.
 */
#include "client/menu_game.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_help.h"
#include "client/menu_lan.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/wad.h"
#include "net/ipx.h"
#include "net/net.h"
#include "net/udp.h"
#include "render/renderer.h"
#include "render/screen.h"
#include "server/server.h"

int32_t main_cursor;
int32_t singleplayer_cursor;
int32_t load_cursor;
char save_slot_text[SAVE_SLOT_COUNT][SAVE_SLOT_TEXT_SIZE];
// Set when the slot's file could be opened; its contents are not judged here.
int32_t save_slot_loadable[SAVE_SLOT_COUNT];
int32_t multiplayer_cursor;
// Starts on the last row, "Accept Changes".
int32_t setup_cursor = 5;
char setup_hostname[SETUP_TEXT_SIZE];
char setup_name[SETUP_TEXT_SIZE];
int32_t setup_top;
int32_t setup_bottom;
char namemaker_text[SETUP_TEXT_SIZE];
int32_t namemaker_row;
int32_t namemaker_column;
int32_t net_cursor;
int32_t net_item_count = 4;

namespace {
constexpr int kMainItems = 5;
constexpr int kSinglePlayerItems = 3;
constexpr int kMultiPlayerItems = 3;
constexpr int kSetupItems = 6;
constexpr int kNameMakerRows = 17;
constexpr int kColourLimit = 13;
constexpr char kUnusedSlot[] = "--- UNUSED SLOT ---";
// A save file's first line and comment word lie well inside this.
constexpr size_t kSlotReadLimit = 4096;

// UPARROW and DOWNARROW on a page's list; true when the key was one of them.
bool MoveCursor(int key, int32_t* cursor, int count) {
    if (key != K_UPARROW && key != K_DOWNARROW) return false;
    M_SoundMove();
    *cursor = M_StepCursor(*cursor, key == K_UPARROW ? -1 : 1, count);
    return true;
}

bool AnyTransportReady() { return ipx_ready || tcpip_ready; }

// A row that is no transport counts as not ready, which is what makes NetStep pass over it.
bool TransportReady(int cursor) {
    if (cursor == NET_TRANSPORT_IPX) return ipx_ready != 0;
    if (cursor == NET_TRANSPORT_TCPIP) return tcpip_ready != 0;
    return false;
}

void DrawPictureList(const char* title, const char* items, int cursor) {
    M_DrawPlaqueAndTitle(title);
    M_DrawPictureTransparent(72, 32, Draw_CachePic(items));
    // The 20 pixel step has to match the spacing of the entries inside the items picture: cursor 2
    // puts the dot at y 72.
    M_DrawMenuDot(54, 32 + cursor * 20);
}

// The cvar's number as a whole value, in range.
int32_t IntOf(float value) {
    // Casting a float outside the int range is undefined. The upper bound is exclusive because
    // 2147483648 is one past the largest int; a NaN fails the test too and gives 0.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

// The cvar packs both rows in one number, top in the sixteens: 77 gives top 4 and bottom 13.
void ReadColours() {
    int32_t colour = IntOf(_cl_color.number);
    setup_top = colour / 16;
    setup_bottom = colour % 16;
}

void DrawSlots(const char* title) {
    M_DrawPlaqueAndTitle(title, false);
    for (int i = 0; i < SAVE_SLOT_COUNT; i++) M_PrintHighlight(16, 32 + 8 * i, save_slot_text[i]);
    M_DrawChar(8, 32 + 8 * load_cursor, M_BlinkingCursor());
}

// The keys both slot pages share; true when the key was taken.
bool SlotKey(int key) {
    switch (key) {
    case K_ESCAPE: menu_singleplayer(); return true;
    case K_UPARROW:
    case K_LEFTARROW:
        M_SoundMove();
        // Both pages move this one cursor, so the slot picked for saving is also the one offered
        // for loading.
        load_cursor = M_StepCursor(load_cursor, -1, SAVE_SLOT_COUNT);
        return true;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        M_SoundMove();
        load_cursor = M_StepCursor(load_cursor, 1, SAVE_SLOT_COUNT);
        return true;
    default: return false;
    }
}

// The network page's cursor after `key`, passing transports that are not available; at most one
// round of the list.
void NetStep(int key) {
    // The bound matters when no transport is ready: after a full round the cursor is back where it
    // began instead of looping forever.
    for (int steps = 0; steps < net_item_count; steps++) {
        net_cursor = M_StepCursor(net_cursor, key == K_UPARROW ? -1 : 1, net_item_count);
        if (TransportReady(net_cursor)) return;
    }
}
} // namespace

// Entries.
void menu_singleplayer() { M_EnterPage(MENU_STATE_SINGLEPLAYER); }

// The slots are scanned again at each opening, so a game saved since then shows up.
void menu_load() {
    M_EnterPage(MENU_STATE_LOAD);
    M_ScanSaveSlots();
}

void menu_save() {
    // Does nothing unless a local server is running with exactly one player slot and no
    // intermission is showing; the caller's page then stays open.
    if (!server_level.running || cl.intermission || server_persistent.player_slots != 1) return;
    M_EnterPage(MENU_STATE_SAVE);
    M_ScanSaveSlots();
}

void menu_multiplayer() { M_EnterPage(MENU_STATE_MULTIPLAYER); }

void menu_setup() {
    M_EnterPage(MENU_STATE_SETUP);
    Str_CopyBounded(setup_hostname, net_hostname.text ? net_hostname.text : "", sizeof(setup_hostname));
    // A name already in the field is kept, because the name maker returns through here with its
    // result in setup_name. The host name and the colours are read afresh each time.
    if (!setup_name[0]) Str_CopyBounded(setup_name, _cl_name.text ? _cl_name.text : "", sizeof(setup_name));
    ReadColours();
}

void menu_namemaker() {
    M_EnterPage(MENU_STATE_NAME_MAKER);
    // Edits go to a copy, so leaving the name maker with Escape keeps setup_name as it was.
    Str_CopyBounded(namemaker_text, setup_name, sizeof(namemaker_text));
}

void M_EnterNetMenu() {
    // With no transport ready NetStep would have no row to stop on, so the multiplayer page is
    // shown instead.
    if (!AnyTransportReady()) {
        menu_multiplayer();
        return;
    }
    M_EnterPage(MENU_STATE_NET);
    net_item_count = 4;
    // Steps back one row so that NetStep, moving down, tries the remembered row first: 2 becomes
    // 1, then 2 again. A cursor beyond the four rows becomes -1 and starts at row 0.
    net_cursor = net_cursor < 4 ? net_cursor - 1 : -1;
    M_SoundMove();
    NetStep(K_DOWNARROW);
}

// Save slots.
void M_ReadSaveSlotText(const uint8_t* bytes, size_t length, char text[SAVE_SLOT_TEXT_SIZE]) {
    size_t at = 0;
    // The version line; "load" checks it.
    while (at < length && bytes[at] != '\n') at++;
    auto blank = [](uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r'; };
    while (at < length && blank(bytes[at])) at++;
    size_t word = 0;
    // The text is terminated here and after each stored character, so it is a valid string
    // wherever the loop stops.
    text[0] = 0;
    // A 0 byte ends the shown text as it would end the read word.
    while (at < length && bytes[at] != 0 && !blank(bytes[at]) && word < static_cast<size_t>(SAVE_SLOT_WORD_LIMIT)) {
        // Characters beyond the buffer are still counted but no longer stored; the title is cut,
        // not rejected.
        if (word < SAVE_SLOT_TEXT_SIZE - 1) {
            text[word] = bytes[at] == '_' ? ' ' : static_cast<char>(bytes[at]);
            text[word + 1] = 0;
        }
        word++;
        at++;
    }
}

// The slot number in the file name is the one the load and save pages put in their commands, so
// the two must stay in step.
void M_ScanSaveSlots() {
    for (int i = 0; i < SAVE_SLOT_COUNT; i++) {
        // Set before the file is tried, so a slot whose file cannot be opened keeps this text and
        // stays unloadable.
        Str_CopyBounded(save_slot_text[i], kUnusedSlot, sizeof(save_slot_text[i]));
        save_slot_loadable[i] = 0;
        std::string path = std::string(com_gamedir) + "/s" + std::to_string(i) + ".sav";
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) continue;
        uint8_t bytes[kSlotReadLimit];
        size_t length = std::fread(bytes, 1, sizeof(bytes), file);
        std::fclose(file);
        // Replaces the unused text even when no title is found; such a slot shows blank but can be
        // chosen.
        M_ReadSaveSlotText(bytes, length, save_slot_text[i]);
        save_slot_loadable[i] = 1;
    }
}

// Main page.
void M_Main_Draw() { DrawPictureList("gfx/ttl_main.lmp", "gfx/mainmenu.lmp", main_cursor); }

void M_Main_Key(int key, int) {
    if (MoveCursor(key, &main_cursor, kMainItems)) return;
    if (key == K_ESCAPE) {
        M_CloseMenus();
        // Gives back the place menu_main parked. The next demo starts only if the loop was active,
        // no demo is playing and there is no connection.
        cl_conn.demo_index = menu_saved_demo_index;
        if (cl_conn.demo_index != -1 && !cl_conn.playing_back && cl_conn.state != CONN_CONNECTED) CL_PlayNextDemo();
        return;
    }
    if (key != K_ENTER) return;
    menu_enter_sound = 1;
    switch (main_cursor) {
    case 0: menu_singleplayer(); break;
    case 1: menu_multiplayer(); break;
    case 2: menu_options(); break;
    case 3: menu_help(); break;
    // The last row, 4, is quit.
    default: menu_quit(); break;
    }
}

// Single player.
void M_SinglePlayer_Draw() { DrawPictureList("gfx/ttl_sgl.lmp", "gfx/sp_menu.lmp", singleplayer_cursor); }

void M_SinglePlayer_Key(int key, int) {
    if (MoveCursor(key, &singleplayer_cursor, kSinglePlayerItems)) return;
    if (key == K_ESCAPE) {
        menu_main();
        return;
    }
    if (key != K_ENTER) return;
    menu_enter_sound = 1;
    switch (singleplayer_cursor) {
    case 0: {
        bool running = server_level.running != 0;
        // Asked only when a running game would be lost; a refusal leaves the page open with
        // nothing queued.
        if (running && !SCR_ModalQuery("Are you sure you want to\nstart a new game?\n", 0)) return;
        // The page state is left as it is; with the keys in the game M_Render draws no menu.
        key_dest = KEYDEST_GAME;
        // The order counts: the old game is left before the player limit is set, and the map
        // starts last.
        if (running) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("maxplayers 1\n");
        Cbuf_AddText("map start\n");
        break;
    }
    case 1: menu_load(); break;
    default: menu_save(); break;
    }
}

// Load and save.
void M_Load_Draw() { DrawSlots("gfx/p_load.lmp"); }
void M_Save_Draw() { DrawSlots("gfx/p_save.lmp"); }

void M_Load_Key(int key, int) {
    if (SlotKey(key) || key != K_ENTER) return;
    M_SoundEnter();
    // An unused slot sounds but keeps the page open.
    if (!save_slot_loadable[load_cursor]) return;
    M_CloseMenus();
    // The plaque is started before the load command is queued, so it is requested ahead of the
    // work it covers.
    SCR_StartLoadingPlaque();
    char line[32];
    std::snprintf(line, sizeof(line), "load s%i\n", load_cursor);
    Cbuf_AddText(line);
}

// Unlike loading, any slot is accepted, and a used one is taken without a question.
void M_Save_Key(int key, int) {
    if (SlotKey(key) || key != K_ENTER) return;
    M_CloseMenus();
    char line[32];
    std::snprintf(line, sizeof(line), "save s%i\n", load_cursor);
    Cbuf_AddText(line);
}

// Multiplayer.
void M_MultiPlayer_Draw() {
    DrawPictureList("gfx/p_multi.lmp", "gfx/mp_menu.lmp", multiplayer_cursor);
    if (!AnyTransportReady()) M_PrintPlain(52, 148, "No Communications Available");
}

void M_MultiPlayer_Key(int key, int) {
    if (MoveCursor(key, &multiplayer_cursor, kMultiPlayerItems)) return;
    if (key == K_ESCAPE) {
        menu_main();
        return;
    }
    if (key != K_ENTER) return;
    menu_enter_sound = 1;
    // The first two rows both lead to the network page, and do nothing while no transport is
    // ready.
    if (multiplayer_cursor < 2) {
        if (AnyTransportReady()) M_EnterNetMenu();
    } else {
        menu_setup();
    }
}

// Player setup.
void M_Setup_Draw() {
    // One y position for each cursor row, matching the labels below; a new row needs an entry here
    // and a higher kSetupItems.
    static const int kRows[kSetupItems] = {40, 56, 80, 104, 128, 152};
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    M_PrintHighlight(64, 40, "Hostname");
    M_DrawFramedBox(160, 32, 16, 1);
    M_PrintHighlight(168, 40, setup_hostname);
    M_PrintHighlight(64, 56, "Your name");
    M_DrawFramedBox(160, 48, 16, 1);
    M_PrintPlain(168, 56, setup_name);
    M_PrintHighlight(64, 80, "Name Maker");
    M_PrintHighlight(64, 104, "Shirt color");
    M_PrintHighlight(64, 128, "Pants color");
    M_DrawFramedBox(64, 144, 14, 1);
    M_PrintHighlight(72, 152, "Accept Changes");
    M_DrawFramedBox(160, 64, 8, 8);
    // The table must be rebuilt before the picture is drawn, or the player would show the previous
    // colours. Rows become palette positions by the factor 16: row 4 starts at 64.
    M_BuildPlayerTranslation(setup_top * 16, setup_bottom * 16);
    M_DrawTranslatedPicture(176, 76, Draw_CachePic("gfx/menuplyr.lmp"));

    M_DrawChar(56, kRows[setup_cursor], M_BlinkingCursor());
    // Sits just behind the last character: a host name of 5 characters puts it at x 168 + 40 =
    // 208.
    if (setup_cursor == 0) M_DrawChar(168 + 8 * static_cast<int>(std::strlen(setup_hostname)), 40, M_TextCursor());
    if (setup_cursor == 1) M_DrawChar(168 + 8 * static_cast<int>(std::strlen(setup_name)), 56, M_TextCursor());
}

void M_Setup_Key(int key, int character) {
    switch (key) {
    case K_ESCAPE:
        // The field has to be reset by hand, as menu_setup would otherwise find it filled and keep
        // the abandoned edit.
        Str_CopyBounded(setup_name, _cl_name.text ? _cl_name.text : "", sizeof(setup_name));
        menu_multiplayer();
        return;
    case K_UPARROW:
    case K_DOWNARROW: MoveCursor(key, &setup_cursor, kSetupItems); break;
    case K_HOME:
    case K_END:
        M_SoundMove();
        setup_cursor = key == K_HOME ? 0 : kSetupItems - 1;
        break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        // The two text rows have no sideways movement inside the text.
        if (setup_cursor < 2) return;
        M_SoundChange();
        if (setup_cursor == 3) setup_top += key == K_LEFTARROW ? -1 : 1;
        if (setup_cursor == 4) setup_bottom += key == K_LEFTARROW ? -1 : 1;
        break;
    case K_SPACE:
    case K_ENTER:
        if (setup_cursor < 2) return;
        if (setup_cursor == 2) {
            menu_namemaker();
            return;
        }
        // Counts up like the right arrow, then leaves the switch so that the wrap at the end
        // applies.
        if (setup_cursor == 3 || setup_cursor == 4) {
            M_SoundChange();
            (setup_cursor == 3 ? setup_top : setup_bottom)++;
            break;
        }
        {
            // The name goes inside quotes: bytes that would end the line or the quotes stay out.
            std::string name;
            for (const char* p = setup_name; *p; p++)
                if (!M_BreaksCommandLine(static_cast<uint8_t>(*p))) name += *p;
            std::string line = "name \"" + name + "\"\n";
            Cbuf_AddText(line.c_str());
            // Set directly and not through a command line, so this text needs no filtering for
            // quotes.
            Cvar_Set("hostname", setup_hostname);
            char colours[32];
            std::snprintf(colours, sizeof(colours), "color %i %i\n", setup_top, setup_bottom);
            Cbuf_AddText(colours);
            menu_enter_sound = 1;
            menu_multiplayer();
        }
        return;
    case K_BACKSPACE:
        if (setup_cursor == 0) M_Backspace(setup_hostname);
        if (setup_cursor == 1) M_Backspace(setup_name);
        break;
    default:
        // Quotes are allowed here but not in the name, which ends up inside a quoted "name"
        // command.
        if (setup_cursor == 0) M_TypeInto(setup_hostname, SETUP_TEXT_LIMIT, character, true);
        if (setup_cursor == 1) M_TypeInto(setup_name, SETUP_TEXT_LIMIT, character);
        break;
    }
    // Both rows wrap over 0 to 13: 14 becomes 0 and -1 becomes 13. A larger value read from the
    // cvar, such as 15, also becomes 0 at the next key that gets this far.
    if (setup_top > kColourLimit) setup_top = 0;
    if (setup_top < 0) setup_top = kColourLimit;
    if (setup_bottom > kColourLimit) setup_bottom = 0;
    if (setup_bottom < 0) setup_bottom = kColourLimit;
}

// Name maker.
void M_NameMaker_Draw() {
    M_PrintHighlight(48, 16, "Your name");
    M_DrawFramedBox(120, 8, 16, 1);
    M_PrintPlain(128, 16, namemaker_text);
    // Shows each of the 256 character codes once; the code is 16 x row + column, which
    // M_NameMaker_Key computes again for the chosen cell.
    for (int row = 0; row < 16; row++)
        for (int column = 0; column < 16; column++) M_DrawChar(32 + 16 * column, 40 + 8 * row, 16 * row + column);
    M_DrawFramedBox(136, 176, 2, 1);
    M_PrintHighlight(144, 184, "OK");
    // Row 16 is the "OK" box below the grid and has no columns. In the grid the cursor stands 8
    // pixels left of its character, in the gap between columns.
    if (namemaker_row == 16) M_DrawChar(128, 184, M_BlinkingCursor());
    else M_DrawChar(24 + 16 * namemaker_column, 40 + 8 * namemaker_row, M_BlinkingCursor());
}

void M_NameMaker_Key(int key, int character) {
    switch (key) {
    case K_ESCAPE: menu_setup(); return;
    case K_UPARROW:
    case K_DOWNARROW: MoveCursor(key, &namemaker_row, kNameMakerRows); return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        M_SoundMove();
        // The column also moves while "OK" is selected and counts again once the cursor is back in
        // the grid.
        namemaker_column = M_StepCursor(namemaker_column, key == K_LEFTARROW ? -1 : 1, 16);
        return;
    case K_PGDN:
    case K_PGUP:
        M_SoundMove();
        namemaker_row = key == K_PGDN ? 16 : 0;
        return;
    case K_HOME:
    case K_END:
        M_SoundMove();
        namemaker_column = key == K_HOME ? 0 : 15;
        return;
    case K_BACKSPACE: M_Backspace(namemaker_text); return;
    case K_SPACE:
    case K_ENTER:
        if (namemaker_row == 16) {
            // Must come before menu_setup, which keeps a filled setup_name. An empty one is
            // replaced there by the name in the cvar.
            Str_CopyBounded(setup_name, namemaker_text, sizeof(setup_name));
            menu_setup();
            return;
        }
        {
            int cell = 16 * namemaker_row + namemaker_column;
            size_t length = std::strlen(namemaker_text);
            // Row 4, column 1 is cell 65, the letter A. Cell 0 would end the string, and line ends
            // and the quote would break the command that later carries the name. Codes above 127
            // can be picked here though they cannot be typed.
            if (length < SETUP_TEXT_LIMIT && !M_BreaksCommandLine(cell)) {
                namemaker_text[length] = static_cast<char>(cell);
                namemaker_text[length + 1] = 0;
            }
        }
        return;
    default: M_TypeInto(namemaker_text, SETUP_TEXT_LIMIT, character); return;
    }
}

// Network transport.
void M_Net_Draw() {
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    M_DrawPictureTransparent(72, 70, Draw_CachePic(ipx_ready ? "gfx/netmen3.lmp" : "gfx/dim_ipx.lmp"));
    M_DrawPictureTransparent(72, 89, Draw_CachePic(tcpip_ready ? "gfx/netmen4.lmp" : "gfx/dim_tcp.lmp"));
    // The fifth entry needs an item count of 5; M_EnterNetMenu sets it to 4.
    if (net_item_count == 5) M_DrawPictureTransparent(72, 108, Draw_CachePic("gfx/netmen5.lmp"));

    static const char* const kIpxHelp[4] = {" Novell network LANs    ", " or Windows 95 DOS-box. ",
                                            "                        ", "(LAN=Local Area Network)"};
    static const char* const kTcpHelp[4] = {" Commonly used to play  ", " over the Internet, but ",
                                            " also used on a Local   ", " Area Network.          "};
    M_DrawFramedBox(56, 134, 24, 4);
    // On a row that is neither transport the help box stays empty.
    const char* const* help = net_cursor == NET_TRANSPORT_IPX ? kIpxHelp : net_cursor == NET_TRANSPORT_TCPIP ? kTcpHelp : nullptr;
    if (help)
        for (int line = 0; line < 4; line++) M_PrintHighlight(64, 142 + 8 * line, help[line]);
    M_DrawMenuDot(54, 32 + 20 * net_cursor);
}

void M_Net_Key(int key, int) {
    switch (key) {
    case K_ESCAPE: menu_multiplayer(); return;
    case K_UPARROW:
    case K_DOWNARROW:
        M_SoundMove();
        NetStep(key);
        return;
    case K_ENTER:
        menu_enter_sound = 1;
        // Checked again here, since NetStep can leave the cursor on a row that is not ready when
        // it finds none.
        if (TransportReady(net_cursor)) M_EnterLanConfig();
        return;
    default: return;
    }
}
