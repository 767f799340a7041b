// The engine's own Game and Level objects: two listeners of the object
// system, one global instance each for the whole run, listed among the
// classes like any other. Level keeps a level clock for whoever asks; the
// engine itself never reads either instance.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "objects/container.h"
#include "objects/listener.h"
#include "objects/str.h"

class Game : public Listener {
    OBJECT_CLASS(Game)

public:
    ~Game() override;
    static ClassDef *ClassInfoStatic(void) { return &ClassDefinition; }
};

class Level : public Listener {
    OBJECT_CLASS(Level)

public:
    str firstName;
    str secondName;
    int32_t elapsedMsec = 0;
    int32_t frameMsec = 0;
    float elapsedSeconds = 0;
    float frameSeconds = 0;
    int32_t clockMsec = 0;
    float clockSeconds = 0;
    int32_t startTime = 0;
    Container<int> list;

    ~Level() override;
    static ClassDef *ClassInfoStatic(void) { return &ClassDefinition; }

    void SetFrameDuration(int msec);
    void UpdateClock(int msec);
};

extern Game game;
extern Level level;

// Helpers of the same group.
// A horizontal direction for a yaw in degrees; -1 means straight up and -2
// straight down (compared exactly).
void AngleToDirection(float yaw, vec3_t dir);
// A random value below limit: the engine's random integer, remaindered.
float RandomFloatBelow(float limit);
float FloatCosine(float radians);
float FloatSine(float radians);
