// Hardware gamma: the desktop's ramp is saved when GL starts and written
// back at shutdown; between the two the renderer's tables are loaded as
// ramps on the game window. A device only counts as supporting gamma when
// the saved ramp can be written back: SDL's offscreen driver reads a ramp
// but cannot set one, and the renderer must then brighten its images.
#include <cstring>

#include "win32/client/glw_local.h"

// No Windows 2000 exists here: the clamp's test sees this version.
glwVersion_t glwVersion = {1, 6};

static struct {
    Uint16 saved[3][256];
} gamma_;

void WG_CheckHardwareGamma(void) {
    glConfig.deviceSupportsGamma = qfalse;
    if (glConfig.driverType == 1) return;  // a standalone driver has none
    if (ri.Cvar_Get("r_ignorehwgamma", "0", CVAR_LATCH)->integer || !glw_state.window) return;
    Uint16(*s)[256] = gamma_.saved;
    if (SDL_GetWindowGammaRamp(glw_state.window, s[0], s[1], s[2]) != 0) return;
    if (SDL_SetWindowGammaRamp(glw_state.window, s[0], s[1], s[2]) != 0) return;
    glConfig.deviceSupportsGamma = qtrue;

    for (int c = 0; c < 3; c++) {
        if ((s[c][255] >> 8) <= (s[c][0] >> 8)) {
            glConfig.deviceSupportsGamma = qfalse;
            ri.Printf(PRINT_WARNING, "WARNING: device has broken gamma support, generated gamma.dat\n");
            break;
        }
    }
    if ((s[0][181] >> 8) == 255) {
        // A ramp left behind by an earlier abnormal exit.
        ri.Printf(PRINT_WARNING, "WARNING: suspicious gamma tables, using linear ramp for restoration\n");
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 255; i++) s[c][i] = (Uint16)(i * 256);
    }
}

void GLimp_SetGamma(unsigned char red[256], unsigned char green[256], unsigned char blue[256]) {
    if (!glConfig.deviceSupportsGamma || ri.Cvar_Get("r_ignorehwgamma", "0", CVAR_LATCH)->integer ||
        !glw_state.window)
        return;
    Uint16 table[3][256];
    const unsigned char *in[3] = {red, green, blue};
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) table[c][i] = (Uint16)(in[c][i] * 257);

    if (glwVersion.platformNT && glwVersion.major == 5) {
        ri.Printf(PRINT_DEVELOPER, "performing W2K gamma clamp.\n");
        for (int c = 0; c < 3; c++) {
            for (int i = 0; i < 128; i++)
                if (table[c][i] > (128 + i) * 256) table[c][i] = (Uint16)((128 + i) * 256);
            if (table[c][127] > 0xFE00) table[c][127] = 0xFE00;
        }
    } else {
        ri.Printf(PRINT_DEVELOPER, "skipping W2K gamma clamp.\n");
    }
    for (int c = 0; c < 3; c++)
        for (int i = 1; i < 256; i++)
            if (table[c][i] < table[c][i - 1]) table[c][i] = table[c][i - 1];

    if (SDL_SetWindowGammaRamp(glw_state.window, table[0], table[1], table[2]) != 0)
        ri.Printf(PRINT_ALL, "SetDeviceGammaRamp failed.\n");
}

void WG_RestoreGamma(void) {
    if (!glConfig.deviceSupportsGamma || !glw_state.window) return;
    SDL_SetWindowGammaRamp(glw_state.window, gamma_.saved[0], gamma_.saved[1], gamma_.saved[2]);
}
