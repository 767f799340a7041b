// The render command queue between the front end and the back end, the
// frame bracket and the r_speeds figures. The front end appends fixed
// records to the list of its data set; issuing terminates the list and
// hands it to the back end, on this thread or on the render thread, which
// then owns the GL context until the main thread syncs again.
#include <cstdio>
#include <cstring>

#include "renderer/render_local.h"
#include "renderer/scene.h"
#include "renderer/shader.h"

std::atomic<bool> renderThreadActive;

static struct {
    int smpBusy, smpIdle;  // how often issuing found the render thread busy or idle
    // with the render thread, the back end's time of the last list it
    // finished, read while it is idle
    int backEndMsec;
    // screenshots asked for outside the frame bracket, queued before the
    // next swap so that they capture the frame they were asked in
    screenshotCommand_t pending[8];
    int numPending;
    qboolean inFrame;
} rc;

/* ----------------------------------------------------------- the list */

static renderCommandList_t *R_CurrentList(void) { return &backEndData[tr.smpFrame]->commands; }

// `reserve` is the room the request must leave free behind it.
static void *R_ReserveCommand(int bytes, int reserve) {
    renderCommandList_t *cmdList = R_CurrentList();
    if (bytes > MAX_RENDER_COMMANDS - 4) ri.Error(ERR_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
    if (cmdList->used + bytes + reserve > MAX_RENDER_COMMANDS) return nullptr;
    void *at = cmdList->cmds + cmdList->used;
    cmdList->used += bytes;
    return at;
}

void *R_GetCommandBuffer(int bytes) { return R_ReserveCommand(bytes, 4); }

void R_QueueSetColor(const float *rgba) {
    setColorCommand_t *cmd = (setColorCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_SET_COLOR;
    static const float white[4] = {1, 1, 1, 1};
    memcpy(cmd->color, rgba ? rgba : white, sizeof(cmd->color));
}

void R_QueueStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       qhandle_t hShader) {
    stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_STRETCH_PIC;
    cmd->shader = R_GetShaderByHandle(hShader);
    cmd->x = x, cmd->y = y, cmd->w = w, cmd->h = h;
    cmd->s1 = s1, cmd->t1 = t1, cmd->s2 = s2, cmd->t2 = t2;
}

void R_QueueDrawSurfaces(drawSurf_t *drawSurfs, int numDrawSurfs) {
    drawSurfsCommand_t *cmd = (drawSurfsCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return;
    cmd->commandId = RCMD_DRAW_SURFACES;
    cmd->drawSurfs = drawSurfs;
    cmd->numDrawSurfs = numDrawSurfs;
    memcpy(&cmd->refdef, &rsc.refdef, sizeof(cmd->refdef));
    memcpy(&cmd->viewParms, R_CurrentView(), sizeof(cmd->viewParms));
}

/* ------------------------------------------------------------- issuing */

void R_IssueRenderCommands(qboolean runPerformanceCounters) {
    renderCommandList_t *cmdList = R_CurrentList();
    // the end record lands in the 4 bytes every request leaves free
    *(int32_t *)(cmdList->cmds + cmdList->used) = RCMD_END;
    cmdList->used = 0;

    if (glConfig.smpActive) {
        if (renderThreadActive) {
            rc.smpBusy++;
            if (r_showSmp->integer) ri.Printf(0, "R");
        } else {
            rc.smpIdle++;
            if (r_showSmp->integer) ri.Printf(0, ".");
        }
        GLimp_FrontEndSleep();
        rc.backEndMsec = backEnd.pc.msec;
    }
    if (runPerformanceCounters) R_PerformanceCounters();
    if (!r_skipBackEnd->integer) {
        if (glConfig.smpActive)
            GLimp_WakeRenderer(cmdList);
        else
            RB_ExecuteRenderCommands(cmdList->cmds);
    }
}

void R_SyncRenderThread(void) {
    if (!tr.registered) return;
    R_IssueRenderCommands(qfalse);
    if (!glConfig.smpActive) return;
    GLimp_FrontEndSleep();
}

/* ------------------------------------------------------- render thread */

void RB_RenderThread(void) {
    for (;;) {
        const void *data = GLimp_RendererSleep();
        if (!data) return;
        renderThreadActive = true;
        RB_ExecuteRenderCommands(((const renderCommandList_t *)data)->cmds);
        renderThreadActive = false;
    }
}

void R_InitCommandBuffers(void) {
    glConfig.smpActive = qfalse;
    if (!r_smp->integer) return;
    ri.Printf(0, "Trying SMP acceleration...\n");
    if (backEndData[1] && GLimp_SpawnRenderThread(RB_RenderThread)) {
        ri.Printf(0, "...succeeded.\n");
        glConfig.smpActive = qtrue;
    } else {
        ri.Printf(0, "...failed.\n");
    }
}

void R_ShutdownCommandBuffers(void) {
    if (glConfig.smpActive) {
        GLimp_FrontEndSleep();
        GLimp_WakeRenderer(nullptr);
        glConfig.smpActive = qfalse;
    }
}

/* ---------------------------------------------------------- statistics */

void R_PerformanceCounters(void) {
    const backEndCounters_t &b = backEnd.pc;
    int pixels = glConfig.vidWidth * glConfig.vidHeight;
    const frontEndCounters_t &f = tr.pc;
    switch (r_speeds->integer) {
    case 1:
        ri.Printf(0, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n", b.c_shaders,
                  b.c_surfaces, f.c_leafs, b.c_vertexes, b.c_indexes / 3, b.c_totalIndexes / 3,
                  R_CountFrameTexels() / 1000000.0f,
                  b.c_overDraw / (float)(pixels > 0 ? pixels : 1));
        break;
    case 2:
        ri.Printf(0, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f.c_sphere_cull_patch_in,
                  f.c_sphere_cull_patch_clip, f.c_sphere_cull_patch_out, f.c_box_cull_patch_in,
                  f.c_box_cull_patch_clip, f.c_box_cull_patch_out);
        ri.Printf(0, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f.c_sphere_cull_md3_in,
                  f.c_sphere_cull_md3_clip, f.c_sphere_cull_md3_out, f.c_box_cull_md3_in, f.c_box_cull_md3_clip,
                  f.c_box_cull_md3_out);
        break;
    case 3: ri.Printf(0, "viewcluster: %i\n", tr.viewCluster); break;
    case 4:
        if (b.c_dlightVertexes)
            ri.Printf(0, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f.c_dlightSurfaces,
                      f.c_dlightSurfacesCulled, b.c_dlightVertexes, b.c_dlightIndexes / 3);
        break;
    case 5: ri.Printf(0, "zFar: %.0f\n", tr.zFar); break;
    case 6:
        ri.Printf(0, "flare adds:%i tests:%i renders:%i\n", b.c_flareAdds, b.c_flareTests, b.c_flareRenders);
        break;
    default: break;
    }
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}

void RE_SavePerformanceCounters(void) { backEnd.savedPc = backEnd.pc; }

/* -------------------------------------------------------- frame bracket */

// Called by the screenshot command: inside a frame the request is queued
// at once, outside it waits for the next frame's swap.
qboolean R_QueueScreenshot(const screenshotCommand_t *shot) {
    if (!rc.inFrame) {
        if (rc.numPending == (int)(sizeof(rc.pending) / sizeof(rc.pending[0]))) return qfalse;
        rc.pending[rc.numPending++] = *shot;
        return qtrue;
    }
    screenshotCommand_t *cmd = (screenshotCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    if (!cmd) return qfalse;
    *cmd = *shot;
    return qtrue;
}

void RE_BeginFrame(int stereoFrame) {
    if (!tr.registered) return;
    tr.frameCount++;
    // the back end clears its glFinish flag when it starts the frame's list
    // (the draw-buffer record): the render thread may still be reading it
    tr.frameSceneNum = 0;
    tr.staticModelSurfs = 0;

    if (r_measureOverdraw->integer) {
        if (glConfig.stencilBits < 4) {
            ri.Printf(0, "Warning: not enough stencil bits to measure overdraw: %d\n", glConfig.stencilBits);
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else if (cg_shadows->integer == 2) {
            ri.Printf(0, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
            ri.Cvar_Set("r_measureOverdraw", "0");
        } else {
            R_SyncRenderThread();
            glt.Enable(GL_STENCIL_TEST);
            glt.StencilMask(~0U);
            glt.ClearStencil(0);
            glt.StencilFunc(GL_ALWAYS, 0, ~0U);
            glt.StencilOp(GL_KEEP, GL_INCR, GL_INCR);
        }
        r_measureOverdraw->modified = qfalse;
    } else {
        if (r_measureOverdraw->modified) {
            R_SyncRenderThread();
            glt.Disable(GL_STENCIL_TEST);
        }
        r_measureOverdraw->modified = qfalse;
    }

    if (r_textureMode->modified) {
        R_SyncRenderThread();
        GL_SetTextureFilter(r_textureMode->string);
        r_textureMode->modified = qfalse;
    }
    if (r_gamma->modified) {
        r_gamma->modified = qfalse;
        R_SyncRenderThread();
        R_SetColorMappings();
    }
    if (!r_ignoreGLErrors->integer) {
        R_SyncRenderThread();
        int err = glt.GetError();
        if (err != GL_NO_ERROR) ri.Error(ERR_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", err);
    }

    drawBufferCommand_t *cmd = (drawBufferCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
    rc.inFrame = qtrue;
    if (!cmd) return;
    cmd->commandId = RCMD_DRAW_BUFFER;
    if (glConfig.stereoEnabled) {
        if (stereoFrame == 1)
            cmd->buffer = GL_BACK_LEFT;
        else if (stereoFrame == 2)
            cmd->buffer = GL_BACK_RIGHT;
        else
            ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    } else {
        if (stereoFrame != 0)
            ri.Error(ERR_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
        cmd->buffer = !strcasecmp(r_drawBuffer->string, "GL_FRONT") ? GL_FRONT : GL_BACK;
    }
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
    if (!tr.registered) return;
    for (int i = 0; i < rc.numPending; i++) {
        screenshotCommand_t *shot = (screenshotCommand_t *)R_GetCommandBuffer(sizeof(*shot));
        if (shot) *shot = rc.pending[i];
    }
    rc.numPending = 0;
    rc.inFrame = qfalse;

    swapBuffersCommand_t *cmd = (swapBuffersCommand_t *)R_ReserveCommand(sizeof(*cmd), 0);
    if (cmd) cmd->commandId = RCMD_SWAP_BUFFERS;
    R_IssueRenderCommands(qtrue);
    R_ToggleSmpFrame();

    if (frontEndMsec) *frontEndMsec = tr.frontEndMsec;
    tr.frontEndMsec = 0;
    // the render thread may be drawing this frame now: report the time of
    // the last list it finished instead of touching its counters
    if (glConfig.smpActive) {
        if (backEndMsec) *backEndMsec = rc.backEndMsec;
        rc.backEndMsec = 0;
    } else {
        if (backEndMsec) *backEndMsec = backEnd.pc.msec;
        backEnd.pc.msec = 0;
    }
}
