// A shared object named like a game module but without its entry point.
extern "C" __attribute__((visibility("default"))) int NotTheGameAPI(void) { return 0; }
