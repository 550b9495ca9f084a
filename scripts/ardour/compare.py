"""Compares Ardour's renders with korlin4-host's, sample by sample (32-bit float WAV files of equal rate).

compare.py same OUT REF [LATENCY]
    OUT equals REF on every sample of both channels (within 1e-6); when it does not, says how far OUT is shifted
    against REF where that explains it (LATENCY, the plug-in's latency, is the shift of a host that compensates
    none).
compare.py level IN OUT
    The RMS of IN and OUT and their ratio in dB, which must be at least 1 dB either way (the settings act).
compare.py segments OUT START:REF:LATENCY ...
    OUT plays REF_1 from START_1, REF_2 from START_2 and so on (START in samples, ascending; LATENCY the plug-in's
    latency in that setting). A change takes effect, and the host learns the new latency, at some point after its
    START: each segment must end aligned with its reference (its last quarter second before the next change equals
    it within 1e-6), and no 10 ms of OUT from the first START on may drop below a third of its reference's level.

Exit status 0 when the files agree, 1 when they do not (the last line says why), 2 for unreadable input.
"""
import math
import struct
import sys
from array import array

TOLERANCE = 1e-6
RATE_CHECKED = 48000
TAIL_SECONDS = 0.25
# A change can take effect up to one host block before its automation point (a block's parameter changes applied
# at its start): the tail checked ends this far before the next change.
BLOCK_MARGIN = 2048
WINDOW = RATE_CHECKED // 100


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
        for i in range(max(begin, lag), stop):
            d = abs(x[i] - y[i - lag])
            if d > worst:
                worst = d
    return worst


def first_sound(channels, threshold=1e-4):
    found = [next((i for i, v in enumerate(x) if abs(v) > threshold), None) for x in channels]
    found = [i for i in found if i is not None]
    return min(found) if found else None


def rms(x, begin=0, end=None):
    end = len(x) if end is None else end
    n = end - begin
    return math.sqrt(sum(v * v for v in x[begin:end]) / n) if n > 0 else 0.0


def level(channels):
    return math.sqrt(sum(rms(x) ** 2 for x in channels) / len(channels))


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


def segments(out, specs):
    parsed = []
    for spec in specs:
        start, path, latency = spec.split(":")
        parsed.append((int(start), read_wav(path), int(latency)))
    length = min(len(c) for c in out)
    failures = []
    for k, (start, ref, latency) in enumerate(parsed):
        end = parsed[k + 1][0] - BLOCK_MARGIN if k + 1 < len(parsed) else length
        tail = end - int(TAIL_SECONDS * RATE_CHECKED)
        name = "segment %d (from %.3f s)" % (k + 1, start / RATE_CHECKED)
        if tail <= start:
            failures.append("%s is too short to check" % name)
            continue
        worst = max_difference(out, ref, 0, tail, end)
        if worst < TOLERANCE:
            # Where the alignment began: the last sample after the change that still differs.
            last = start
            for x, y in zip(out, ref):
                for i in range(tail - 1, start - 1, -1):
                    if abs(x[i] - y[i]) >= TOLERANCE:
                        last = max(last, i + 1)
                        break
            print("%s: aligned with its reference from %.3f s after the change" % (name,
                                                                                    (last - start) / RATE_CHECKED))
            continue
        # The host still compensating an earlier setting's latency shows as a shift by the difference.
        shifts = sorted({latency - other for other in [0] + [p[2] for p in parsed[:k]]} - {0})
        why = ""
        for lag in shifts:
            if max_difference(out, ref, lag, tail, end) < TOLERANCE:
                why = ": %d samples %s, as if the host still compensated %d samples" % (
                    abs(lag), "late" if lag > 0 else "early", latency - lag)
                break
        failures.append("%s does not end aligned with its reference (max difference %.3g over its last %.2f s)%s" %
                        (name, worst, TAIL_SECONDS, why))
    # Dropouts and silence: every 10 ms from the first change on carries at least a third of the reference's level.
    begin = parsed[0][0]
    for w in range(begin, length - WINDOW + 1, WINDOW):
        k = max(i for i, (s, _, _) in enumerate(parsed) if s <= w)
        ref = parsed[k][1]
        have = math.sqrt(sum(rms(x, w, w + WINDOW) ** 2 for x in out) / len(out))
        want = math.sqrt(sum(rms(y, w, w + WINDOW) ** 2 for y in ref) / len(ref))
        if have < want / 3.0:
            failures.append("a dropout at %.3f s: 10 ms at %.1f dB against the reference's %.1f dB" %
                            (w / RATE_CHECKED, db(have), db(want)))
            break
    else:
        print("no dropout and no silence from %.3f s to the end" % (begin / RATE_CHECKED))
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
