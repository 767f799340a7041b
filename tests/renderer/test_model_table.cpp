// The model table: handles, reuse of freed entries and the listing.
#include <cstring>

#include "renderer/model_table.h"
#include "renderer_harness.h"

namespace tw {
namespace {

using ModelTable = RecordingRenderer;

// Allocates an entry and names it, which marks it as taken. Returns null when the table is full;
// the name must fit the entry's fixed array.
model_t *Named(const char *name) {
    model_t *mod = R_AllocModel();
    if (mod) strcpy(mod->name, name);
    return mod;
}

TEST_F(ModelTable, TheFirstModelDoesNotTakeTheBadModelsHandle) {
    R_ModelInit();
    model_t *world = Named("*0");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->index, 1);
    EXPECT_STREQ(R_GetModelByHandle(0)->name, "** BAD MODEL **");
    EXPECT_EQ(R_GetModelByHandle(1), world);
}

TEST_F(ModelTable, HandlesOutOfRangeAreTheBadModel) {
    R_ModelInit();
    Named("a.tik");
    // Only handle 1 is in use, so 2 is inside the table but not handed out, and 1024 is one past
    // its end.
    for (qhandle_t h : {-1, 0, 2, 1023, 1024, 1 << 30}) EXPECT_EQ(R_GetModelByHandle(h), &rmt.models[0]) << h;
}

TEST_F(ModelTable, TheTableHoldsOneThousandAndTwentyFourEntries) {
    R_ModelInit();
    char name[32];
    // Starts at 1 because the bad model holds entry 0, leaving 1023 entries to allocate.
    for (int i = 1; i < MAX_MODELS; i++) {
        snprintf(name, sizeof(name), "m%d.tik", i);
        model_t *mod = Named(name);
        ASSERT_NE(mod, nullptr) << i;
        ASSERT_EQ(mod->index, i);
    }
    EXPECT_EQ(R_AllocModel(), nullptr);
    // a freed entry is found again before the table counts as full
    memset(&rmt.models[500], 0, sizeof(model_t));
    model_t *again = Named("again.tik");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->index, 500);
}

TEST_F(ModelTable, ModellistPrintsEveryEntryAfterTheBadModel) {
    R_ModelInit();
    Named("first.tik");
    Named("second.spr");
    // Zeroing entry 1 empties its name, so the listing shows a bare newline for it before the
    // second model.
    memset(&rmt.models[1], 0, sizeof(model_t));
    PrintCapture capture;
    R_ModelList_f();
    EXPECT_EQ(capture.text(), "\nsecond.spr\n");
}

}  // namespace
}  // namespace tw
