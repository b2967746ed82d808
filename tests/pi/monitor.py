#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reads 32-bit words of the emulated machine's physical memory through QEMU's QMP socket (the
# monitor's xp command), for the host's look at the BCM GPIO block from outside the guest.
# Usage: monitor.py SOCKET ADDRESS...   prints each word in hex, one a line.
import json
import re
import socket
import sys


def main():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(10)
    sock.connect(sys.argv[1])
    stream = sock.makefile("rw")

    def answer():
        while True:
            reply = json.loads(stream.readline())
            if "return" in reply or "error" in reply:
                return reply

    stream.readline()  # the greeting
    stream.write(json.dumps({"execute": "qmp_capabilities"}) + "\n")
    stream.flush()
    answer()
    for address in sys.argv[2:]:
        stream.write(json.dumps({"execute": "human-monitor-command",
                                 "arguments": {"command-line": "xp /1wx " + address}}) + "\n")
        stream.flush()
        reply = answer()
        if "error" in reply:
            sys.exit("monitor.py: " + reply["error"]["desc"])
        # "000000003f200034: 0x04000010"
        match = re.search(r":\s*(0x[0-9a-fA-F]+)", reply["return"])
        if not match:
            sys.exit("monitor.py: no word in " + repr(reply["return"]))
        print(match.group(1))


main()
