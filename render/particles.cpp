/*
 * Runs all particle effects from one fixed pool whose records move between a free and an active
 * list. R_AllocParticles sizes the pool and R_ResetParticles frees every record; before that the
 * free list is null and spawning does nothing. The spawners take records through TakeParticle, set
 * kind, colour, motion and die_time, and stop early when none is left. R_AdvanceParticles then
 * returns expired records to the free list, plots the others, moves them and applies the rules of
 * their kind. Lifetimes are measured on cl.time. R_PointFile_f uses the same pool to show points
 * read from a text file.
 */
#include "render/particles.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/protocol.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/sys/sys.h"
#include "core/vertex_normals.h"
#include "core/zone.h"
#include "server/server.h"

particle_rec_t* particle_pool;
int32_t particle_count;
// After a reset each pool record is on exactly one of the two lists; both are linked through next.
particle_rec_t* free_particles;
particle_rec_t* active_particles;
// Runs on across trails, so the side and colour pattern of tracers continues from one call to the
// next.
int32_t particle_tracer_count;

namespace {
constexpr int burst_ramp[8] = {111, 109, 107, 105, 103, 101, 99, 97};
constexpr int burst_fast_ramp[8] = {111, 110, 109, 108, 107, 106, 104, 102};
// The number of entries must match the ramp limit tested in R_AdvanceParticles: 6 here, 8 for the
// two burst tables.
constexpr int fire_ramp[6] = {109, 107, 6, 5, 4, 3};

// Two turning speeds per normal are used, in radians per second; they are drawn once and shared by
// every entity.
float entity_angular_speeds[PARTICLE_ENTITY_NORMALS][3];
bool entity_speeds_filled;

// A ramp read while time runs backwards (a rewound demo) can fall below 0: the table index
// stops at its first entry. NaN reads as 0 too.
int RampIndex(float ramp) { return ramp > 0 ? static_cast<int>(ramp) : 0; }

double Now() { return cl.time; }

// A cleared particle moved from the free list to the front of the active list, or null.
particle_rec_t* TakeParticle() {
    particle_rec_t* p = free_particles;
    if (!p) return nullptr;
    // The free list moves on before the record is cleared, since clearing wipes next.
    free_particles = p->next;
    *p = particle_rec_t{};
    p->next = active_particles;
    active_particles = p;
    return p;
}

float DieIn(double seconds) { return static_cast<float>(Now() + seconds); }

// The spread of every explosion: origin +-16 per axis, velocity +-256 per axis.
void SpreadAsExplosion(particle_rec_t* p, const float origin[3]) {
    for (int j = 0; j < 3; j++) p->origin[j] = origin[j] + static_cast<float>((COM_Rand() % 32) - 16);
    for (int j = 0; j < 3; j++) p->velocity[j] = static_cast<float>((COM_Rand() % 512) - 256);
}

// Frees the run of expired particles that starts at *link and stops at the first one still alive.
// Taking the address of the link lets the list head and a middle record be removed in the same
// way.
void FreeFollowing(particle_rec_t** link, double now) {
    for (;;) {
        // A particle whose die_time equals now stays alive.
        particle_rec_t* kill = *link;
        if (!kill || !(static_cast<double>(kill->die_time) < now)) return;
        *link = kill->next;
        kill->next = free_particles;
        free_particles = kill;
    }
}
} // namespace

int R_ParticleCountFromArgs() {
    const int i = COM_FindArg("-particles");
    // Given as the last word, the option has no value: the default.
    if (i == 0 || i + 1 >= com_argc || !com_argv[i + 1]) return PARTICLE_DEFAULT_COUNT;
    // The largest count whose size in bytes still fits the int passed to Hunk_Alloc.
    const int64_t most = INT32_MAX / static_cast<int64_t>(sizeof(particle_rec_t));
    const int64_t asked = Sys_TextToInt64(com_argv[i + 1]);
    // Too large a request is fatal, while one that is too small is quietly raised to the minimum.
    if (asked > most)
        Sys_FatalError("Bad -particles value: %s (%i to %i)", com_argv[i + 1], PARTICLE_MIN_COUNT,
                       static_cast<int>(most));
    return asked < PARTICLE_MIN_COUNT ? PARTICLE_MIN_COUNT : static_cast<int>(asked);
}

void R_AllocParticles() {
    particle_count = R_ParticleCountFromArgs();
    particle_pool = static_cast<particle_rec_t*>(
        Hunk_Alloc(particle_count * static_cast<int>(sizeof(particle_rec_t)), "particles"));
    R_ResetParticles();
}

void R_ResetParticles() {
    active_particles = nullptr;
    // The lists are rebuilt from the pool itself, so active particles vanish and pointers to them
    // must not be kept across a reset.
    free_particles = particle_count > 0 ? particle_pool : nullptr;
    for (int32_t i = 0; i < particle_count; i++)
        particle_pool[i].next = i + 1 < particle_count ? &particle_pool[i + 1] : nullptr;
}

void R_ReadParticleMessage() {
    proto_particle_t particle;
    // A cut message spawns nothing; the parser reports it.
    if (!Proto_ReadParticle(&particle)) return;
    R_SpawnParticleEffect(particle.origin, particle.direction, particle.color, particle.count);
}

void R_SpawnParticleEffect(const float origin[3], const float direction[3], int color, int count) {
    // A count of exactly 1024 stands for an explosion; direction and color are then ignored.
    if (count == 1024) {
        R_SpawnExplosion(origin);
        return;
    }
    for (int i = 0; i < count; i++) {
        particle_rec_t* p = TakeParticle();
        if (!p) return;
        p->die_time = DieIn(0.1 * (COM_Rand() % 5));
        // Picks one of the 8 colours in the block that holds color: 75 gives 72 to 79.
        p->color = static_cast<float>((color & ~7) + (COM_Rand() & 7));
        p->kind = PARTICLE_SLOW_FALL;
        for (int j = 0; j < 3; j++) p->origin[j] = origin[j] + static_cast<float>((COM_Rand() & 15) - 8);
        for (int j = 0; j < 3; j++) p->velocity[j] = direction[j] * 15;
    }
}

void R_SpawnExplosion(const float origin[3]) {
    for (int i = 0; i < 1024; i++) {
        particle_rec_t* p = TakeParticle();
        if (!p) return;
        // Only an upper limit: at 10 or 15 ramp entries a second these kinds pass the table's end
        // in 0.8 seconds or less.
        p->die_time = DieIn(5);
        p->color = static_cast<float>(burst_ramp[0]);
        // Different starting entries keep the particles from changing colour and dying in step.
        p->ramp = static_cast<float>(COM_Rand() & 3);
        p->kind = (i & 1) ? PARTICLE_BURST : PARTICLE_BURST_FAST;
        SpreadAsExplosion(p, origin);
    }
}

void R_SpawnColorExplosion(const float origin[3], int first_color, int color_count) {
    // No colours would divide by zero; the palette index stays a byte for either plotter.
    if (color_count <= 0) color_count = 1;
    for (int i = 0; i < 512; i++) {
        particle_rec_t* p = TakeParticle();
        if (!p) return;
        p->kind = PARTICLE_BLOB;
        p->die_time = DieIn(0.3);
        // The colours repeat in order and wrap at 256: first_color 250 with color_count 10 gives
        // colour 1 for i = 7.
        p->color = static_cast<float>((first_color + i % color_count) & 255);
        SpreadAsExplosion(p, origin);
    }
}

void R_SpawnBlobExplosion(const float origin[3]) {
    for (int i = 0; i < 1024; i++) {
        particle_rec_t* p = TakeParticle();
        if (!p) return;
        // The mask leaves 0 or 8, so a particle lives either 1 or 1.4 seconds.
        p->die_time = DieIn(1 + (COM_Rand() & 8) * 0.05);
        if (i & 1) {
            p->kind = PARTICLE_BLOB;
            p->color = static_cast<float>(66 + COM_Rand() % 6);
        } else {
            p->kind = PARTICLE_BLOB_FAST;
            p->color = static_cast<float>(150 + COM_Rand() % 6);
        }
        SpreadAsExplosion(p, origin);
    }
}

void R_SpawnLavaSplash(const float origin[3]) {
    // A grid of 32 by 32 cells, 8 units apart, asks for 1024 particles.
    for (int i = -16; i < 16; i++) {
        for (int j = -16; j < 16; j++) {
            particle_rec_t* p = TakeParticle();
            if (!p) return;
            p->die_time = DieIn(2 + (COM_Rand() & 31) * 0.02);
            p->color = static_cast<float>(224 + (COM_Rand() & 7));
            p->kind = PARTICLE_SLOW_FALL;
            float dir[3];
            dir[0] = static_cast<float>(j * 8 + (COM_Rand() & 7));
            dir[1] = static_cast<float>(i * 8 + (COM_Rand() & 7));
            // The large upward part makes particles near the centre rise almost straight, while
            // those at the rim lean outward.
            dir[2] = 256;
            // The offset needs dir at full length, so this comes before it is made a unit vector.
            p->origin[0] = origin[0] + dir[0];
            p->origin[1] = origin[1] + dir[1];
            p->origin[2] = origin[2] + static_cast<float>(COM_Rand() & 63);
            VectorMakeUnit(dir);
            const float speed = static_cast<float>(50 + (COM_Rand() & 63));
            VectorScaleTo(dir, speed, p->velocity);
        }
    }
}

void R_SpawnTeleportSplash(const float origin[3]) {
    for (int i = -16; i < 16; i += 4) {
        for (int j = -16; j < 16; j += 4) {
            // The three loops make 8 * 8 * 14 = 896 particles, in a box that reaches from 24 below
            // the origin to a little over 28 above it.
            for (int k = -24; k < 32; k += 4) {
                particle_rec_t* p = TakeParticle();
                if (!p) return;
                p->die_time = DieIn(0.2 + (COM_Rand() & 7) * 0.02);
                p->color = static_cast<float>(7 + (COM_Rand() & 7));
                p->kind = PARTICLE_SLOW_FALL;
                float dir[3] = {static_cast<float>(j * 8), static_cast<float>(i * 8), static_cast<float>(k * 8)};
                p->origin[0] = origin[0] + static_cast<float>(i + (COM_Rand() & 3));
                p->origin[1] = origin[1] + static_cast<float>(j + (COM_Rand() & 3));
                p->origin[2] = origin[2] + static_cast<float>(k + (COM_Rand() & 3));
                VectorMakeUnit(dir);
                const float speed = static_cast<float>(50 + (COM_Rand() & 63));
                VectorScaleTo(dir, speed, p->velocity);
            }
        }
    }
}

// Drops particles from start towards end until the length is used up or the pool is empty. It
// steps start itself forward, so the caller's array is changed on return.
void R_SpawnTrail(float start[3], const float end[3], int kind) {
    float v[3];
    VectorSubtract(end, start, v);
    // From here v is the unit direction and length is the distance still to cover.
    float length = VectorMakeUnit(v);
    float spacing = 3;
    // Adding 128 to a kind asks for a denser trail: 130 is kind 2 with a particle for every unit
    // of length instead of every 3.
    if (kind >= 128) {
        spacing = 1;
        kind -= 128;
    }
    while (length > 0) {
        particle_rec_t* p = TakeParticle();
        if (!p) return;
        length -= spacing;
        p->die_time = DieIn(2);
        switch (kind) {
        case 0:
        case 1:
            // Kind 1 starts 2 entries further on, at 2 to 5, so it burns out sooner; 5 is still
            // the last valid index of fire_ramp.
            p->ramp = static_cast<float>(kind == 0 ? (COM_Rand() & 3) : (COM_Rand() & 3) + 2);
            p->color = static_cast<float>(fire_ramp[static_cast<int>(p->ramp)]);
            p->kind = PARTICLE_FIRE;
            for (int j = 0; j < 3; j++) p->origin[j] = start[j] + static_cast<float>((COM_Rand() % 6) - 3);
            break;
        // Takes 3 more from the length, so a trail of 30 gets 5 particles where kind 2 gets 10.
        case 4: length -= 3; [[fallthrough]];
        case 2:
            p->kind = PARTICLE_FALL;
            p->color = static_cast<float>(67 + (COM_Rand() & 3));
            for (int j = 0; j < 3; j++) p->origin[j] = start[j] + static_cast<float>((COM_Rand() % 6) - 3);
            break;
        case 3:
        case 5:
            p->kind = PARTICLE_STILL;
            p->die_time = DieIn(0.5);
            // Bit 2 of the counter swaps between two colours after every 4 tracers: 52 and 60 for
            // kind 3, 230 and 238 for kind 5.
            p->color = static_cast<float>((kind == 3 ? 52 : 230) + ((particle_tracer_count & 4) ? 8 : 0));
            particle_tracer_count++;
            VectorCopy(start, p->origin);
            // The velocity is at right angles to the trail in the horizontal plane, and odd and
            // even counts drift to opposite sides.
            if (particle_tracer_count & 1) {
                p->velocity[0] = 30 * v[1];
                p->velocity[1] = -30 * v[0];
            } else {
                p->velocity[0] = -30 * v[1];
                p->velocity[1] = 30 * v[0];
            }
            break;
        case 6:
            p->kind = PARTICLE_STILL;
            p->color = static_cast<float>(152 + (COM_Rand() & 3));
            p->die_time = DieIn(0.3);
            for (int j = 0; j < 3; j++) p->origin[j] = start[j] + static_cast<float>((COM_Rand() & 15) - 8);
            break;
        default:
            // Kinds no model flag gives: the common set-up only, still, at the start.
            VectorCopy(start, p->origin);
            break;
        }
        // One unit along the line whatever the spacing: a spacing-3 trail covers the first
        // third of its segment.
        VectorAdd(start, v, start);
    }
}

void R_SpawnEntityParticles(const scene_entity_t* entity) {
    // The speeds are drawn at first use, from 0 to 2.55.
    if (!entity_speeds_filled) {
        for (auto& speeds : entity_angular_speeds)
            for (float& speed : speeds) speed = static_cast<float>(COM_Rand() & 255) * 0.01f;
        entity_speeds_filled = true;
    }
    const double now = Now();
    for (int i = 0; i < PARTICLE_ENTITY_NORMALS; i++) {
        // The angles come from the clock alone, so nothing is stored per entity between calls.
        const double a = now * entity_angular_speeds[i][0];
        const double b = now * entity_angular_speeds[i][1];
        const float forward[3] = {static_cast<float>(std::cos(b) * std::cos(a)),
                                  static_cast<float>(std::cos(b) * std::sin(a)), static_cast<float>(-std::sin(b))};
        particle_rec_t* p = TakeParticle();
        if (!p) return;
        // Lives for a hundredth of a second, so the effect lasts only while the caller keeps
        // spawning it.
        p->die_time = DieIn(0.01);
        p->color = static_cast<float>(burst_ramp[0]);
        p->kind = PARTICLE_BURST;
        // Places the particle 64 units out along its normal, plus 16 units along the turning
        // direction, which makes it circle there.
        for (int j = 0; j < 3; j++) p->origin[j] = entity->origin[j] + vertex_normals[i][j] * 64 + forward[j] * 16;
    }
}

void R_AdvanceParticles(float dt, float gravity, particle_plot_fn plot) {
    const double now = Now();
    // Particles feel a twentieth of the gravity passed in: 800 over 0.1 seconds changes the speed
    // by 4.
    const float g = dt * gravity * 0.05f;
    const float d = 4 * dt;
    // Expired records at the head go first, so that the loop starts on a live particle.
    FreeFollowing(&active_particles, now);
    for (particle_rec_t* p = active_particles; p; p = p->next) {
        // Clears the expired run behind p before the loop reads p->next, so the plotter never gets
        // a particle that had expired when the call began.
        FreeFollowing(&p->next, now);
        // Plotting comes before the move, so a new particle is first shown where it was spawned.
        // With a null plot the particles still move and age.
        if (plot) plot(p);
        for (int j = 0; j < 3; j++) p->origin[j] += p->velocity[j] * dt;
        switch (p->kind) {
        case PARTICLE_FALL:
        case PARTICLE_SLOW_FALL: p->velocity[2] -= g; break;
        case PARTICLE_FIRE:
            p->ramp += 5 * dt;
            // The limit is tested before the table is read, which keeps the index inside it. A
            // die_time of -1 lets the next call free the particle once the clock is past that
            // value.
            if (p->ramp >= 6) p->die_time = -1;
            else p->color = static_cast<float>(fire_ramp[RampIndex(p->ramp)]);
            // Gravity is added instead of taken away, so fire rises.
            p->velocity[2] += g;
            break;
        case PARTICLE_BURST:
            p->ramp += 10 * dt;
            if (p->ramp >= 8) p->die_time = -1;
            else p->color = static_cast<float>(burst_ramp[RampIndex(p->ramp)]);
            // The speed grows on all axes: a dt of 0.05 makes d 0.2 and multiplies it by 1.2.
            for (float& speed : p->velocity) speed *= 1 + d;
            p->velocity[2] -= g;
            break;
        case PARTICLE_BURST_FAST:
            p->ramp += 15 * dt;
            if (p->ramp >= 8) p->die_time = -1;
            else p->color = static_cast<float>(burst_fast_ramp[RampIndex(p->ramp)]);
            // This burst slows down instead, losing the fraction dt of its speed on each axis.
            for (float& speed : p->velocity) speed -= speed * dt;
            p->velocity[2] -= g;
            break;
        case PARTICLE_BLOB:
            for (float& speed : p->velocity) speed *= 1 + d;
            p->velocity[2] -= g;
            break;
        case PARTICLE_BLOB_FAST:
            // Only the horizontal speed is damped; the vertical one changes through gravity alone.
            p->velocity[0] -= p->velocity[0] * d;
            p->velocity[1] -= p->velocity[1] * d;
            p->velocity[2] -= g;
            break;
        default: break;
        }
    }
}

namespace {
// Counting '\r' as a blank lets lines that end in CR LF pass the end-of-line test in R_NextPoint.
const uint8_t* SkipBlanks(const uint8_t* at, const uint8_t* end) {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) at++;
    return at;
}
} // namespace

// Reads one line of three numbers into point. False means the end of the data or a line that does
// not fit, a blank one included, so a loop on the result stops at the first bad line. On failure
// point may be partly overwritten.
bool R_NextPoint(const uint8_t** cursor, const uint8_t* end, float point[3]) {
    const uint8_t* at = *cursor;
    if (at >= end) return false;
    const uint8_t* line_end = static_cast<const uint8_t*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    // The last line may lack a newline; the cursor then lands on end and the next call returns
    // false.
    if (!line_end) line_end = end;
    *cursor = line_end < end ? line_end + 1 : end;
    for (int i = 0; i < 3; i++) {
        at = SkipBlanks(at, line_end);
        // A leading plus is skipped by hand, because from_chars does not accept one.
        if (at < line_end && *at == '+') at++;
        // from_chars reads the C locale's numbers whatever the process locale is.
        const auto [next, error] =
            std::from_chars(reinterpret_cast<const char*>(at), reinterpret_cast<const char*>(line_end), point[i]);
        if (error != std::errc{} || !std::isfinite(point[i])) return false;
        at = reinterpret_cast<const uint8_t*>(next);
        // The first two numbers need a blank after them, so "1,2,3" is refused.
        if (i < 2 && at < line_end && *at != ' ' && *at != '\t') return false;
    }
    // Anything but blanks after the third number makes the line invalid.
    return SkipBlanks(at, line_end) == line_end;
}

void R_PointFile_f() {
    char name[96];
    std::snprintf(name, sizeof(name), "maps/%s.pts", server_level.map_base_name);
    // The temporary block goes back whichever way this ends.
    struct temp_release_t {
        // Read when release is constructed, before the load below, so freeing to this mark drops
        // what the load put on the high end.
        int mark = Hunk_GetHighUsed();
        ~temp_release_t() { Hunk_FreeToHighMark(mark); }
    } release;
    const uint8_t* data = COM_LoadToTempHunk(name);
    if (!data) {
        Console_Print("couldn't open %s\n", name);
        return;
    }
    const uint8_t* cursor = data;
    // A negative size counts as an empty file.
    const uint8_t* end = data + (com_filesize > 0 ? com_filesize : 0);
    Console_Print("Reading %s...\n", name);
    int count = 0;
    float point[3];
    while (R_NextPoint(&cursor, end, point)) {
        count++;
        particle_rec_t* p = TakeParticle();
        if (!p) {
            Console_Print("Not enough free particles\n");
            break;
        }
        // Far ahead on the client clock, so the points stay until the particles are reset.
        p->die_time = 99999;
        // Cycles through 16 colours downward: the first point gets 15, the second 14 and the
        // sixteenth 0, which shows the direction of the path.
        p->color = static_cast<float>((-count) & 15);
        p->kind = PARTICLE_STILL;
        VectorCopy(point, p->origin);
    }
    Console_Print("%i points read\n", count);
}
