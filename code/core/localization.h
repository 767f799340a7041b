// The localization table: translations of the game's texts, loaded at
// start-up by the program entry.
#pragma once

void Localization_Init(void);

// The text translated through the localization table.
const char *Localization_ConvertString(const char *text);
