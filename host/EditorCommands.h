#pragma once

// "editor --png FILE [--size WxH] [--scale S]" and "run [--seconds S]": the module's editor as a picture, or in
// a window while the built-in signal (or --audio FILE) plays through the plug-in in real time; both after
// --state, --preset and --param have set the plug-in up.

// Whether the command line names one of these commands.
bool IsEditorCommand(int argc, char** argv);
// Runs it; the exit code.
int RunEditorCommand(int argc, char** argv);

extern const char* kEditorUsage;
