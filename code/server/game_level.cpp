// The engine-side Game and Level listeners and their small helpers.
//
// Both classes register by static initialization like every other class;
// their global instances are made at the same point and live until exit.
#include "server/game_level.h"

#include <cmath>

#include "core/random.h"

Game game;
Level level;

/* ------------------------------------------------------------------ Game */

DEFINE_OBJECT_CLASS(Listener, Game, nullptr) {
    {nullptr, nullptr}
};

Game::~Game() = default;

/* ----------------------------------------------------------------- Level */

DEFINE_OBJECT_CLASS(Listener, Level, nullptr) {
    {nullptr, nullptr}
};

// The list goes first, then the names in reverse order of declaration.
Level::~Level() {
    list.FreeObjectList();
    secondName = str();
    firstName = str();
}

void Level::SetFrameDuration(int msec) {
    frameMsec = msec;
    frameSeconds = (float)msec / 1000.0f;
}

void Level::UpdateClock(int msec) {
    clockMsec = msec;
    clockSeconds = (float)msec / 1000.0f;
    elapsedMsec = msec - startTime;
    elapsedSeconds = (float)elapsedMsec / 1000.0f;
}

/* --------------------------------------------------------------- helpers */

void AngleToDirection(float yaw, vec3_t dir) {
    if (yaw == -1.0f) {
        dir[0] = 0, dir[1] = 0, dir[2] = 1;
    } else if (yaw == -2.0f) {
        dir[0] = 0, dir[1] = 0, dir[2] = -1;
    } else {
        const float a = yaw * 0.017453292f;
        dir[0] = cosf(a);
        dir[1] = sinf(a);
        dir[2] = 0;
    }
}

float RandomFloatBelow(float limit) { return (float)fmod((double)Rand_Next(), (double)limit); }

float FloatCosine(float radians) { return cosf(radians); }
float FloatSine(float radians) { return sinf(radians); }
