// The renderer started over the client's own import table, the core
// services it needs, and a GL table that does nothing for timing runs.
#include "ref_harness.h"

#include <cstring>
#include <type_traits>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "win32/client/glimp.h"

/* ---------------------------------------------------------------- table */

void RH_FillImports(refimport_t *ri) { CL_FillRefImports(ri); }

void RH_InitCore(void) {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    com_developer = Cvar_Get("developer", "0", 0);
    com_timescale = Cvar_Get("timescale", "1", 0);
}

refexport_t *RH_StartRenderer(glconfig_t *config) {
    refimport_t imports;
    RH_FillImports(&imports);
    refexport_t *re = GetRefAPI(REF_API_VERSION, &imports);
    if (re) re->BeginRegistration(config);
    return re;
}

/* --------------------------------------------------------------- null GL */

namespace {

template <typename F>
struct Nothing;
template <typename R, typename... A>
struct Nothing<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        if constexpr (std::is_same_v<R, const GLubyte *>)
            return (const GLubyte *)"";
        else if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

}  // namespace

void RH_UseNullGL(void) {
#define NOTHING(ret, fn, params) glt.fn = Nothing<decltype(glt.fn)>::Call;
    GL_ENTRY_LIST(NOTHING)
    GL_EXTENSION_LIST(NOTHING)
#undef NOTHING
}
