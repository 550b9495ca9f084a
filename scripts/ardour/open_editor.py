"""Marks every plug-in of an Ardour session's routes as having its editor window open, so that Ardour opens the
plug-in's own editor when it loads the session: open_editor.py SESSION.ardour"""
import re
import sys

path = sys.argv[1]
text = open(path).read()
windows = []
for route in re.finditer(r'<Route [^>]*\bid="(\d+)"[^>]*>(.*?)</Route>', text, re.S):
    for proc in re.finditer(r'<Processor id="(\d+)"[^>]*type="(?:vst3|lxvst)"', route.group(2)):
        windows.append('<Window name="P-%s-%s" visible="1" x-off="0" y-off="0" x-size="-1" y-size="-1" '
                       'custom-ui="1"/>' % (route.group(1), proc.group(1)))
if not windows:
    sys.exit("no VST3 plug-in in " + path)
ui = "\n      ".join(windows)
if "<UI>" in text:
    text = text.replace("<UI>", "<UI>\n      " + ui, 1)
elif "<Extra>" in text:
    text = text.replace("<Extra>", "<Extra>\n    <UI>\n      " + ui + "\n    </UI>", 1)
else:
    text = text.replace("</Session>", "  <Extra>\n    <UI>\n      " + ui + "\n    </UI>\n  </Extra>\n</Session>", 1)
open(path, "w").write(text)
