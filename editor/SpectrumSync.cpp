// The plug-in's calls into its spectrum display: the display settings pushed into the control and the choice of
// the EQ curves it shows.

#include "plugin/Korlin4.h"

void Korlin4::SyncSpectrumControl() {}

void Korlin4::UpdateShownCurves(int /*band*/) {}
