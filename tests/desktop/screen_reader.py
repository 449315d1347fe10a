#!/usr/bin/python3
# Listens on the accessibility bus as a screen reader does and writes what it
# would read at each event, one line each, to the file $1:
#
#   <event type> <detail1> <role> name=<JSON> data=<JSON>
#
# name is the source's name as the library gives it at the event (from its
# cache, as a reader reads it), data the event's own text (null when the
# event carries none). "listening" goes to stdout once the listeners are
# registered with the bus's registry.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

EVENTS = ("object:state-changed:showing", "object:property-change:accessible-name")

out = open(sys.argv[1], "a", buffering=1, encoding="utf-8")


def on_event(event):
    source = event.source
    try:
        name = source.get_name()
        role = source.get_role_name().replace(" ", "-")
    except Exception as e:  # a source gone before it was read
        name, role = None, "gone:" + type(e).__name__
    data = event.any_data if isinstance(event.any_data, str) else None
    out.write("%s %d %s name=%s data=%s\n" % (event.type, event.detail1, role, json.dumps(name), json.dumps(data)))


listener = Atspi.EventListener.new(on_event)
for kind in EVENTS:
    if not listener.register(kind):
        sys.exit("could not listen for " + kind)
print("listening", flush=True)
Atspi.event_main()
