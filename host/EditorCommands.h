#pragma once

// "editor --png FILE [--size WxH] [--scale S]" and "run [--seconds S]": the module's editor as a picture, or in
// a window while the built-in signal plays through the plug-in in real time.

// Whether the command line names one of these commands.
bool IsEditorCommand(int argc, char** argv);
// Runs it; the exit code.
int RunEditorCommand(int argc, char** argv);

extern const char* kEditorUsage;
