// Hooks of the TIKI test program: the loading progress and the skeletal
// models' source are the test's own, so a test can watch the progress ticks
// and serve skeletal models of its own. Without a test's models, the calls
// go on to the real cache.
#pragma once

#include <map>
#include <string>
#include <vector>

struct skelModelHeader_s;

namespace tikitest {

// Every text handed to the loading progress, in order.
std::vector<std::string> &LoadedResources();

// Skeletal models by path with their surface counts; a path absent from a
// non-empty table fails to register. Empty: the real cache answers.
std::map<std::string, int> &FakeSkelModels();
void ClearFakeSkelModels();

// Whole skeletal models a test built in memory, by slot; TIKI_GetSkel
// answers these first.
std::map<int, skelModelHeader_s *> &FakeSkelHeaders();

}  // namespace tikitest
