#pragma once
// Keeping the editor's controls in step with the plug-in: band controls enabled by filter type, control values of
// controls bound to no parameter, meter readings and the undo/redo buttons. Each routine does nothing while the
// editor is absent or not yet built. UI thread only.

class Korlin4;

// Sets the value of a control bound to no parameter (band frames, undo/redo, LEDs) and redraws it; nothing when
// the index is invalid or the value is unchanged.
void SetControlValueIfChanged(Korlin4& plug, int ctrlIdx, double value);
// Slope, Gain and Q of a band enabled, then what the band's type does not use disabled.
void UpdateBandCtrlsForType(Korlin4& plug, int band, int type);
void UpdateAllBandCtrlsForType(Korlin4& plug);
// The meters' bars, peak lines, value texts and peak LEDs from the meters' readings (every meter tick).
void UpdateMeterControls(Korlin4& plug);
// Undo and redo buttons show whether a step exists.
void UpdateUndoRedoButtons(Korlin4& plug);
// Idle work for the open editor: on a meter tick the meters and the undo and redo buttons, on an LED tick the
// loudness-match LED.
void UpdateControlsOnTick(Korlin4& plug, bool meterTick, bool ledTick);
// Maps a linear level to the meter scale -60..+12 dB as 0..1.
double MeterControlValue(double linear);
