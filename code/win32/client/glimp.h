// The platform's side of OpenGL as the renderer sees it: the window and
// context calls (`GLimp_*`), the render-thread hand-off and the table of GL
// entry points the renderer calls every GL function through. The table is
// filled at run time from the driver, so no program links an OpenGL library,
// and a test can fill it with recorders and run the renderer without a
// context.
#pragma once

#include <GL/gl.h>

#include "renderer/renderer.h"

/* ------------------------------------------------------- GL entry points */

// Every GL function the renderer calls: return type, name without its "gl"
// prefix, parameters.
#define GL_ENTRY_LIST(X)                                                                      \
    X(void, AlphaFunc, (GLenum func, GLclampf ref))                                           \
    X(void, Begin, (GLenum mode))                                                             \
    X(void, BindTexture, (GLenum target, GLuint texture))                                     \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor))                                      \
    X(void, Clear, (GLbitfield mask))                                                         \
    X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a))                     \
    X(void, ClearDepth, (GLclampd depth))                                                     \
    X(void, ClearStencil, (GLint s))                                                          \
    X(void, ClipPlane, (GLenum plane, const GLdouble *equation))                              \
    X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                            \
    X(void, Color4ubv, (const GLubyte *v))                                                    \
    X(void, CullFace, (GLenum mode))                                                          \
    X(void, DeleteTextures, (GLsizei n, const GLuint *textures))                              \
    X(void, DepthFunc, (GLenum func))                                                         \
    X(void, DepthMask, (GLboolean flag))                                                      \
    X(void, DepthRange, (GLclampd zNear, GLclampd zFar))                                      \
    X(void, Disable, (GLenum cap))                                                            \
    X(void, DrawBuffer, (GLenum mode))                                                        \
    X(void, Enable, (GLenum cap))                                                             \
    X(void, EnableClientState, (GLenum cap))                                                  \
    X(void, End, (void))                                                                      \
    X(void, Finish, (void))                                                                   \
    X(GLenum, GetError, (void))                                                               \
    X(void, GetIntegerv, (GLenum pname, GLint *params))                                       \
    X(const GLubyte *, GetString, (GLenum name))                                              \
    X(void, LoadIdentity, (void))                                                             \
    X(void, MatrixMode, (GLenum mode))                                                        \
    X(void, Ortho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f))  \
    X(void, PixelStorei, (GLenum pname, GLint param))                                         \
    X(void, PolygonMode, (GLenum face, GLenum mode))                                          \
    X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,  \
                         GLvoid *pixels))                                                     \
    X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h))                                \
    X(void, ShadeModel, (GLenum mode))                                                        \
    X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask))                               \
    X(void, StencilMask, (GLuint mask))                                                       \
    X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                             \
    X(void, TexCoord2f, (GLfloat s, GLfloat t))                                               \
    X(void, TexEnvf, (GLenum target, GLenum pname, GLfloat param))                            \
    X(void, TexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei w,         \
                         GLsizei h, GLint border, GLenum format, GLenum type,                 \
                         const GLvoid *pixels))                                               \
    X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param))                      \
    X(void, TexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei w,          \
                            GLsizei h, GLenum format, GLenum type, const GLvoid *pixels))     \
    X(void, Vertex2f, (GLfloat x, GLfloat y))                                                 \
    X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h))                               \
    X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer))  \
    X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer))   \
    X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *pointer)) \
    X(void, DisableClientState, (GLenum cap))                                                 \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid *indices))   \
    X(void, ArrayElement, (GLint i))                                                          \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                   \
    X(void, LineStipple, (GLint factor, GLushort pattern))                                    \
    X(void, Vertex3fv, (const GLfloat *v))

// Extensions the renderer uses when the driver has them; null otherwise.
#define GL_EXTENSION_LIST(X)                                                                  \
    X(void, ActiveTextureARB, (GLenum texture))                                               \
    X(void, ClientActiveTextureARB, (GLenum texture))                                         \
    X(void, MultiTexCoord2fARB, (GLenum texture, GLfloat s, GLfloat t))                       \
    X(void, LockArraysEXT, (GLint first, GLsizei count))                                      \
    X(void, UnlockArraysEXT, (void))

#define GL_ENTRY_MEMBER(ret, name, params) ret(APIENTRY *name) params;
typedef struct {
    GL_ENTRY_LIST(GL_ENTRY_MEMBER)
    GL_EXTENSION_LIST(GL_ENTRY_MEMBER)
} glEntryTable_t;
#undef GL_ENTRY_MEMBER

// The table the renderer calls through.
extern glEntryTable_t glt;

// The renderer's records the platform fills when it opens the window and
// reports through.
extern glconfig_t glConfig;
extern refimport_t ri;

/* ---------------------------------------------------------------- window */

// Opens the window in the mode of r_mode with a GL context, fills glConfig
// and the entry table; a failure is a fatal error.
void GLimp_Init(void);
void GLimp_Shutdown(void);
// Presents the frame (no swap while r_drawBuffer is GL_FRONT).
void GLimp_EndFrame(void);
// A marker line in the GL call log.
void GLimp_LogComment(const char *comment);
void GLimp_SetGamma(unsigned char red[256], unsigned char green[256], unsigned char blue[256]);

/* --------------------------------------------------------- render thread */

// Starts the render thread running function; false when it cannot.
qboolean GLimp_SpawnRenderThread(void (*function)(void));
// On the render thread: gives the context back, waits for the next list.
void *GLimp_RendererSleep(void);
// On the main thread: hands over a list (null ends the thread).
void GLimp_WakeRenderer(void *data);
// On the main thread: waits until the render thread is idle, takes the context.
void GLimp_FrontEndSleep(void);
