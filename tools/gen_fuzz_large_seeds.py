#!/usr/bin/env python3
"""Writes fuzz seeds whose XML text lies just under, at and just over the 64 KiB the XML readers take, so that a
fuzz run starts on both sides of that limit instead of having to grow a 9 KB document sixfold by mutation.

usage: gen_fuzz_large_seeds.py TARGET CORPUS_DIR
  TARGET: fuzz_preset (seeds are .qvs files) or fuzz_state (seeds are host state containers)
The seeds are made from the committed small seeds of the target, found in fuzz/corpus/TARGET beside this tree.
"""
import os
import struct
import sys

LIMIT = 64 * 1024
# Text sizes around the limit: two below, at, two above; all stay under the fuzz run's -max_len of 70000.
TEXT_SIZES = [LIMIT - 100, LIMIT - 1, LIMIT, LIMIT + 1, LIMIT + 2000]
BOM = b"\xef\xbb\xbf"


def grown(xml: bytes, size: int) -> bytes:
    """The same document grown to exactly size bytes by a comment after the declaration (or at the start)."""
    head_end = xml.find(b"?>")
    at = head_end + 2 if xml.startswith(b"<?xml") and head_end >= 0 else 0
    filler = size - len(xml) - len(b"<!---->")
    if filler < 0:
        raise SystemExit("the seed is already larger than %d bytes" % size)
    return xml[:at] + b"<!--" + b"x" * filler + b"-->" + xml[at:]


def many_params(xml: bytes, size: int) -> bytes:
    """The document with its parameter list repeated until the text is about size bytes: large and all elements."""
    start = xml.find(b"<Param ")
    end = xml.rfind(b"/>", 0, xml.find(b"</Parameter>")) + 2
    if start < 0 or end < 2:
        return grown(xml, size)
    params = xml[start:end]
    out = xml
    while len(out) + len(params) <= size:
        out = out[:start] + params + out[start:]
    return grown(out, size) if len(out) < size else out


def state_with_text(container: bytes, text: bytes) -> bytes:
    """A state container like the given one with its XML text replaced, every size field and pad made right."""
    magic, _riff_size, version, form, tag, qvcs_size, qvcs_version, length = struct.unpack_from("<4sII4s4sIII",
                                                                                                 container)
    if magic != b"RIFF" or tag != b"QVCS":
        raise SystemExit("not a state container")
    rest = container[24 + qvcs_size + (qvcs_size & 1):]  # the chunks after QVCS ("QVE0")
    qvcs = struct.pack("<II", qvcs_version, len(text)) + text
    body = form + tag + struct.pack("<I", len(qvcs)) + qvcs + (b"\0" if len(qvcs) & 1 else b"") + rest
    riff = struct.pack("<I", version) + body
    return magic + struct.pack("<I", len(riff)) + riff + (b"\0" if len(riff) & 1 else b"")


def main() -> None:
    if len(sys.argv) != 3 or sys.argv[1] not in ("fuzz_preset", "fuzz_state"):
        raise SystemExit(__doc__)
    target, out_dir = sys.argv[1], sys.argv[2]
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", target)
    os.makedirs(out_dir, exist_ok=True)
    if target == "fuzz_preset":
        xml = open(os.path.join(corpus, "edited.qvs"), "rb").read()
        seeds = {}
        for size in TEXT_SIZES:
            seeds["large-comment-%d.qvs" % size] = grown(xml, size)
            seeds["large-params-%d.qvs" % size] = many_params(xml, size)
        seeds["large-bom-%d.qvs" % LIMIT] = BOM + grown(xml, LIMIT)
    else:
        container = open(os.path.join(corpus, "state_full.bin"), "rb").read()
        length = struct.unpack_from("<I", container, 28)[0]
        xml = container[32:32 + length]
        seeds = {}
        for size in TEXT_SIZES:
            seeds["large-comment-%d.bin" % size] = state_with_text(container, grown(xml, size))
            seeds["large-params-%d.bin" % size] = state_with_text(container, many_params(xml, size))
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
