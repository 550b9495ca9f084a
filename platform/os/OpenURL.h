#pragma once

#include <string>

namespace os
{
// Opens a URL or file in the user's browser or viewer with xdg-open, started directly with an argument list
// (never through a shell). Returns false when the program could not be started. UI thread.
bool OpenURL(const char* url);
// Collects the openers that have finished, so that none stays a zombie; cheap when none runs. The editor's
// event loop calls it. UI thread.
void ReapFinishedOpeners();
// Runs program instead of xdg-open (tests point it at a recorder); empty restores xdg-open.
void SetURLOpenerForTesting(const std::string& program);
} // namespace os
