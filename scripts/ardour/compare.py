"""Compares Ardour's renders with korlin4-host's, sample by sample (32-bit float WAV files of equal rate).

compare.py same OUT REF [LATENCY]
    OUT equals REF on every sample of both channels (within 1e-6); when it does not, says how far OUT is shifted
    against REF where that explains it (LATENCY, the plug-in's latency, is the shift of a host that compensates
    none).
compare.py level IN OUT
    The RMS of IN and OUT and their ratio in dB, which must be at least 1 dB either way (the settings act).
compare.py segments OUT START:REF:LATENCY ...
    OUT plays each setting from its START on (in samples, ascending), whose REF is korlin4-host's render of the
    signal with it and LATENCY its latency; the host compensates the first setting's latency from the start. A
    change reaches the plug-in, and its new latency the host, some time after its START, so OUT is read in windows
    of 1024 samples, each named by what it equals (within 1e-6): the setting, aligned; the previous setting, aligned
    (the change not heard yet); the setting late or early by its latency's difference to one the host compensated
    before, or to none (the host not told yet); else a transition. It must hold that the first setting is aligned throughout,
    that once a setting is aligned it stays so until the next change, that no transition lasts more than half a
    second, that the last setting ends aligned (its last quarter second), and that no 10 ms from the first START on
    drops below a third of its reference's level.

Exit status 0 when the files agree, 1 when they do not (the last line says why), 2 for unreadable input.
"""
import math
import operator
import struct
import sys
from array import array

TOLERANCE = 1e-6
RATE_CHECKED = 48000
TAIL_SECONDS = 0.25
# Long enough for a switch's cross-fade, a new path's filling and the host's re-alignment of its input.
MAX_TRANSITION_SECONDS = 0.5
LEVEL_WINDOW = RATE_CHECKED // 100
MATCH_WINDOW = 1024


def read_wav(path):
    """The channels of a 32-bit float WAV file, as arrays of floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, pos)
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        elif chunk == b"data":
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError("%s has no format or no data" % path)
    tag, channels, rate, _, _, bits = fmt
    # 3 is IEEE float; 0xFFFE (extensible) is what some writers use for the same samples.
    if tag not in (3, 0xFFFE) or bits != 32 or channels < 1:
        raise ValueError("%s is not 32-bit float" % path)
    if rate != RATE_CHECKED:
        raise ValueError("%s is at %d Hz, not %d" % (path, rate, RATE_CHECKED))
    samples = array("f")
    samples.frombytes(body[:len(body) - len(body) % (4 * channels)])
    if sys.byteorder != "little":
        samples.byteswap()
    return [samples[c::channels] for c in range(channels)]


def max_difference(a, b, lag=0, begin=0, end=None):
    """Largest |a[i] - b[i - lag]| over both channels, for i in [begin, end) where both exist."""
    worst = 0.0
    for x, y in zip(a, b):
        stop = min(len(x), len(y) + lag) if end is None else min(end, len(x), len(y) + lag)
        start = max(begin, lag, 0)
        if stop > start:
            worst = max(worst, max(map(abs, map(operator.sub, x[start:stop], y[start - lag:stop - lag]))))
    return worst


def equal_over(a, b, lag, begin, end):
    """a[i] equals b[i - lag] (within the tolerance) on both channels for every i in [begin, end)."""
    if begin - lag < 0 or end - lag > min(len(y) for y in b):
        return False
    return max_difference(a, b, lag, begin, end) < TOLERANCE


def first_sound(channels, threshold=1e-4):
    found = [next((i for i, v in enumerate(x) if abs(v) > threshold), None) for x in channels]
    found = [i for i in found if i is not None]
    return min(found) if found else None


def rms(x, begin=0, end=None):
    end = len(x) if end is None else end
    n = end - begin
    part = x[begin:end]
    return math.sqrt(sum(map(operator.mul, part, part)) / n) if n > 0 else 0.0


def level(channels, begin=0, end=None):
    return math.sqrt(sum(rms(x, begin, end) ** 2 for x in channels) / len(channels))


def db(ratio):
    return 20.0 * math.log10(ratio) if ratio > 0 else float("-inf")


def same(out, ref, latency):
    worst = max_difference(out, ref)
    if worst < TOLERANCE:
        print("max difference %.3g" % worst)
        return 0
    why = ""
    # The reference's start may be cut off (a linear-phase filter rings before the signal), so its first sound
    # gives the shift only roughly; the latency itself is the shift of a host that compensated none.
    lags = [lag for lag in (latency, -latency) if lag]
    a, b = first_sound(out), first_sound(ref)
    if a is not None and b is not None and a != b:
        lags.append(a - b)
    for lag in lags:
        shifted = max_difference(out, ref, lag)
        if shifted < TOLERANCE:
            why = ": it is the reference %d samples %s (max difference %.3g once shifted back)" % (
                abs(lag), "late" if lag > 0 else "early", shifted)
            break
    print("differs (max difference %.3g)%s" % (worst, why))
    return 1


def seconds(samples):
    return "%.3f s" % (samples / RATE_CHECKED)


def segments(out, specs):
    settings = []
    for spec in specs:
        start, path, latency = spec.split(":")
        settings.append((int(start), read_wav(path), int(latency)))
    length = min(len(c) for c in out)
    failures = []
    for k, (start, ref, latency) in enumerate(settings):
        end = settings[k + 1][0] if k + 1 < len(settings) else length
        name = "setting %d (from %s)" % (k + 1, seconds(start))
        # What each window may equal, in the order asked: (label, reference, lag).
        candidates = [("aligned", ref, 0)]
        if k > 0:
            candidates.append(("the previous setting", settings[k - 1][1], 0))
        # A host that was never told compensates nothing.
        for other in sorted({0} | {other for _, _, other in settings[:k]} - {latency}):
            lag = latency - other
            candidates.append(("%d samples %s (the host compensating %d)" % (abs(lag), "late" if lag > 0 else "early",
                                                                             other), ref, lag))
        runs = []  # [label, begin, end]
        for w in range(start, end, MATCH_WINDOW):
            stop = min(w + MATCH_WINDOW, end)
            label = next((c[0] for c in candidates if equal_over(out, c[1], c[2], w, stop)), "transition")
            if runs and runs[-1][0] == label:
                runs[-1][2] = stop
            else:
                runs.append([label, w, stop])
        print("%s: %s" % (name, "; ".join("%s-%s %s" % (seconds(b), seconds(e), label) for label, b, e in runs)))
        aligned_at = next((b for label, b, _ in runs if label == "aligned"), None)
        wrong = None
        if k == 0:
            # What it is instead says more than the transitions around it.
            off = sorted((label == "transition", b, label) for label, b, _ in runs if label != "aligned")
            if off:
                wrong = "%s is not aligned from the start: %s at %s" % (name, off[0][2], seconds(off[0][1]))
        elif aligned_at is not None:
            wrong = next(("%s, once aligned, is %s at %s" % (name, label, seconds(b)) for label, b, _ in runs
                          if b > aligned_at and label not in ("aligned", "transition")), None)
        long_transition = next(("%s matches nothing from %s to %s" % (name, seconds(b), seconds(e))
                                for label, b, e in runs
                                if label == "transition" and e - b > MAX_TRANSITION_SECONDS * RATE_CHECKED), None)
        failures += [f for f in (wrong, long_transition) if f]
        if k + 1 == len(settings):
            tail = end - int(TAIL_SECONDS * RATE_CHECKED)
            if aligned_at is None or not all(label == "aligned" for label, b, e in runs if e > tail):
                failures.append("%s does not end aligned (its last %.2f s)" % (name, TAIL_SECONDS))
    # Dropouts and silence: every 10 ms from the first change on carries at least a third of the reference's level.
    begin = settings[0][0]
    for w in range(begin, length - LEVEL_WINDOW + 1, LEVEL_WINDOW):
        ref = settings[max(i for i, (s, _, _) in enumerate(settings) if s <= w)][1]
        have = level(out, w, w + LEVEL_WINDOW)
        want = level(ref, w, w + LEVEL_WINDOW)
        if have < want / 3.0:
            failures.append("a dropout at %s: 10 ms at %.1f dB against the reference's %.1f dB" %
                            (seconds(w), db(have), db(want)))
            break
    else:
        print("no dropout and no silence from %s to the end" % seconds(begin))
    for f in failures:
        print(f)
    return 1 if failures else 0


def main(argv):
    try:
        if len(argv) in (4, 5) and argv[1] == "same":
            return same(read_wav(argv[2]), read_wav(argv[3]), int(argv[4]) if len(argv) == 5 else 0)
        if len(argv) == 4 and argv[1] == "level":
            a, b = level(read_wav(argv[2])), level(read_wav(argv[3]))
            change = db(b / a) if a > 0 else float("nan")
            print("RMS %.4f -> %.4f (%+.2f dB)" % (a, b, change))
            return 0 if abs(change) >= 1.0 else 1
        if len(argv) >= 4 and argv[1] == "segments":
            return segments(read_wav(argv[2]), argv[3:])
    except (OSError, ValueError) as e:
        print(e)
        return 2
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
