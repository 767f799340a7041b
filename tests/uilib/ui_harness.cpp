// The recording import table, the rasteriser and the fixture of the
// widget-library tests.

#include "ui_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "uilib/menu.h"

namespace uitest {

// The import slots are plain functions without a context argument, so they find their harness
// through this pointer.
Harness *Harness::current;
// All probes write to one log, which keeps the order of events between different widgets.
std::vector<std::string> ProbeWidget::log;

/* ------------------------------------------------------ recording slots */

namespace {

// There is no check for null, so a slot may be called only while a harness exists.
Harness &H() { return *Harness::current; }

// The slots log their arguments as they came in, before they act on them. The slot number is the
// position in the import table, counted from 0.
void Log(int slot, const char *name, std::vector<double> nums, std::vector<std::string> texts = {}) {
    H().calls.push_back(Call{slot, name, std::move(nums), std::move(texts)});
}

// Text beyond 4095 characters is cut off, and the result is still terminated. The caller starts
// and ends the argument list.
std::string Format(const char *fmt, va_list ap) {
    char buf[4096];
    vsnprintf(buf, sizeof(buf), fmt, ap);
    return buf;
}

// The first name gets handle 1, so 0 is never given out. A known name returns its old handle but
// is logged again, which lets tests count repeated registrations.
int RegisterNamed(int slot, const char *slotName, const char *name) {
    Log(slot, slotName, {}, {name});
    auto it = H().handles.find(name);
    if (it != H().handles.end()) return it->second;
    int handle = (int)H().handles.size() + 1;
    H().handles[name] = handle;
    return handle;
}

// The result is never null. An unknown handle, or a name without a picture, gives the shared
// default picture, which the caller must not free.
const Picture *PictureOf(int handle) {
    static Picture white;
    for (auto &[name, hnd] : H().handles)
        if (hnd == handle) {
            auto p = H().pictures.find(name);
            return p != H().pictures.end() ? &p->second : &white;
        }
    return &white;
}

int S_RegisterShaderNoMip(const char *name) { return RegisterNamed(0, "registerShaderNoMip", name); }
// Both registration slots use the same table, so a name has one handle whichever slot registered
// it.
int S_RegisterShaderAlt(const char *name) { return RegisterNamed(1, "registerShaderAlt", name); }

void S_SetWindow2D(int vx, int vy, int vw, int vh, float l, float r, float b, float t, float n, float f) {
    Log(2, "setWindow2D", {(double)vx, (double)vy, (double)vw, (double)vh, l, r, b, t, n, f});
    Harness &h = H();
    // Viewport and projection are kept because fill needs them to turn 2-D units into pixels.
    h.viewport[0] = vx, h.viewport[1] = vy, h.viewport[2] = vw, h.viewport[3] = vh;
    float o[6] = {l, r, b, t, n, f};
    std::memcpy(h.ortho, o, sizeof(o));
}

void S_SetColor(const float *rgba) {
    Log(3, "setColor", {rgba[0], rgba[1], rgba[2], rgba[3]});
    std::memcpy(H().color, rgba, sizeof(H().color));
}

// As with the viewport, y counts from the bottom of the screen. The flip to rows from the top is
// made in fill.
void S_SetScissor(int x, int y, int w, int hh) {
    Log(4, "setScissor", {(double)x, (double)y, (double)w, (double)hh});
    int *s = H().scissor;
    s[0] = x, s[1] = y, s[2] = w, s[3] = hh;
}

void S_DrawStretchPic(float x, float y, float w, float hh, float s1, float t1, float s2, float t2, int shader) {
    Log(5, "drawStretchPic", {x, y, w, hh, s1, t1, s2, t2, (double)shader});
    const Picture *pic = PictureOf(shader);
    // A size of 0 stands for the picture's own. The call was logged before this, so a test sees
    // the 0 that was passed.
    if (w == 0) w = (float)pic->width;
    if (hh == 0) hh = (float)pic->height;
    H().fill(x, y, w, hh, pic, false, s1, t1, s2, t2);
}

void S_DrawTilePic(float x, float y, float w, float hh, int shader) {
    // A size of 0 is not replaced here, unlike in drawStretchPic, and would fill nothing.
    Log(6, "drawTilePic", {x, y, w, hh, (double)shader});
    H().fill(x, y, w, hh, PictureOf(shader), true, 0, 0, 1, 1);
}

// An unknown name gives null. A font that is found stays owned by the harness, so the caller must
// not free it.
fontheader_t *S_LoadFont(const char *name) {
    Log(7, "loadFont", {}, {name});
    auto it = H().fonts.find(name);
    return it == H().fonts.end() ? nullptr : it->second.get();
}

// Each glyph is a solid box of its width by the font's height in the
// current colour, so text shows in pixels where the renderer would put it;
// the virtual-screen flag scales from 640x480 as the renderer does.
void S_DrawString(fontheader_t *font, const char *text, float x, float y, int maxLength, int virtualScreen) {
    Log(8, "drawString", {x, y, (double)maxLength, (double)virtualScreen}, {font ? font->name : "(null)", text});
    // The call is logged even without a font, with "(null)" in place of its name.
    if (!font) return;
    Harness &h = H();
    float sx = virtualScreen ? (float)h.width / 640.0f : 1.0f;
    float sy = virtualScreen ? (float)h.height / 480.0f : 1.0f;
    // The pen runs in the caller's units and is scaled only when a box is drawn. On a screen 800
    // wide with the flag set, the factor is 1.25 and x = 4 lands at 5.
    float pen = x;
    // A negative limit means no limit. Characters without a glyph still count towards it.
    for (int i = 0; text[i] && (maxLength < 0 || i < maxLength); i++) {
        // The cast keeps characters above 127 from becoming a negative index.
        int glyph = font->indirection[(unsigned char)text[i]];
        if (glyph < 0) continue;
        // Widths are stored as fractions of a texture 256 wide, so 8/256 becomes 8 again.
        float gw = font->locations[glyph].w * 256.0f;
        // A space draws nothing but still moves the pen.
        if (text[i] != ' ') h.fill(pen * sx, y * sy, gw * sx, font->height * sy, nullptr, false, 0, 0, 1, 1);
        pen += gw;
    }
}

void S_DrawBox(float x, float y, float w, float hh) {
    Log(9, "drawBox", {x, y, w, hh});
    H().fill(x, y, w, hh, nullptr, false, 0, 0, 1, 1);
}

int S_GetShaderWidth(int shader) {
    Log(10, "getShaderWidth", {(double)shader});
    return PictureOf(shader)->width;
}
int S_GetShaderHeight(int shader) {
    Log(11, "getShaderHeight", {(double)shader});
    return PictureOf(shader)->height;
}
void S_Reserved12(void) { Log(12, "reserved12", {}); }
void S_Reserved31(void) { Log(31, "reserved31", {}); }
void S_Reserved32(void) { Log(32, "reserved32", {}); }

// The library is called back once for each name before this slot returns, so the exports must
// already be filled in.
void S_ListFiles(const char *extension) {
    Log(13, "listFilesToLibrary", {}, {extension});
    for (auto &f : H().filesToList) uiexports.addFileName(f.c_str());
}

// Reads come from the harness's files; writes are only logged.
int S_ReadFile(const char *name, void **buffer) {
    Log(14, "readFile", {}, {name});
    // The pointer is cleared before the search, so a missing file leaves null along with the
    // result -1. A null buffer argument only asks for the length.
    if (buffer) *buffer = nullptr;
    auto it = H().files.find(name);
    if (it == H().files.end()) return -1;
    if (buffer) {
        // The extra byte holds a terminator and is not part of the returned length: a file of 5
        // bytes allocates 6 and returns 5.
        char *copy = new char[it->second.size() + 1];
        std::memcpy(copy, it->second.data(), it->second.size());
        copy[it->second.size()] = 0;
        *buffer = copy;
        // The count rises for each buffer handed out and falls when one is freed, so any other
        // value than 0 at the end means that one was kept.
        H().openFiles++;
    }
    return (int)it->second.size();
}
void S_FreeFile(void *buffer) {
    Log(15, "freeFile", {});
    if (buffer) H().openFiles--;
    // This matches the new char[] in S_ReadFile, so only buffers from there may be passed. Null is
    // accepted and leaves the count unchanged.
    delete[] (char *)buffer;
}
void S_WriteTextFile(const char *name, const char *text, int length) {
    Log(16, "writeTextFile", {(double)length}, {name, text});
}

int S_RegisterSound(const char *name, int streamed) {
    Log(17, "registerSound", {(double)streamed}, {name});
    return 1;
}
void S_StartLocalSound(const char *name) { Log(18, "startLocalSound", {}, {name}); }
int S_AddAlias(const char *alias, const char *path, const char *params) {
    Log(19, "addAlias", {}, {alias, path, params});
    return 1;
}
const char *S_FindAlias(const char *alias) {
    Log(20, "findAlias", {}, {alias});
    return nullptr;
}

// The text points into the harness's own storage, so it may become invalid when the same cvar is
// set again. For an unknown name the caller gets its own default back.
const char *S_CvarString(const char *name, const char *def) {
    Log(21, "cvarString", {}, {name, def});
    auto it = H().cvarText.find(name);
    return it == H().cvarText.end() ? def : it->second.c_str();
}

cvar_t *S_FindCvar(const char *name) {
    Log(22, "findCvar", {}, {name});
    auto it = H().cvars.find(name);
    return it == H().cvars.end() ? nullptr : it->second.get();
}

void S_SetCvar(const char *name, const char *value) {
    Log(23, "setCvar", {}, {name, value});
    H().setCvar(name, value);
}

void S_ResetCvar(const char *name) { Log(24, "resetCvar", {}, {name}); }
void S_AddCommandText(const char *text) {
    Log(25, "addCommandText", {}, {text});
    H().commands.push_back(text);
}

void S_Printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    Log(26, "printf", {}, {text});
    H().printed.push_back(text);
}

// The error is logged before it is raised, so it is on record however Com_Error leaves. The
// finished text is passed through "%s", so a percent sign in it is not read as a format again.
void S_Error(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    Log(27, "error", {(double)code}, {text});
    Com_Error(code, "%s", text.c_str());
}

void S_DPrintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = Format(fmt, ap);
    va_end(ap);
    Log(28, "developerPrintf", {}, {text});
}
// The clock is whatever setTime stored and stands still until the test moves it.
int S_Milliseconds(void) {
    Log(29, "milliseconds", {});
    return uid.time;
}
int S_IsKeyDown(int key) {
    Log(30, "isKeyDown", {(double)key});
    // Searching with find keeps a query from adding the key to the table, and a key that is not
    // listed counts as up.
    auto it = H().keysDown.find(key);
    return it != H().keysDown.end() && it->second;
}
const char *S_CompleteCommand(const char *prefix, int n) {
    Log(33, "completeCommand", {(double)n}, {prefix});
    return nullptr;
}
const char *S_CompleteCvar(const char *prefix, int n) {
    Log(34, "completeCvar", {(double)n}, {prefix});
    return nullptr;
}
void S_SetUIKeyCatcher(void) { Log(35, "setUIKeyCatcher", {}); }
const char *S_ResourceTypeAlias(const char *type) {
    Log(36, "resourceTypeAlias", {}, {type});
    auto it = H().typeAliases.find(type);
    return it == H().typeAliases.end() ? nullptr : it->second.c_str();
}
void S_Connect(const char *address) { Log(37, "connectToServer", {}, {address}); }
const char *S_KeyNameForCommand(const char *command) {
    Log(38, "keyNameForCommand", {}, {command});
    return nullptr;
}

const char *S_GetKeyBinding(int key) {
    Log(39, "getKeyBinding", {(double)key});
    auto it = H().bindings.find(key);
    return it == H().bindings.end() ? "" : it->second.c_str();
}

// This changes the binding table but not the list behind S_KeysForCommand. A test that needs both
// to agree must set that list itself.
void S_SetKeyBinding(int key, const char *command) {
    Log(40, "setKeyBinding", {(double)key}, {command});
    H().bindings[key] = command;
}

// Both results are -1 for a command without keys. A command with just one key needs -1 as its
// second entry.
void S_KeysForCommand(const char *command, int *first, int *second) {
    Log(41, "keysForCommand", {}, {command});
    auto it = H().keysFor.find(command);
    *first = it == H().keysFor.end() ? -1 : it->second.first;
    *second = it == H().keysFor.end() ? -1 : it->second.second;
}

const char *S_KeyNumToString(int key) {
    Log(42, "keyNumToString", {(double)key});
    // The buffer is shared by all calls, so a returned name lasts only until the next one. A
    // caller that wants two names must copy the first.
    static std::string name;
    name = "KEY" + std::to_string(key);
    return name.c_str();
}

const char *S_ConfigString(int index) {
    Log(43, "configString", {(double)index});
    return "config";
}
void S_CloseConsoles(void) { Log(44, "closeConsoles", {}); }

}  // namespace

/* ---------------------------------------------------------- the harness */

Harness::Harness(int w, int hgt) {
    // A newer harness takes over from an older one, and the slots then record into the newer.
    current = this;
    resize(w, hgt);
    // The entries are matched by position alone. Two slots of the same type, such as the shader
    // registrations, could be swapped without an error, so the order must follow the members of
    // UIEngineImports.
    UIEngineImports t = {S_RegisterShaderNoMip, S_RegisterShaderAlt, S_SetWindow2D, S_SetColor, S_SetScissor,
                         S_DrawStretchPic, S_DrawTilePic, S_LoadFont, S_DrawString, S_DrawBox,
                         S_GetShaderWidth, S_GetShaderHeight, S_Reserved12, S_ListFiles, S_ReadFile,
                         S_FreeFile, S_WriteTextFile, S_RegisterSound, S_StartLocalSound, S_AddAlias,
                         S_FindAlias, S_CvarString, S_FindCvar, S_SetCvar, S_ResetCvar,
                         S_AddCommandText, S_Printf, S_Error, S_DPrintf, S_Milliseconds,
                         S_IsKeyDown, S_Reserved31, S_Reserved32, S_CompleteCommand, S_CompleteCvar,
                         S_SetUIKeyCatcher, S_ResourceTypeAlias, S_Connect, S_KeyNameForCommand,
                         S_GetKeyBinding, S_SetKeyBinding, S_KeysForCommand, S_KeyNumToString,
                         S_ConfigString, S_CloseConsoles};
    uii = t;
    addFixedFont("verdana-14", 14);
    addFixedFont("verdana-12", 12);
    // The glyph font of the window and scroll-bar buttons.
    addFixedFont("marlett", 16, 16);
}

Harness::~Harness() {
    // The check leaves the pointer alone if another harness has taken over in the meantime.
    if (current == this) current = nullptr;
}

void Harness::resize(int w, int hgt) {
    width = w;
    height = hgt;
    uid.screenWidth = w;
    uid.screenHeight = hgt;
    // Clearing comes last because it allocates the pixels from the new width and height.
    clear();
}

void Harness::clear(float r, float g, float b, float a) { screen.assign((size_t)width * height, {r, g, b, a}); }

// Row 0 is the top of the screen. Values are limited to 0 to 1 and rounded, so 0.5 gives 128. The
// position is not checked and must lie on the screen.
std::array<int, 4> Harness::pixel(int x, int y) const {
    const auto &p = screen[(size_t)y * width + x];
    std::array<int, 4> out;
    for (int i = 0; i < 4; i++) out[i] = (int)std::lround(std::clamp(p[i], 0.0f, 1.0f) * 255.0f);
    return out;
}

// The pointers lead into the call list itself. The next logged call may move that list, so use
// them before the library is called again.
std::vector<const Call *> Harness::callsTo(const std::string &name) const {
    std::vector<const Call *> out;
    for (auto &c : calls)
        if (c.name == name) out.push_back(&c);
    return out;
}

fontheader_t *Harness::addFont(const std::string &name, float fontHeight, const std::map<int, float> &widths) {
    auto f = std::make_unique<fontheader_t>();
    std::memset(f.get(), 0, sizeof(fontheader_t));
    // Zero would mean the first glyph, so characters that are not in the font need -1.
    for (int i = 0; i < 256; i++) f->indirection[i] = -1;
    int glyph = 0;
    // The map is sorted, so glyph numbers follow the character codes. The glyphs sit in a grid of
    // 16 columns with cells of 16: number 17 goes to column 1, row 1.
    for (auto &[ch, w] : widths) {
        f->indirection[ch & 255] = glyph;
        // Rectangles are stored in texture units, as the loader stores them.
        f->locations[glyph] = fontGlyphRect_t{(float)(glyph % 16) * 16 / 256.0f, (float)(glyph / 16) * 16 / 256.0f,
                                              w / 256.0f, fontHeight / 256.0f};
        glyph++;
    }
    std::snprintf(f->name, sizeof(f->name), "%s", name.c_str());
    f->height = fontHeight;
    f->aspect = 1;
    fontheader_t *raw = f.get();
    // An older font of the same name is freed here, and pointers to it become invalid.
    fonts[name] = std::move(f);
    return raw;
}

fontheader_t *Harness::addFixedFont(const std::string &name, float fontHeight, float w) {
    std::map<int, float> widths;
    // Codes 32 to 126 are the printable ASCII characters, and anything else has no glyph.
    for (int c = 32; c < 127; c++) widths[c] = w;
    return addFont(name, fontHeight, widths);
}

void Harness::setCvar(const std::string &name, const std::string &value) {
    // An existing record is reused, so a pointer the library got earlier from S_FindCvar sees the
    // new value.
    auto &rec = cvars[name];
    if (!rec) {
        rec = std::make_unique<cvar_t>();
        std::memset(rec.get(), 0, sizeof(cvar_t));
    }
    cvarText[name] = value;
    // The record points at the stored text, so the text must be assigned first and the pointer
    // taken again after each change.
    rec->string = const_cast<char *>(cvarText[name].c_str());
    rec->value = (float)std::atof(value.c_str());
    // The two numbers are read separately: "0.5" gives a value of 0.5 and an integer of 0, and
    // text that is no number gives 0 for both.
    rec->integer = std::atoi(value.c_str());
}

// Fills the pixels whose centres fall inside the box, after the 2-D window,
// the viewport and the scissor, blending the current colour (times the
// picture's texel) over what is there.
void Harness::fill(float x, float y, float w, float hh, const Picture *pic, bool tile, float s1, float t1, float s2,
                   float t2) {
    float l = ortho[0], r = ortho[1], b = ortho[2], t = ortho[3];
    // A projection without width or height would divide by zero below, and an empty viewport has
    // no pixels.
    if (r == l || b == t || viewport[2] <= 0 || viewport[3] <= 0) return;
    float vx = (float)viewport[0], vw = (float)viewport[2], vh = (float)viewport[3];
    // The viewport's y counts from the bottom, the rows of the screen from the top. With a height
    // of 600, a viewport at y 500 that is 100 high starts at row 0.
    float vtop = (float)(height - (viewport[1] + viewport[3]));
    // Example: a viewport at x 200, 100 wide, showing units 0 to 100, puts unit 10 at pixel 210.
    auto sx = [&](float u) { return vx + (u - l) * vw / (r - l); };
    auto sy = [&](float v) { return vtop + (v - t) * vh / (b - t); };
    float x0 = sx(x), x1 = sx(x + w), y0 = sy(y), y1 = sy(y + hh);
    // A negative size or a reversed projection gives the edges in the wrong order, and the tests
    // below need the lower one first.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);

    // The limits of screen, viewport and scissor are combined once. This also keeps every index
    // into the screen in range.
    int minx = std::max({0, (int)std::floor(vx), scissor[0]});
    int maxx = std::min({width, (int)std::floor(vx + vw), scissor[0] + scissor[2]});
    int stop = height - (scissor[1] + scissor[3]);
    int miny = std::max({0, (int)std::floor(vtop), stop});
    int maxy = std::min({height, (int)std::floor(vtop + vh), stop + scissor[3]});

    float c[4];
    for (int i = 0; i < 4; i++) c[i] = std::clamp(color[i], 0.0f, 1.0f);
    for (int py = miny; py < maxy; py++) {
        float cy = py + 0.5f;
        // The lower edge belongs to the box and the upper does not. A box from 10 to 12 fills
        // pixels 10 and 11, and two boxes that share an edge never both fill a pixel there.
        if (cy < y0 || cy >= y1) continue;
        for (int px = minx; px < maxx; px++) {
            float cx = px + 0.5f;
            if (cx < x0 || cx >= x1) continue;
            float texel[4] = {1, 1, 1, 1};
            // Without a picture, or with one that has no texels, the texel stays white and the
            // current colour is drawn unchanged.
            if (pic && !pic->texels.empty()) {
                int tx, ty;
                if (tile) {
                    // Tiles repeat at the picture's own size in 2-D units.
                    float lx = l + (cx - vx) * (r - l) / vw - x;
                    float ly = t + (cy - vtop) * (b - t) / vh - y;
                    // In C++ the remainder of a negative number is negative, so the width is added
                    // and the remainder taken again. With a width of 8, -1 becomes 7.
                    tx = ((int)std::floor(lx) % pic->width + pic->width) % pic->width;
                    ty = ((int)std::floor(ly) % pic->height + pic->height) % pic->height;
                } else {
                    float u = s1 + (s2 - s1) * (cx - x0) / (x1 - x0);
                    float v = t1 + (t2 - t1) * (cy - y0) / (y1 - y0);
                    // A coordinate of exactly 1 would land one past the end: 1 x 8 is column 8,
                    // which is limited to 7.
                    tx = std::clamp((int)std::floor(u * pic->width), 0, pic->width - 1);
                    ty = std::clamp((int)std::floor(v * pic->height), 0, pic->height - 1);
                }
                const auto &tex = pic->texels[(size_t)ty * pic->width + tx];
                for (int i = 0; i < 4; i++) texel[i] = tex[i];
            }
            auto &dst = screen[(size_t)py * width + px];
            // Half-transparent white over opaque black gives 0.5 in each colour, and the alpha
            // stays 0.5 + 1 x 0.5 = 1.
            float a = c[3] * texel[3];
            for (int i = 0; i < 3; i++) dst[i] = c[i] * texel[i] * a + dst[i] * (1 - a);
            dst[3] = a + dst[3] * (1 - a);
        }
    }
}

/* ----------------------------------------------------- the probe widget */

Event EV_Probe_Signal("probe_signal", EV_DEFAULT, "SSS", "a b c", "Logs a signal at a test widget.");

// All mouse events share one handler, which tells them apart by the event's own name. An event
// without a row here would not show in the log.
DEFINE_OBJECT_CLASS(UIWidget, ProbeWidget, nullptr) {
    {&W_AnyMouseDown, &ProbeWidget::MouseEvent},
    {&W_AnyMouseUp, &ProbeWidget::MouseEvent},
    {&W_CenterMouseDown, &ProbeWidget::MouseEvent},
    {&W_CenterMouseDragged, &ProbeWidget::MouseEvent},
    {&W_CenterMouseUp, &ProbeWidget::MouseEvent},
    {&W_LeftMouseDown, &ProbeWidget::MouseEvent},
    {&W_LeftMouseDragged, &ProbeWidget::MouseEvent},
    {&W_LeftMouseUp, &ProbeWidget::MouseEvent},
    {&W_MouseEntered, &ProbeWidget::MouseEvent},
    {&W_MouseExited, &ProbeWidget::MouseEvent},
    {&W_MouseMoved, &ProbeWidget::MouseEvent},
    {&W_RightMouseDown, &ProbeWidget::MouseEvent},
    {&W_RightMouseDragged, &ProbeWidget::MouseEvent},
    {&W_RightMouseUp, &ProbeWidget::MouseEvent},
    {&EV_Probe_Signal, &ProbeWidget::SignalEvent},
    {nullptr, nullptr}
};

// The line is the widget's name, a colon and the event's name, such as "A:left_mouse_down".
void ProbeWidget::MouseEvent(Event *ev) { log.push_back(std::string(name.c_str()) + ":" + ev->GetName().c_str()); }

void ProbeWidget::SignalEvent(Event *ev) {
    std::string line = std::string(name.c_str()) + ":signal";
    // Event arguments are numbered from 1, so the last one is included.
    for (int i = 1; i <= ev->NumArgs(); i++) line += std::string(" ") + ev->GetString(i).c_str();
    log.push_back(line);
}

// The test chooses the answer through keyAnswer, where 0 leaves the key to the window manager. The
// second argument is not logged.
int ProbeWidget::keyEvent(int key, unsigned int) {
    log.push_back(std::string(name.c_str()) + ":key " + std::to_string(key));
    return keyAnswer;
}

void ProbeWidget::charEvent(int ch) { log.push_back(std::string(name.c_str()) + ":char " + std::to_string(ch)); }

/* ---------------------------------------------------------- the fixture */

void UITest::SetUp() {
    tw::CoreTest::SetUp();
    tw::StartEventsOnce();
    // The harness must exist before the library starts, because every import the library calls
    // writes to it.
    h = std::make_unique<Harness>();
    // This comes after the harness was created, whose constructor also writes a screen size here.
    // It fixes the screen at 800 by 600 and the clock at 0.
    uid = UIHostState{0, 800, 600, 0, 0, 0, 0};
    cls.realtime = 0;
    ProbeWidget::log.clear();
    // The table has to be filled before init can be called through it.
    UILib_FillExports(&uiexports);
    uiexports.init();
    // Calls made during start-up are dropped, so a test counts only its own.
    h->clearLog();
}

// The order matters: the mouse is reset while the library is still running, the menus go before
// the shutdown, and the harness goes last because the steps before it may still call its slots.
void UITest::TearDown() {
    // The window manager keeps the last mouse it saw for the program's run:
    // it goes back to where a fresh program has it, at 0, 0, no button down.
    uid.mouseX = uid.mouseY = uid.mouseButtons = 0;
    uWinMan.updateMouse();
    menuManager.deleteAllMenus();
    menuManager.ProcessEvent(EV_MenuManager_Unlock);
    uiexports.shutdown();
    // Events still waiting in the queue would otherwise run in the next test.
    Events_ClearQueue();
    cls.realtime = 0;
    h.reset();
}

void UITest::setTime(int timeMs) {
    // The library's host state and the core keep separate clocks, and both must show the same
    // time.
    uid.time = timeMs;
    cls.realtime = timeMs;
}

void UITest::frame(int timeMs, int mx, int my, int buttons) {
    setTime(timeMs);
    uid.mouseX = mx;
    uid.mouseY = my;
    uid.mouseButtons = buttons;
    // Pending events run after the clock has moved and before the mouse is read, so the mouse
    // meets the widgets as those events left them.
    Events_ProcessPending();
    uWinMan.updateMouse();
}

// A null parent puts the probe on the root level. The caller gets a plain pointer and may delete
// the probe during a test.
ProbeWidget *UITest::probe(const char *name, UIWidget *parent, float x, float y, float w, float hh) {
    ProbeWidget *p = new ProbeWidget;
    p->initFrame(parent, x, y, w, hh, -1, "verdana-12");
    p->setName(name);
    return p;
}

// Containers made here are on the root level, and probes go inside by naming one as their parent.
UIWidgetContainer *UITest::container(const char *name, float x, float y, float w, float hh) {
    UIWidgetContainer *c = new UIWidgetContainer;
    c->initFrame(nullptr, x, y, w, hh, -1, "verdana-12");
    c->setName(name);
    return c;
}

}  // namespace uitest
