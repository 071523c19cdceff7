#!/usr/bin/python3
"""Runs the rows of rows.txt and prints one table (bench/run.sh calls this; see README.md).

usage: run_rows.py BUILD DATA REPEATS [WORDS...]   (rows whose operation contains one of WORDS only)

Each side of a row is its own process, so its peak memory is its own (the maximum resident size
that wait4 reports for it and anything it waited for). The two sides run one after the other.
"""
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_rows(path, fields):
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) != 4:
                sys.exit(f"rows.txt line {number}: expected 'operation | size | ours | peer', got {len(parts)} fields")
            operation, size, ours, peer = parts
            rows.append((operation, size, ours.format(**fields), peer.format(**fields)))
    return rows


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run_side(command):
    """Runs one side under peak_memory.py; returns its report (times, threads, check, says, peak)."""
    if command == "-":
        return None
    words = shlex.split(command)
    env = dict(os.environ)
    while words and "=" in words[0] and not words[0].startswith("/"):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    words = [sys.executable, os.path.join(HERE, "peak_memory.py")] + words
    process = subprocess.run(words, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    report = {"says": [], "out": process.stdout, "err": process.stderr, "status": process.returncode}
    for line in process.stdout.splitlines():
        key, _, rest = line.partition(" ")
        if key == "result":
            best, median, repeats = rest.split()
            report.update(best=float(best), median=float(median), repeats=int(repeats))
        elif key == "threads":
            report["threads"] = rest.strip()
        elif key == "check":
            report["check"] = float(rest)
        elif key == "says":
            report["says"].append(rest.strip())
        elif key == "peak_kb":
            report["peak_kb"] = int(rest)
    return report


def ms(value):
    return f"{value * 1e3:.1f}" if value < 10 else f"{value * 1e3:.0f}"


def main():
    build, data, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    words = sys.argv[4:]
    fields = {"build": build, "data": data, "repeats": repeats, "bench": HERE, "python": "/usr/bin/python3"}
    rows = load_rows(os.path.join(HERE, "rows.txt"), fields)
    if words:
        rows = [r for r in rows if any(w in r[0] for w in words)]

    header = (f"{'operation':<44} {'size':<34} {'ours ms best/med':>17} {'peer ms best/med':>17} {'ratio':>6} "
              f"{'peak MB ours/peer':>17} {'threads':>7} {'check diff':>10} {'load start-end':>14}")
    print(header)
    print("-" * len(header))
    notes, failures = [], []
    for index, (operation, size, ours_command, peer_command) in enumerate(rows, 1):
        start_load = load_average()
        ours = run_side(ours_command)
        peer = run_side(peer_command)
        end_load = load_average()
        sides = [("ours", ours), ("peer", peer)]
        for name, side in sides:
            if side is not None and (side["status"] != 0 or "best" not in side):
                failures.append(f"[{index}] {name} side failed (status {side['status']}):\n{side['out']}{side['err']}")
        def times(side):
            return f"{ms(side['best'])}/{ms(side['median'])}" if side and "best" in side else "-"
        def peak(side):
            return f"{side['peak_kb'] / 1024:.0f}" if side and "peak_kb" in side else "-"
        ratio = "-"
        if ours and peer and "best" in ours and "best" in peer and ours["best"] > 0:
            ratio = f"{peer['best'] / ours['best']:.1f}x"
        check = "-"
        if ours and peer and "check" in ours and "check" in peer:
            a, b = ours["check"], peer["check"]
            check = f"{abs(a - b) / max(abs(a), abs(b), 1e-300):.1e}"
        threads = f"{(ours or {}).get('threads', '-')}/{(peer or {}).get('threads', '-')}"
        label = f"[{index}] {operation}"
        print(f"{label:<44} {size:<34} {times(ours):>17} {times(peer):>17} {ratio:>6} "
              f"{peak(ours) + '/' + peak(peer):>17} {threads:>7} {check:>10} {f'{start_load:.1f}-{end_load:.1f}':>14}",
              flush=True)
        for name, side in sides:
            for text in (side or {}).get("says", []):
                notes.append(f"[{index}] {name}: {text}")
    print()
    print("ratio = peer best / ours best; check diff = relative difference of a number both sides compute from")
    print(f"their results; every time is best and median of {repeats} timed runs after one untimed run.")
    for note in notes:
        print(note)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
