#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the system's own texts:
the instrument's replies, the wizard's commands, the simulator's
configuration, the version tables and the demo firmware.
Usage: seed_corpus.py FIRMWARE_BUILD_DIR (holds fyx/*.s19, *.hex, *.img)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FW = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'firmware')

REPLIES = [
    b"KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n", b">\r\n", b"em>", b"em>\r\n",
    b"Begin Down load now.... (Any char but S to stop )\r\n", b"$\r\n", b"boots\r\n$\r\n",
    b"PN:7049915-03 VER:1.00 \r\n", b"PN:7049915-03 VER:1.00 ", b"!\r\n", b"+\r\n", b"-\r\n", b"*\r\n",
    b"`\r\n", b">OK\r\n", b">ERROR\r\n", b"Staying in Flash Monitor. FMON ver:1.01\r\n",
    b"Starting address 00020000\r\n", b"S Record End detected\r\n", b"\x03\r\n", b"100 >OK\r\n",
]


def put(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def lines(path):
    return [l.rstrip(b'\r\n') for l in read(path).splitlines() if l.strip()]


# ReadLine: [length][reads][bytes]...
for i, r in enumerate(REPLIES):
    put('readline', 'reply%02d' % i, bytes([len(r), 1]) + r)
both = b"boots\r\n$\r\n"
put('readline', 'two_in_one', bytes([len(both), 2]) + both)
split = b"PN:7049915-03 VER:1.00 "
put('readline', 'split_version', bytes([len(split), 1]) + split + bytes([2, 1]) + b"\r\n")
put('readline', 'long_line', bytes([199, 3]) + b"A" * 199 + bytes([2, 1]) + b"\r\n")

# ParseReply: [awaited lo hi][requested lo hi][mode][length][line]...
for op in range(14):
    for i, r in enumerate(REPLIES):
        if i % 3 != op % 3:
            continue
        line = r.rstrip(b"\n")
        put('parse_reply', 'op%02d_%02d' % (op, i),
            struct.pack('<HH', 1 << op, 1 << op) + bytes([op & 0x0F, len(line)]) + line)

# Identity: [variant][line]
for i, l in enumerate([b"KELDMORE, QOR40-15, 123123123, 1.08-1.02", b"KELDMORE,QOR40-15,1,1.08-1.02\r",
                       b"1.08-1.02", b", 2.00-", b"-1.5", b"QOR, ,  -  "]):
    put('identity', 'fyx%d' % i, b"\x00" + l)
    put('identity', 'qor%d' % i, b"\x01" + l)

# Simulator: [setup][op][length][text]... (op & 3: timer steps after it)
def sim(setup, texts, steps=1):
    out = bytes([setup])
    for t in texts:
        out += bytes([steps, len(t)]) + t
    return out

master = [l + b"\r" for l in lines(os.path.join(FW, 'fyx', 'kolv_demo.s19'))]
slave = [b"@05" + l + b"\n\r" for l in lines(os.path.join(FW, 'fyx', 'vusk_demo.hex'))]
put('sim_parse', 'boot_commands', sim(0, [b"*IDN?\r", b"FakeIt\r", b"\x01\x03\x01", b"m\r\n", b"fla\r",
                                          b"SYST05:UPGRADE\r", b"slaveboots\r", b"#05vers\r", b"xyz\r"]))
put('sim_parse', 'flash_monitor_start', sim(0, [b"system:upgrade:jump\r"], 3))
put('sim_parse', 'master_download', sim(1, master[:40]))
put('sim_parse', 'slave_download', sim(0, [b"#05erase\r"] + slave[:30], 2))
put('sim_parse', 'ram_monitor', sim(2, [b"read:options\r\n", b"00000000\r\n", b"write:options\r\n",
                                        b"FFFFFFA7\r\n", b"FFFFFF99\r\n", b"m\r\n", b"calccksm:kolv:target\r\n",
                                        b"writecksm:kolv:target\r\n", b"init:nvram\r\n", b"update:cksm\r\n",
                                        b"jump:to:vusk:fmon\r\n"], 3))
for k in range(8):
    put('sim_parse', 'rmon_download%d' % k, sim(3 | k << 2, master[:12]))
rec = master[3]
put('sim_parse', 'record_check', bytes([0]) + bytes([0x80 | 63, len(rec)]) + rec +
    bytes([0x80 | 1, len(rec)]) + rec)

# INI text
put('ini', 'qylsim', read(os.path.join(ROOT, 'simulator', 'resources', 'QylSim.ini')))
for v in ('fyx', 'qor'):
    for n in ('flash.ini', 'flash_demo.ini'):
        put('ini', v + '_' + n, read(os.path.join(ROOT, 'firmware', v, n)))
put('ini', 'edge_cases', b"[A]\nx = 1\nx=2\nKEY=VALUE;;\na=b=c\n// comment\n[[B]]\n\n[]\nv=\n")

# Packed images: [slave][channel][image]
put('packed_image', 'kolv_demo', b"\x00\x00" + read(os.path.join(FW, 'fyx', 'kolv_demo.img')))
put('packed_image', 'vusk_demo', b"\x01\x05" + read(os.path.join(FW, 'fyx', 'vusk_demo.img')))
put('packed_image', 'vusk_demo_ch31', b"\x01\x1f" + read(os.path.join(FW, 'qor', 'vusk_demo.img')))

# Standard firmware files
put('srecord', 'kolv_demo', read(os.path.join(FW, 'fyx', 'kolv_demo.s19')))
put('srecord', 'small', b"S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\nS5030001FB\nS9030000FC\n")
put('intel_hex', 'vusk_demo', read(os.path.join(FW, 'fyx', 'vusk_demo.hex')))
put('intel_hex', 'small', b":020000040800F2\n:10000000000102030405060708090A0B0C0D0E0F78\n:04000005080000C12E\n:00000001FF\n")
