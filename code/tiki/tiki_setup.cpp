// Replaying a setup stream into one instance's settings.
//
// The stream is outside input as far as this code knows (it comes from a
// file and a parser, and tests and fuzzers hand it anything), so every
// opcode's operands are read whether or not the opcode is applied, keeping
// the reader in step; surface operations with no surface record yet are
// refused; records, skins and skeletal models stay within their arrays;
// and case blocks nest only as deep as the parser ever writes them.
#include "tiki/tiki_setup.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/strutil.h"
#include "tiki/skel_model.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

// Each open case block costs two levels, one for TIKI_LoadSetupCase and one for the TIKI_LoadSetup
// it calls, on top of one for the outermost call. With the limit at 66, 32 nested blocks use 1 + 2
// * 32 = 65 levels and pass; in a 33rd the header still runs at 66, but its setup block would be
// level 67 and is refused.
#define TIKI_MAX_REPLAY_DEPTH (32 * 2 + 2)

static struct {
    int depth;  // nested LoadSetup and LoadSetupCase calls
} ts;

/* ------------------------------------------------------------- helpers */

struct ReplayDepth {
    // Counting in the constructor and destructor brings the depth back down on every return path,
    // including the early failures, so one refused stream does not eat into the limit of the next.
    ReplayDepth() { ts.depth++; }
    ~ReplayDepth() { ts.depth--; }
    bool tooDeep(const char *name) const {
        if (ts.depth <= TIKI_MAX_REPLAY_DEPTH) return false;
        Com_DPrintf("TIKI_LoadSetup: case blocks nested too deep in %s.\n", name);
        return true;
    }
};

static void TS_ReadText(msg_t *msg, char *out, size_t size) { Q_strncpyz(out, MSG_ReadString(msg), size); }

// Reads and drops the operands of an opcode that is not applied here.
static void TS_SkipOperands(msg_t *msg, int op) {
    // The operand types here must match what TIKI_LoadSetup reads for the same opcode. If they
    // differ, the rest of an operand is taken for opcodes and everything after it is misread, so a
    // new opcode with operands needs a case in both places.
    switch (op) {
    case TIKI_SETUP_SCALE:
    case TIKI_SETUP_LOD_SCALE:
    case TIKI_SETUP_LOD_BIAS:
    case TIKI_SETUP_RADIUS:
    case TIKI_SETUP_SURFACE_DAMAGE:
        MSG_ReadFloat(msg);
        break;
    case TIKI_SETUP_ORIGIN:
    case TIKI_SETUP_LIGHTOFFSET:
        for (int i = 0; i < 3; i++) MSG_ReadFloat(msg);
        break;
    case TIKI_SETUP_SURFACE_FLAGS:
        MSG_ReadLong(msg);
        break;
    case TIKI_SETUP_SKELMODEL:
    case TIKI_SETUP_SURFACE:
    case TIKI_SETUP_SURFACE_SHADER:
    case TIKI_SETUP_CASE_KEY:
    case TIKI_SETUP_CASE_VALUE:
        MSG_ReadString(msg);
        break;
    default:
        break;
    }
}

static void TS_ReadVector(msg_t *msg, vec3_t v) {
    for (int i = 0; i < 3; i++) v[i] = MSG_ReadFloat(msg);
}

/* ---------------------------------------------------------------- replay */

qboolean TIKI_BeginLoadSetup(TikiSetupState *setup, const char *name, TikiSetupSurface *surfaces,
                             int32_t *numSurfaces, const byte *data, size_t length,
                             const TikiParameters *parameters) {
    memset(setup, 0, sizeof(*setup));
    // Zero is the default for every other field, but the two scales start at 1 so that a stream
    // without scale opcodes leaves the size unchanged.
    setup->load_scale = 1.0f;
    setup->lod_scale = 1.0f;
    *numSurfaces = 0;
    msg_t msg;
    MSG_Init(&msg, const_cast<byte *>(data), length);  // only read
    // The bytes are already in the buffer instead of being written through msg, so the readable
    // size is set by hand before reading begins.
    msg.cursize = length;
    MSG_BeginReading(&msg);
    return TIKI_LoadSetup(setup, name, surfaces, numSurfaces, &msg, qfalse, parameters);
}

// Works in mutual recursion with TIKI_LoadSetupCase. All levels share msg, so when a nested block
// returns, the caller carries on right behind it. A qfalse from any level stops the whole replay,
// and settings applied up to then stay in setup and surfaces.
qboolean TIKI_LoadSetup(TikiSetupState *setup, const char *name, TikiSetupSurface *surfaces,
                        int32_t *numSurfaces, msg_t *msg, qboolean skip, const TikiParameters *parameters) {
    ReplayDepth depth;
    if (depth.tooDeep(name)) return qfalse;
    // Each call has its own current surface: a case block must name a surface before changing one,
    // and the surface chosen outside is current again once the block ends.
    TikiSetupSurface *current = nullptr;
    char text[MSG_MAX_STRING];

    for (;;) {
        int op = MSG_ReadByte(msg);
        if (op == -1 || op == TIKI_SETUP_CASE_END) return qtrue;
        // A nested case block is entered even while skipping. If its begin marker were passed over
        // like other opcodes, its end marker would end this block too early, and the rest of the
        // skipped block would be applied by the caller.
        if (skip && op != TIKI_SETUP_CASE_BEGIN) {
            TS_SkipOperands(msg, op);
            continue;
        }
        switch (op) {
        case TIKI_SETUP_SCALE:
            setup->load_scale = MSG_ReadFloat(msg);
            break;
        case TIKI_SETUP_LOD_SCALE:
            setup->lod_scale = MSG_ReadFloat(msg);
            break;
        case TIKI_SETUP_LOD_BIAS:
            setup->lod_bias = MSG_ReadFloat(msg);
            break;
        case TIKI_SETUP_SKELMODEL: {
            TS_ReadText(msg, text, sizeof(text));
            // The 13th model fails the replay, unlike a surplus skin, which is only reported and
            // dropped.
            if (setup->numskels >= TIKI_MAX_SKELMODELS) {
                Com_Printf("^~^~^ TIKI_LoadSetup: too many skelmodels in %s.\n", name);
                return qfalse;
            }
            int handle = TIKI_RegisterSkel(text, nullptr);
            if (handle < 0) return qfalse;
            setup->skelIndex_ld[setup->numskels++] = (int16_t)handle;
            skelModelHeader_t *skel = TIKI_GetSkel(handle);
            // Adds up over all models of the stream; a handle that yields no model keeps its slot
            // but adds no surfaces.
            if (skel) setup->numSurfacesSetUp += skel->numSurfaces;
            break;
        }
        case TIKI_SETUP_ORIGIN:
            TS_ReadVector(msg, setup->load_origin);
            break;
        case TIKI_SETUP_LIGHTOFFSET:
            TS_ReadVector(msg, setup->light_offset);
            break;
        case TIKI_SETUP_RADIUS:
            setup->radius = MSG_ReadFloat(msg);
            break;
        case TIKI_SETUP_SURFACE: {
            TS_ReadText(msg, text, sizeof(text));
            current = nullptr;
            // A name that matches a stored record, ignoring case, selects that record again, so
            // later flags and shaders add to what it already holds.
            for (int i = 0; i < *numSurfaces; i++) {
                if (!Q_stricmp(surfaces[i].name, text)) current = &surfaces[i];
                if (current) break;
            }
            if (!current) {
                // The caller's array must have room for TIKI_MAX_SETUP_SURFACES records, since
                // this is the only bound checked before one is added.
                if (*numSurfaces >= TIKI_MAX_SETUP_SURFACES) {
                    Com_Printf("^~^~^ TIKI_LoadSetup: more than %d surfaces in %s.\n", TIKI_MAX_SETUP_SURFACES, name);
                    return qfalse;
                }
                current = &surfaces[(*numSurfaces)++];
                // The caller's array is not cleared beforehand, and both the OR into flags and the
                // numskins index need to start from zero.
                memset(current, 0, sizeof(*current));
                Q_strncpyz(current->name, text, sizeof(current->name));
            }
            break;
        }
        case TIKI_SETUP_SURFACE_FLAGS:
        case TIKI_SETUP_SURFACE_DAMAGE:
        case TIKI_SETUP_SURFACE_SHADER: {
            if (!current) {
                TS_SkipOperands(msg, op);
                Com_DPrintf("TIKI_LoadSetup: surface operation %d before any surface in %s.\n", op, name);
                break;
            }
            if (op == TIKI_SETUP_SURFACE_FLAGS) {
                // Flags accumulate, so 1 followed by 4 gives 5, while a later damage value
                // replaces the earlier one.
                current->flags |= MSG_ReadLong(msg);
            } else if (op == TIKI_SETUP_SURFACE_DAMAGE) {
                current->damage_multiplier = MSG_ReadFloat(msg);
            } else {
                // The shader name is read before the room check, so a fifth one is still consumed
                // and the next read lands on an opcode.
                TS_ReadText(msg, text, sizeof(text));
                if (current->numskins < TIKI_MAX_SURFACE_SKINS)
                    Q_strncpyz(current->shader[current->numskins++], text, sizeof(current->shader[0]));
                else
                    Com_DPrintf("TIKI_ParseSetup: Too many skins defined for surface %s in %s.\n", current->name, name);
            }
            break;
        }
        case TIKI_SETUP_CASE_BEGIN:
            if (!TIKI_LoadSetupCase(setup, name, surfaces, numSurfaces, msg, skip, parameters)) return qfalse;
            break;
        default:
            // Keys, values and block markers outside a case header, and
            // unknown opcodes, are passed over.
            TS_SkipOperands(msg, op);
            break;
        }
    }
}

// Reads the case header up to the block marker, then hands the block to TIKI_LoadSetup, which also
// consumes the end marker. With the parameter "skin" set to "b", a header of key "skin" and values
// "a" and "b" matches on the second value and the block is applied.
qboolean TIKI_LoadSetupCase(TikiSetupState *setup, const char *name, TikiSetupSurface *surfaces,
                            int32_t *numSurfaces, msg_t *msg, qboolean skip, const TikiParameters *parameters) {
    ReplayDepth depth;
    if (depth.tooDeep(name)) return qfalse;
    char key[MSG_MAX_STRING] = "";
    bool matched = false;
    for (;;) {
        int op = MSG_ReadByte(msg);
        // Running out of data inside a header is a failure, whereas TIKI_LoadSetup accepts it as a
        // normal end.
        if (op == -1) {
            Com_DPrintf("TIKI_LoadSetupCase: case block without its setup block in %s.\n", name);
            return qfalse;
        }
        // A new key replaces the old one but leaves matched alone, so with several keys in one
        // header a single matching value is enough.
        if (op == TIKI_SETUP_CASE_KEY) {
            TS_ReadText(msg, key, sizeof(key));
        } else if (op == TIKI_SETUP_CASE_VALUE) {
            const char *value = MSG_ReadString(msg);
            // Without a parameter map nothing can match, so every case block is skipped.
            if (!skip && !matched && parameters) {
                const str *wanted = parameters->find(str(key));
                if (wanted && !Q_stricmp(wanted->c_str(), value)) matched = true;
            }
        } else if (op == TIKI_SETUP_CASE_BLOCK) {
            // An unmatched block is still walked through with skip set, which moves msg past it.
            // Skip is passed down, so no block nested in a skipped one can be applied, whatever
            // its own header says.
            return TIKI_LoadSetup(setup, name, surfaces, numSurfaces, msg, (skip || !matched) ? qtrue : qfalse,
                                  parameters);
        } else {
            TS_SkipOperands(msg, op);
        }
    }
}
