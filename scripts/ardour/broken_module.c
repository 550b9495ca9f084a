/* A VST3 module that loads but offers no plug-in factory: the negative control of the Ardour checks. */
#include <stdbool.h>
#include <stddef.h>

__attribute__((visibility("default"))) bool ModuleEntry(void* handle) { (void)handle; return true; }
__attribute__((visibility("default"))) bool ModuleExit(void) { return true; }
__attribute__((visibility("default"))) void* GetPluginFactory(void) { return NULL; }
