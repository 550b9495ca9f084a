"""Writes the plug-in state Ardour saved for a session's first VST3 or VST2 plug-in to a file:
session_state.py SESSION.ardour OUT-FILE

A VST2 plug-in with chunks is kept as its chunk, base64 text, as the plug-in handed it over.

Ardour keeps a VST3 plug-in's state in the session as base64 text: a container of 'VST3', a 32-bit version, the
class id as 32 hex characters and the 64-bit offset of a chunk list; the list ('List', a 32-bit count, then per
chunk its 4-character id, 64-bit offset and 64-bit size) names the component state 'Comp'."""
import base64
import re
import struct
import sys

session, out = sys.argv[1], sys.argv[2]
text = open(session).read()
m = re.search(r'<Processor [^>]*type="(vst3|lxvst)".*?<chunk[^>]*>([^<]*)</chunk>', text, re.S)
if not m:
    sys.exit("no VST3 or VST2 state in " + session)
data = base64.b64decode(m.group(2))
if m.group(1) == "lxvst":
    open(out, "wb").write(data)
    print("VST2 chunk, %d bytes" % len(data))
    sys.exit(0)
if data[:4] != b"VST3" or len(data) < 48:
    sys.exit("not a VST3 state container")
(list_offset,) = struct.unpack_from("<q", data, 40)
if data[list_offset:list_offset + 4] != b"List":
    sys.exit("no chunk list in the container")
(count,) = struct.unpack_from("<i", data, list_offset + 4)
for i in range(count):
    cid, offset, size = struct.unpack_from("<4sqq", data, list_offset + 8 + 20 * i)
    if cid == b"Comp":
        open(out, "wb").write(data[offset:offset + size])
        print("class %s, component state %d bytes" % (data[8:40].decode(), size))
        sys.exit(0)
sys.exit("no component state in the container")
