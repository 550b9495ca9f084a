"""Puts key symbols on spare keys of the X server's keyboard ($DISPLAY), as a layout that has them on keys of their
own does: map_key.py KEYSYM... (hexadecimal, e.g. 1002212 for U+2212, the minus sign). Typing tools then press those
keys, where they would otherwise map a key for each character and take it back at once, before a window that reads
its events a moment later has seen it. Through libX11 itself: no X tool of Debian's maps a single key."""
import ctypes
import sys

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
display = ctypes.c_void_p(x.XOpenDisplay(None))
if not display.value:
    sys.exit("map_key.py: no X display")
low, high, per_code = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
x.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
count = high.value - low.value + 1
table = x.XGetKeyboardMapping(display, ctypes.c_ubyte(low.value), count, ctypes.byref(per_code))
spare = [code for code in range(high.value, low.value - 1, -1)
         if not any(table[(code - low.value) * per_code.value + i] for i in range(per_code.value))]
x.XFree(table)
wanted = [int(a, 16) for a in sys.argv[1:]]
if len(spare) < len(wanted):
    sys.exit("map_key.py: not enough spare keys")
for code, sym in zip(spare, wanted):
    syms = (ctypes.c_ulong * 2)(sym, sym)  # the same without and with Shift
    x.XChangeKeyboardMapping(display, code, 2, syms, 1)
x.XSync(display, 0)
x.XCloseDisplay(display)
