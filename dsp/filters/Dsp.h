#pragma once
// The filter library in one include.
#include "dsp/filters/Biquad.h"
#include "dsp/filters/Butterworth.h"
#include "dsp/filters/Cascade.h"
#include "dsp/filters/Design.h"
#include "dsp/filters/Filter.h"
#include "dsp/filters/Layout.h"
#include "dsp/filters/Params.h"
#include "dsp/filters/State.h"
#include "dsp/filters/Transforms.h"
