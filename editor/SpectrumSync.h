#pragma once
// The editor's side of the plug-in's display synchronisation (Korlin4::SyncEditor and the calls it stands for).
// Each does nothing unless the editor is built and its spectrum control is in place. UI thread only.

class Korlin4;

// Copies the display mirrors (view, analyser, curve and spectrogram settings, selected band) into the control.
void SyncSpectrumControl(Korlin4& plug);
// Shows the host's bypass switch in the display (its bypassed state) when it changed since the display last showed
// it; costs one flag comparison otherwise. Run on every idle tick while the editor is open.
void FollowHostBypass(Korlin4& plug);
// Chooses the per-channel EQ curves the display shows for band (0-11), or for the current settings (-1), and sets
// the five show-curve parameters to them.
void UpdateShownCurves(Korlin4& plug, int band);
// Carries out Korlin4::EEditorSync bits on the open editor, in an order that lets each read what the others set.
void SyncEditorNow(Korlin4& plug, unsigned what, int band);
