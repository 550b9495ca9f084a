/* A VST2 module whose entry points return no effect: the negative control of the Ardour VST2 checks. */
#include <stddef.h>

__attribute__((visibility("default"))) void* VSTPluginMain(void* audioMaster) { (void)audioMaster; return NULL; }
/* The older entry name hosts fall back to; as a C function it gets that name from the assembler. */
__attribute__((visibility("default"))) void* vst_main_entry(void* audioMaster) __asm__("main");
void* vst_main_entry(void* audioMaster) { (void)audioMaster; return NULL; }
