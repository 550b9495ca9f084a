// Every band type at every supported kind of rate and oversampling factor: the output stays finite and its measured
// response is the one the editor draws (GetEQResponse).

#include <gtest/gtest.h>

#include <cmath>
#include <fftw3.h>
#include <vector>

#include "tests/plugin/EngineTestUtil.h"

// A fixed corner of a band (the flat tilt's 10.5 kHz shelf) above the Nyquist frequency of the rate it runs at
// would make the band unstable; with every corner kept below it, every type at 8-192 kHz and 1x/2x/4x gives finite
// output whose response is the drawn one. The drawn curve is designed at twice the base rate: at 2x it is the
// processed design (compared up to 0.4 fs); at 1x and 4x the band sits at fs/40 and is compared up to fs/16. The
// flat tilt's fixed corners stay where they are at every rate.
TEST(EngineScan, EveryTypeRateAndFactorIsFiniteAndMatchesTheDrawnResponse)
{
  for (double fs : {8000.0, 11025.0, 16000.0, 44100.0, 192000.0})
    for (int os : {kOSOff, kOS2x, kOS4x})
      for (int type = 0; type < kNumBandTypes; ++type)
      {
        EngineHarness h(fs, 512);
        h.Set(kos_mode, os);
        h.SetBand(0, {type, fs / 40.0, 6.0, 1.0, 2, kChannelAll});
        // The band fades in and the resamplers fill on silence, then an impulse.
        std::vector<double> silence(static_cast<size_t>(0.12 * fs), 0.0), l, r;
        h.Run(silence, silence, l, r);
        const size_t n = fs > 50000.0 ? 16384 : 8192;
        std::vector<double> x(n, 0.0);
        x[32] = 1.0;
        h.Run(x, x, l, r);
        const auto where = [&]
        { return ::testing::Message() << "type " << type << " at " << fs << " Hz, os mode " << os; };
        bool finite = true;
        for (size_t i = 0; i < n; ++i)
          finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        EXPECT_TRUE(finite) << where();
        if (!finite) continue;
        // The delay (the impulse's position and the resamplers' latency) does not change the magnitude.
        const std::vector<double> db = MagnitudeDb(l);
        h.Plug().GetEQResponse(kResponseMagnitude, -1.0, kChannelAll, -1);
        // At 2x the processing rate is the display's: the same design. At 1x and 4x it is half or twice that, and
        // the designs depart from each other towards the Nyquist frequency of the lower rate.
        const bool sameRate = os == kOS2x;
        const double maxHz = sameRate ? 0.4 * fs : fs / 16.0;
        const double tolDb = sameRate ? 0.05 : 0.25;
        double worst = 0.0, worstHz = 0.0;
        for (size_t k = 1; k < db.size(); k += 5)
        {
          const double f = static_cast<double>(k) * fs / static_cast<double>(n);
          if (f < 50.0) continue;
          if (f > maxHz) break;
          const double expected = h.Plug().GetEQResponse(kResponseMagnitude, f, kChannelAll, -1);
          if (expected < -40.0) continue; // deep in a cut, where the resamplers' noise floor decides
          if (std::abs(db[k] - expected) > worst) worst = std::abs(db[k] - expected), worstHz = f;
        }
        EXPECT_LT(worst, tolDb) << where() << ": " << worst << " dB off at " << worstHz << " Hz";
      }
}
