// Puts the cvar registry back as each test found it, and empties the
// loopback queues, so a test program run whole behaves as its tests do one
// by one: a value set, a cvar created, a flag changed or a packet left
// unread by one test is not seen by the next. Cvars made by what a program
// starts once (the core services, the events) stay.
#include "support/test_support.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "support/loopback.h"

namespace tw {

namespace {

struct SavedCvar {
    std::string name, string, reset;
    bool latched = false;
    std::string latchedString;
    int flags = 0, modified = 0;
    float value = 0;
    int integer = 0;
};

// Cvar names compare without regard to case.
std::string Key(const char *name) {
    std::string key(name);
    for (char &c : key) c = (char)tolower((unsigned char)c);
    return key;
}

std::unordered_set<std::string> g_kept;  // names that outlive every test
// What a test suite found, then what its current test found.
struct Saved {
    std::vector<SavedCvar> cvars;
    int modifiedFlags = 0;
};
std::vector<Saved> g_saved;

// Walks the list through the records' own links, so no record is marked as
// held by the walk (a held record is never recycled).
std::vector<cvar_t *> LiveCvars() {
    std::vector<cvar_t *> out;
    for (cvar_t *var = Cvar_NextVar(nullptr); var; var = var->next) out.push_back(var);
    return out;
}

void ReplaceText(char **slot, const std::string &text) {
    if (*slot) Z_Free(*slot);
    *slot = CopyString(text.c_str());
}

// Deletes the cvars a test created with the registry's own "cvar_restart":
// for that one pass every other cvar is marked as one the restart keeps.
void DeleteCreated(const std::vector<cvar_t *> &live, const std::unordered_set<std::string> &saved) {
    std::vector<cvar_t *> doomed;
    std::vector<bool> kept;
    for (cvar_t *var : live) {
        std::string key = Key(var->name);
        kept.push_back(saved.count(key) || g_kept.count(key));
        if (!kept.back()) doomed.push_back(var);
    }
    if (doomed.empty() || !Cmd_Exists("cvar_restart")) return;
    std::vector<int> flags;
    for (cvar_t *var : live) flags.push_back(var->flags);
    for (cvar_t *var : live) var->flags |= CVAR_NORESTART;
    for (cvar_t *var : doomed) var->flags = (var->flags & ~(CVAR_ROM | CVAR_INIT | CVAR_NORESTART)) | CVAR_USER_CREATED;
    Cmd_ExecuteString("cvar_restart");
    for (size_t i = 0; i < live.size(); i++) {
        if (kept[i]) live[i]->flags = flags[i];
    }
}

void Snapshot() {
    g_saved.emplace_back();
    Saved &saved = g_saved.back();
    for (cvar_t *var : LiveCvars()) {
        SavedCvar s;
        s.name = var->name;
        s.string = var->string;
        s.reset = var->resetString;
        s.latched = var->latchedString != nullptr;
        if (s.latched) s.latchedString = var->latchedString;
        s.flags = var->flags;
        s.modified = var->modified;
        s.value = var->value;
        s.integer = var->integer;
        saved.cvars.push_back(s);
    }
    saved.modifiedFlags = cvar_modifiedFlags;
}

void Restore() {
    if (g_saved.empty()) return;
    Saved saved = std::move(g_saved.back());
    g_saved.pop_back();
    std::unordered_set<std::string> names;
    for (const SavedCvar &s : saved.cvars) names.insert(Key(s.name.c_str()));
    DeleteCreated(LiveCvars(), names);

    std::unordered_map<std::string, cvar_t *> live;
    for (cvar_t *var : LiveCvars()) live[Key(var->name)] = var;
    for (const SavedCvar &s : saved.cvars) {
        cvar_t *var = live[Key(s.name.c_str())];
        if (!var) var = Cvar_Get(s.name.c_str(), s.reset.c_str(), 0);  // deleted by the test
        if (strcmp(var->string, s.string.c_str())) Cvar_Set2(s.name.c_str(), s.string.c_str(), qtrue);
        if (strcmp(var->resetString, s.reset.c_str())) ReplaceText(&var->resetString, s.reset);
        if (var->latchedString && (!s.latched || s.latchedString != var->latchedString)) {
            Z_Free(var->latchedString);
            var->latchedString = nullptr;
        }
        if (s.latched && !var->latchedString) var->latchedString = CopyString(s.latchedString.c_str());
        var->flags = s.flags;
        var->modified = s.modified;
        var->value = s.value;
        var->integer = s.integer;
    }
    cvar_modifiedFlags = saved.modifiedFlags;
}

// A suite's own set-up (before its first test) and what it leaves at its end
// are put back too.
class StateGuard : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite &) override { Snapshot(); }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override { Restore(); }
    void OnTestStart(const ::testing::TestInfo &) override { Snapshot(); }
    void OnTestEnd(const ::testing::TestInfo &) override {
        Restore();
        DrainLoop(NS_CLIENT);
        DrainLoop(NS_SERVER);
    }
};

[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StateGuard);
    return true;
}();

}  // namespace

void KeepCvarsAcrossTests() {
    for (cvar_t *var : LiveCvars()) g_kept.insert(Key(var->name));
}

}  // namespace tw
