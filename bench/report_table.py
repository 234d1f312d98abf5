#!/usr/bin/python3
"""Reads what the benchmarks printed (one file each in a directory) and
prints one Markdown table of their figures, with the machine they ran on.

usage: report_table.py DIRECTORY [--readme README.md]

DIRECTORY holds crc.json (crc_bench --benchmark_format=json), serial.txt,
cable.txt, term.txt, xymodem.txt, zmodem.txt, zmodem_relay.txt and cost.txt
(their standard output) and machine.txt (lines "key: value").  With --readme the table also
replaces what stands between the report markers of that file.
"""
import json
import re
import sys
from pathlib import Path

BEGIN = "<!-- bench/report: begin -->"
END = "<!-- bench/report: end -->"

NUMBER = r"([-\d.]+)"


def read(directory, name):
    path = directory / name
    return path.read_text(errors="replace") if path.exists() else ""


def megabytes(size):
    size = int(size)
    if size and size % (1 << 20) == 0:
        return f"{size >> 20} MiB"
    if size and size % 1024 == 0:
        return f"{size >> 10} KiB"
    return f"{size / 1e6:.1f} MB" if size >= 1e6 else f"{size / 1e3:.1f} kB"


def ratio(ours, other):
    return f"{ours / other:.2f}" if ours is not None and other else "-"


def figure(value, unit, digits=2):
    return "n/a" if value is None else f"{value:.{digits}f} {unit}"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, *cells):
        self.rows.append([str(c) for c in cells])

    def markdown(self):
        head = ["figure", "ours", "peer, or limit", "ratio", "our processor", "peer's processor"]
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines)


# Our side on a host whose service calls take 5 us, with the status window
# on, must reach this share of the peer's own pair.
SLOW_HOST_SHARE = 0.95
SLOW_HOST = "host calls of 5 \u00b5s, window on"


def slow_label(label, ours, peer):
    """The label of a slow-host row, marked when ours falls short of its share."""
    missed = ours is None or not peer or ours < SLOW_HOST_SHARE * peer
    return label + (f" (target {SLOW_HOST_SHARE} of the peer's pair MISSED)" if missed else
                    f" (target {SLOW_HOST_SHARE} of the peer's pair)")


def zmodem_rows(text, table):
    """zmodem_bench: sz into rz, ours into rz, sz into ours per sample, the
    same on a slow host with the window on, then the paced efficiencies."""
    size = None
    sample = None
    slow = False
    runs = {}
    paced = []
    paced_head = None
    for line in text.splitlines():
        if m := re.match(r"Over a socat pseudo-terminal pair, (\d+) bytes:", line):
            size = m.group(1)
        elif re.match(r"With a slow host", line):
            slow = True
        elif m := re.match(r"^ (\w+)$", line):
            sample = m.group(1)
        elif m := re.match(r"\s+(sz into rz|ours into rz|sz into ours)\s+" + NUMBER + r" s\s+" + NUMBER +
                           r" MB/s\s+sender\s+" + NUMBER + r" ms/MB\s+receiver\s+" + NUMBER + r" ms/MB", line):
            runs[(slow, sample, m.group(1))] = [float(g) for g in m.groups()[1:]]
        elif m := re.match(r"PLTZMODEM over a cable paced at (\d+) bit/s, (\d+) bytes:", line):
            paced_head = m.groups()
        elif m := re.match(r"\s+(\w+)\s+" + NUMBER + r" s\s+efficiency\s+" + NUMBER +
                           r" %\s+escaping and framing allow\s+" + NUMBER + " %", line):
            paced.append((m.group(1), float(m.group(3)), float(m.group(4))))
    keys = sorted({(w, s) for w, s, _ in runs}, key=lambda k: (k[0], k[1] != "random", k[1]))
    if not keys:
        table.add("ZMODEM over a pseudo-terminal pair", "failed (see zmodem.txt)", "", "", "", "")
    for w, s in keys:
        peer = runs.get((w, s, "sz into rz"))
        for direction, name, cpu in (("send", "ours into rz", 2), ("receive", "sz into ours", 3)):
            ours = runs.get((w, s, name))
            label = f"ZMODEM {direction}, {s} {megabytes(size)}"
            if w:
                label = slow_label(f"ZMODEM {direction}, {SLOW_HOST}, {s} {megabytes(size)}",
                                   ours and ours[1], peer and peer[1])
            table.add(label, figure(ours and ours[1], "MB/s", 1), figure(peer and peer[1], "MB/s", 1),
                      ratio(ours and ours[1], peer and peer[1]), figure(ours and ours[cpu], "ms/MB"),
                      figure(peer and peer[cpu], "ms/MB"))
    return paced_head, paced


def relay_rows(text, table):
    """zmodem_relay: each pairing through the damaging relay beside sz into rz."""
    head = re.search(r"ZMODEM through the relay: (\d+) seeds, (\d+) bytes, flip (\S+) both ways", text)
    rows = {}
    for line in text.splitlines():
        if m := re.match(r"(szrz|ours|szours|oursrz)\s+(\d+)/(\d+)\s+" + NUMBER + r"\s+" + NUMBER + r"\s+" +
                         r"(\S+)\s+(\S+)$", line):
            rows[m.group(1)] = m.groups()[1:]
    if not head or "szrz" not in rows:
        table.add("ZMODEM through a damaging relay", "failed (see zmodem_relay.txt)", "", "", "", "")
        return
    seeds, size, flip = head.groups()
    peer = rows["szrz"]
    names = {"ours": "ours into ours", "szours": "sz into ours", "oursrz": "ours into rz"}
    for key, name in names.items():
        if key not in rows:
            continue
        whole, runs, median, theirs, share, resent = rows[key]
        table.add(f"ZMODEM through a relay flipping {flip} both ways, {megabytes(size)}, {seeds} seeds: {name} "
                  "(whole, median time where both are whole, bytes resent per error)",
                  f"{whole}/{runs}, {median} s, {resent} B",
                  f"sz into rz: {peer[0]}/{peer[1]}, {theirs} s, {peer[5]} B", share, "", "")


def xymodem_rows(text, table):
    """xymodem_bench: peer into peer, ours into peer, peer into ours, for
    XMODEM, XMODEM-1K and YMODEM batch at each size, the first size again on
    a slow host with the window on, then the paced efficiencies."""
    size = None
    runs = {}
    paced = []
    paced_head = None
    for line in text.splitlines():
        if m := re.match(r"(slow host, window on: )?(\d+) bytes \(", line):
            size = (m.group(1) is not None, m.group(2))
        elif m := re.match(r"\s+(.+?)\s+" + NUMBER + r"\s+" + NUMBER + r"\s+sender\s+" + NUMBER +
                           r" ms/MB\s+receiver\s+" + NUMBER + r" ms/MB", line):
            runs[(size, m.group(1))] = [float(g) for g in m.groups()[1:]]
        elif m := re.match(r"Cable paced at (\d+) bit/s .*?, (\d+) and (\d+) bytes", line):
            paced_head = m.groups()
        elif m := re.match(r"\s+(PLTXMOD1KG?)\s+" + NUMBER + r"\s+" + NUMBER + r"\s+" + NUMBER + r"%\s+" +
                           NUMBER + r"%\s+" + NUMBER + "%", line):
            paced.append((m.group(1), float(m.group(4)), float(m.group(6))))
    sizes = sorted({s for s, _ in runs}, key=lambda s: (s[0], int(s[1])))
    if not sizes:
        table.add("XMODEM and YMODEM over a pseudo-terminal pair", "failed (see xymodem.txt)", "", "", "", "")
    protocols = (
        ("XMODEM", "sx -> rx -c", "PLTXMODEM -> rx -c", "sx -> PLRXMODEM"),
        ("XMODEM-1K", "sx -k -> rx -c", "PLTXMOD1K -> rx -c", "sx -k -> PLRXMOD1K"),
        ("YMODEM batch", "sb -k -> rb", "PLTYMODEMB -> rb", "sb -k -> PLRYMODEMB"),
    )
    for name, peer_key, send_key, receive_key in protocols:
        for s in sizes:
            peer = runs.get((s, peer_key))
            for direction, key, cpu in (("send", send_key, 2), ("receive", receive_key, 3)):
                ours = runs.get((s, key))
                if ours is None and peer is None:
                    continue  # not run at this size (plain XMODEM stops at 2 MiB)
                label = f"{name} {direction}, random {megabytes(s[1])}"
                if s[0]:
                    label = slow_label(f"{name} {direction}, {SLOW_HOST}, random {megabytes(s[1])}",
                                       ours and ours[1], peer and peer[1])
                table.add(label,
                          figure(ours and ours[1], "MB/s"), figure(peer and peer[1], "MB/s"),
                          ratio(ours and ours[1], peer and peer[1]), figure(ours and ours[cpu], "ms/MB"),
                          figure(peer and peer[cpu], "ms/MB"))
    return paced_head, paced


COST_SIDE = (NUMBER + r" MB/s " + NUMBER + r" ms/MB " + NUMBER + r" calls/MB " + NUMBER + r" switches/MB")


def cost_rows(text, table):
    """transfer_cost_bench: per set-up, protocol and direction, each side's
    MB/s, processor ms/MB, system calls/MB and context switches/MB."""
    seen = False
    setups = {"socat": "socat pair", "pty": "pseudo-terminal, no relay"}
    for line in text.splitlines():
        m = re.match(r"cost (\S+) (\S+) (\S+) \| ours " + COST_SIDE + r" \| peer " + COST_SIDE, line)
        if not m:
            continue
        seen = True
        setup, protocol, direction = m.group(1), m.group(2).replace("YMODEM-batch", "YMODEM batch"), m.group(3)
        ours = [float(g) for g in m.groups()[3:7]]
        peer = [float(g) for g in m.groups()[7:11]]
        cell = lambda side: f"{side[0]:.2f} MB/s, {side[2]:.0f} calls/MB, {side[3]:.0f} switches/MB"
        ratios = ", ".join(f"{name} {ratio(o, p)}" for name, o, p in
                           (("MB/s", ours[0], peer[0]), ("processor", ours[1], peer[1]),
                            ("calls", ours[2], peer[2]), ("switches", ours[3], peer[3])))
        table.add(f"{protocol} {direction}, {setups.get(setup, setup)}: cost beside lrzsz", cell(ours), cell(peer),
                  ratios, figure(ours[1], "ms/MB"), figure(peer[1], "ms/MB"))
    if not seen:
        table.add("transfer costs beside lrzsz", "failed (see cost.txt)", "", "", "", "")


def paced_rows(table, xy_head, xy, zm_head, zm):
    if xy_head:
        rate = xy_head[0]
        for sender, efficiency, allowed in xy:
            name = "XMODEM-1K-G" if sender.endswith("G") else "XMODEM-1K"
            table.add(f"{name} send, cable paced at {rate} bit/s: efficiency",
                      f"{efficiency:.2f} %", f"{allowed:.2f} %", ratio(efficiency, allowed), "", "")
    if zm_head:
        rate, size = zm_head
        for sample, efficiency, allowed in zm:
            table.add(f"ZMODEM send, cable paced at {rate} bit/s, {sample} {megabytes(size)}: efficiency",
                      f"{efficiency:.2f} %", f"{allowed:.2f} %", ratio(efficiency, allowed), "", "")


def target_rows(text, table, labels):
    """serial_bench and term_bench: 'what  figure unit  (target under|at least N unit) ok|MISSED'."""
    seen = False
    for line in text.splitlines():
        m = re.match(r"(.+?)\s+" + NUMBER + r" (\S+)\s+\(target (under|at least) " + NUMBER + r" \S+\) (ok|MISSED)",
                     line)
        if not m:
            continue
        seen = True
        what, value, unit, sense, target, verdict = m.groups()
        label = labels.get(what, what)
        table.add(label + ("" if verdict == "ok" else " (target MISSED)"), f"{float(value):.3f} {unit}",
                  f"target {sense} {target} {unit}", "", "", "")
    return seen


def cable_rows(text, table):
    """cable_bench: per speed, throughput of the nominal rate, earliest byte, processor."""
    speeds = {}
    rate = None
    for line in text.splitlines():
        if m := re.match(r"A paced cable at (\d+) bit/s", line):
            rate = m.group(1)
            speeds[rate] = {}
        elif m := re.match(r"\s+(throughput|earliest byte|processor)[^\d]*?\s+" + NUMBER +
                           r" (\S+)\s+\(target (?:at most|at least) ([\d.]+)\)\s*(MISSED)?", line):
            speeds[rate][m.group(1)] = (float(m.group(2)), m.group(5) is not None)
    if not speeds:
        table.add("paced cable", "failed (see cable.txt)", "", "", "", "")
    for rate, f in speeds.items():
        throughput, missed = f.get("throughput", (None, True))
        earliest, early_missed = f.get("earliest byte", (None, True))
        cpu, cpu_missed = f.get("processor", (None, True))
        flag = " (target MISSED)" if missed or early_missed or cpu_missed else ""
        table.add(f"cable paced at {rate} bit/s: bulk throughput (earliest byte {figure(earliest, 'ms')} early){flag}",
                  figure(throughput, "%"), "limit 100 %", ratio(throughput, 100.0),
                  figure(cpu, "% of a core, busy", 1), "")


def crc_rows(text, table):
    try:
        runs = json.loads(text)["benchmarks"]
    except (ValueError, KeyError):
        table.add("block checks", "failed (see crc.json)", "", "", "", "")
        return
    names = {"BM_Crc16": "CRC-16 (XMODEM)", "BM_Checksum8": "8-bit checksum"}
    for run in runs:
        family, _, size = run["name"].partition("/")
        size = int(size)
        block = f"{size // 1024} KiB" if size >= 1024 else f"{size} bytes"
        if size >= 1 << 20:
            block = f"{size >> 20} MiB"
        table.add(f"{names.get(family, family)} over {block}", f"{run['bytes_per_second'] / 1e6:.0f} MB/s", "", "",
                  "", "")


def machine_line(directory):
    facts = {}
    for line in read(directory, "machine.txt").splitlines():
        key, _, value = line.partition(": ")
        facts[key] = value
    return (f"Measured {facts.get('date', '?')} on {facts.get('cpu', '?')}, {facts.get('cores', '?')} cores, "
            f"{facts.get('kernel', '?')}, built with {facts.get('compiler', '?')} (Release); "
            f"load average {facts.get('load', '?')} at the start.")


def main():
    if len(sys.argv) not in (2, 4) or (len(sys.argv) == 4 and sys.argv[2] != "--readme"):
        sys.exit("usage: report_table.py DIRECTORY [--readme README.md]")
    directory = Path(sys.argv[1])
    table = Table()
    zm_head, zm = zmodem_rows(read(directory, "zmodem.txt"), table)
    relay_rows(read(directory, "zmodem_relay.txt"), table)
    xy_head, xy = xymodem_rows(read(directory, "xymodem.txt"), table)
    paced_rows(table, xy_head, xy, zm_head, zm)
    cost_rows(read(directory, "cost.txt"), table)
    cable_rows(read(directory, "cable.txt"), table)
    serial = {
        "PLWAITCHR, 10 s with nothing arriving: processor": "idle PLWAITCHR, 10 s: processor, of one core",
        "PLWAITCHR, byte from the far end: median wake": "receive latency: a waiting PLWAITCHR returns a byte (median)",
        "PLTXBUFFER through the pseudo-terminal": "PLTXBUFFER through a pseudo-terminal",
        "PLRXBUFFER through the pseudo-terminal": "PLRXBUFFER through a pseudo-terminal",
        "PLRXSTRING of 2000 bytes waiting: median": "PLRXSTRING takes 2000 bytes already waiting (median)",
        "PLMGETRESP of 2000 bytes waiting: median": "PLMGETRESP takes a 2000-byte response already waiting (median)",
    }
    if not target_rows(read(directory, "serial.txt"), table, serial):
        table.add("waits, latency, serial throughput", "failed (see serial.txt)", "", "", "", "")
    term = {
        "idle PLTTYTERM, share of one core": "idle PLTTYTERM terminal loop: processor, of one core",
        "idle PLANSITERM, share of one core": "idle PLANSITERM terminal loop: processor, of one core",
        "PLSAYANSI, 4000-byte ANSI screen, median": "PLSAYANSI, a 4000-byte ANSI screen (median)",
    }
    if not target_rows(read(directory, "term.txt"), table, term):
        table.add("terminal loops and output", "failed (see term.txt)", "", "", "", "")
    crc_rows(read(directory, "crc.json"), table)

    text = machine_line(directory) + "\n\n" + table.markdown() + "\n"
    print(text, end="")
    if len(sys.argv) == 4:
        readme = Path(sys.argv[3])
        content = readme.read_text()
        begin, end = content.find(BEGIN), content.find(END)
        if begin < 0 or end < begin:
            sys.exit(f"report_table.py: {readme} has no {BEGIN} ... {END}")
        readme.write_text(content[: begin + len(BEGIN)] + "\n" + text + content[end:])


if __name__ == "__main__":
    main()
