// Flares: a pool of 128 records on an active and a free list. Adding one
// projects its point to the window; the per-view pass drops flares not
// added this frame or the last, reads the depth under each, fades it
// towards visible or hidden and draws the survivors as window-space quads.
// A flare skipped for a frame starts over hidden.
#include "renderer/flares.h"

#include <cmath>
#include <cstring>

#include "renderer/scene.h"
#include "renderer/shader.h"
#include "renderer/tessellation.h"

// Optional hook, null until set. RB_RenderDrawSurfList calls it once the world's frame is restored
// and just before RB_DrawFlares, so flares it queues are tested in the same view.
void (*rb_flareFeed)(void);

/* ----------------------------------------------------------------- state */

static struct {
    flareRecord_t pool[MAX_FLARES];
    flareRecord_t *active;
    flareRecord_t *free;
} fl;

void R_ClearFlares(void) {
    memset(&fl, 0, sizeof(fl));
    // Pushes each record on the head of the free list, so the last one in the pool is handed out
    // first.
    for (int i = 0; i < MAX_FLARES; i++) {
        fl.pool[i].next = fl.free;
        fl.free = &fl.pool[i];
    }
}

const flareRecord_t *RB_ActiveFlares(void) { return fl.active; }

/* ---------------------------------------------------------------- adding */

void RB_QueueFlare(const void *id, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal) {
    backEnd.pc.c_flareAdds++;
    const viewParms_t &v = backEnd.viewParms;
    float eye[4], clip[4], normalized[4], window[4];
    R_TransformModelToClip(point, backEnd.ori.modelMatrix, v.projectionMatrix, eye, clip);
    // Only points strictly inside the view volume pass. A zero or negative clip[3], as for a point
    // behind the viewer, fails for whatever value clip[i] has.
    for (int i = 0; i < 3; i++)
        if (clip[i] >= clip[3] || clip[i] <= -clip[3]) return;
    R_TransformClipToWindow(clip, &v, normalized, window);
    if (window[0] < 0 || window[0] >= v.viewportWidth || window[1] < 0 || window[1] >= v.viewportHeight) return;

    // The same id may hold several records, one for each scene number and for portal and
    // non-portal views, so each fades by itself.
    flareRecord_t *f = fl.active;
    while (f && !(f->surface == id && f->frameSceneNum == v.frameSceneNum && f->inPortal == v.isPortal)) f = f->next;
    if (!f) {
        if (!fl.free) return;
        f = fl.free;
        fl.free = f->next;
        f->next = fl.active;
        fl.active = f;
        f->surface = id;
        f->frameSceneNum = v.frameSceneNum;
        f->inPortal = v.isPortal;
        f->addedFrame = -1;
    }
    // A new or interrupted flare starts hidden with its fade 2000 ms old; at r_flareFade 0.5 or
    // more that already puts its intensity at 0.
    if (f->addedFrame != v.frameCount - 1) {
        f->visible = qfalse;
        f->fadeTime = backEnd.refdef.time - 2000;
    }
    f->addedFrame = v.frameCount;
    f->fogNum = fogNum;
    memcpy(f->color, color, sizeof(f->color));
    if (normal) {
        // dimmer as it turns edge-on to the viewer
        float toViewer[3];
        // Both points are in the current entity's frame. A normal facing away makes d negative,
        // and RB_RenderFlare clamps the resulting colour to black.
        for (int k = 0; k < 3; k++) toViewer[k] = backEnd.ori.viewOrigin[k] - point[k];
        const float len = std::sqrt(toViewer[0] * toViewer[0] + toViewer[1] * toViewer[1] + toViewer[2] * toViewer[2]);
        const float d = len ? (toViewer[0] * normal[0] + toViewer[1] * normal[1] + toViewer[2] * normal[2]) / len : 0;
        for (int k = 0; k < 3; k++) f->color[k] *= d;
    }
    // The projected position is relative to the viewport; its corner is added because glReadPixels
    // and the drawing pass use window coordinates.
    f->windowX = v.viewportX + (int)window[0];
    f->windowY = v.viewportY + (int)window[1];
    f->eyeZ = eye[2];
}

void RB_QueueLightFlares(void) {
    // The lights' origins are in world space, so backEnd.ori must hold the world's orientation
    // when this is called.
    if (!r_flares->integer) return;
    for (int i = 0; i < backEnd.refdef.num_dlights; i++) {
        const dlight_t *dl = &backEnd.refdef.dlights[i];
        // no world loader keeps fog volumes yet: every light is unfogged
        RB_QueueFlare(dl, 0, dl->origin, dl->color, nullptr);
    }
}

/* ------------------------------------------------------------ the pass */

static void RB_TestFlare(flareRecord_t *f) {
    backEnd.pc.c_flareTests++;
    glState.finishCalled = qfalse;  // the read waits for the pipeline
    float depth = 1;
    glt.ReadPixels(f->windowX, f->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    const float *p = backEnd.viewParms.projectionMatrix;
    // Inverts the projection to turn the stored depth, first mapped from 0..1 to -1..1, back into
    // an eye-space z, which is negative ahead of the viewer.
    const float screenZ = p[14] / ((2 * depth - 1) * p[11] - p[10]);
    // A flare may lie up to 24 units behind the drawn surface and still count as visible. At eyeZ
    // -100, a surface at -90 gives 10 and shows it; one at -60 gives 40 and hides it.
    const bool visible = screenZ - f->eyeZ < 24;
    const int time = backEnd.refdef.time;
    float fade;
    if (visible) {
        if (!f->visible) {
            f->visible = qtrue;
            // Starting one millisecond back gives a small intensity above zero at once. An exact 0
            // would make RB_DrawFlares mark the flare for freeing before it could fade in.
            f->fadeTime = time - 1;
        }
        fade = (float)(time - f->fadeTime) / 1000.0f * r_flareFade->value;
    } else {
        if (f->visible) {
            f->visible = qfalse;
            f->fadeTime = time - 1;
        }
        fade = 1.0f - (float)(time - f->fadeTime) / 1000.0f * r_flareFade->value;
    }
    f->drawIntensity = fade < 0 ? 0 : fade > 1 ? 1 : fade;
}

static void RB_RenderFlare(const flareRecord_t *f) {
    backEnd.pc.c_flareRenders++;
    const viewParms_t &v = backEnd.viewParms;
    // This is half the quad's side: a fixed share of the view plus a part that grows as the flare
    // nears. With a 640-wide view, r_flareSize 40 and eyeZ -80 it is 640 * (0.0625 + 0.1) = 104
    // pixels.
    const float size = v.viewportWidth * (r_flareSize->value / 640.0f + 8 / -f->eyeZ);
    byte color[4];
    for (int k = 0; k < 3; k++) {
        const float c = tr.identityLight * f->drawIntensity * f->color[k] * 255;
        color[k] = (byte)(c < 0 ? 0 : c > 255 ? 255 : c);
    }
    color[3] = 255;

    RB_BeginSurface(R_FlareShader());
    RB_CheckOverflow(4, 6);
    const float x = (float)f->windowX, y = (float)f->windowY;
    const float corners[4][4] = {{x - size, y - size, 0, 0}, {x - size, y + size, 0, 1},
                                 {x + size, y + size, 1, 1}, {x + size, y - size, 1, 0}};
    const int base = tess.numVertexes;
    for (int i = 0; i < 4; i++) {
        float *xyz = tess.xyz[base + i];
        xyz[0] = corners[i][0], xyz[1] = corners[i][1], xyz[2] = 0, xyz[3] = 1;
        tess.texCoords[base + i][0][0] = corners[i][2];
        tess.texCoords[base + i][0][1] = corners[i][3];
        memcpy(tess.vertexColors[base + i], color, 4);
    }
    static const int quad[6] = {0, 1, 2, 0, 2, 3};
    // Indexes count from the start of the batch, hence the base: with base 8 the two triangles are
    // 8, 9, 10 and 8, 10, 11.
    for (int i = 0; i < 6; i++) tess.indexes[tess.numIndexes + i] = (uint32_t)(base + quad[i]);
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    RB_EndSurface();
}

void RB_DrawFlares(void) {
    if (!r_flares->integer || !fl.active) return;
    const viewParms_t &v = backEnd.viewParms;

    // flares not added this frame or the last go back to the pool
    for (flareRecord_t **prev = &fl.active; *prev;) {
        // prev points at the link that leads to f, so the head needs no special case. After a
        // removal it stays put, because that link already leads to the next record.
        flareRecord_t *f = *prev;
        if (f->addedFrame < v.frameCount - 1) {
            *prev = f->next;
            f->next = fl.free;
            fl.free = f;
        } else {
            prev = &f->next;
        }
    }

    bool draw = false;
    // All depth reads are done before the first quad is drawn, and if none has any intensity the
    // matrices are never touched.
    for (flareRecord_t *f = fl.active; f; f = f->next) {
        if (f->frameSceneNum != v.frameSceneNum || f->inPortal != v.isPortal) continue;
        RB_TestFlare(f);
        if (f->drawIntensity)
            draw = true;
        else
            f->addedFrame = -1;  // faded out: freed at the next pass
    }
    if (!draw) return;

    // The portal's plane is held in eye space and would cut the window-space quads below.
    if (v.isPortal) glt.Disable(GL_CLIP_PLANE0);
    glt.PushMatrix();
    glt.LoadIdentity();
    glt.MatrixMode(GL_PROJECTION);
    glt.PushMatrix();
    glt.LoadIdentity();
    // One unit is one pixel here, offset by the viewport's corner, so windowX and windowY serve
    // directly as vertex positions.
    glt.Ortho(v.viewportX, v.viewportX + v.viewportWidth, v.viewportY, v.viewportY + v.viewportHeight, -99999, 99999);
    for (flareRecord_t *f = fl.active; f; f = f->next)
        if (f->frameSceneNum == v.frameSceneNum && f->inPortal == v.isPortal && f->drawIntensity) RB_RenderFlare(f);
    // Popped in reverse order, projection first, which also leaves GL_MODELVIEW current for the
    // code that follows.
    glt.PopMatrix();
    glt.MatrixMode(GL_MODELVIEW);
    glt.PopMatrix();
}
