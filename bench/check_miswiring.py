#!/usr/bin/env python3
"""How far varno8-check's "wired differently than --plug says" is from a
false alarm, on 2000-pass virtual-clock runs of varno8-sim:

- clean runs with K received letters corrupted (K = 1, 2, 5, 20) or K Tx
  lines dropped (K = 1, 2, 5), RUNS of each: the most unexpected bytes any
  one receiver had, and how many verdicts named another sender's letters;
  and with --plug auto, how well a sender's letters fit by chance where it
  is not wired;
- miswired runs, 20 random maps checked as loopback and as pairs: every
  receiver with unexpected bytes, how few it had, the share of its true
  sender's letters that fit there, and how many verdicts named that sender.

BUILD_DIR (default build) holds the programs; RUNS (default 200).
"""
import json
import os
import random
import subprocess
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
build = os.path.join(root, os.environ.get("BUILD_DIR", "build"))
runs = int(os.environ.get("RUNS", "200"))
sim = os.path.join(build, "bin", "varno8-sim")
check = os.path.join(build, "bin", "varno8-check")


def simulated(items):
    env = dict(os.environ, VARNO8_SIM="clock=virtual,passes=2000" + items)
    return subprocess.run([sim], env=env, capture_output=True, check=True).stdout


def checked(log, plug):
    done = subprocess.run([check, "--json", "--plug", plug], input=log, capture_output=True)
    if done.returncode not in (0, 1):
        sys.exit("varno8-check: " + done.stderr.decode())
    return json.loads(done.stdout)


def named(report, receiver):
    return any("letters sent by" in f for f in report["channels"][receiver]["faults"])


def clean_runs():
    lines = simulated("").splitlines(keepends=True)
    rx = [i for i, line in enumerate(lines) if line.startswith(b"Rx")]
    tx = [i for i, line in enumerate(lines) if line.startswith(b"Tx")]
    letters = b"ABCDEFGHIJKLMNOPQRST"
    random.seed(1)
    for kind, counts in (("corrupted letters", (1, 2, 5, 20)), ("dropped Tx lines", (1, 2, 5))):
        for k in counts:
            most, naming = 0, 0
            for _ in range(runs):
                log = list(lines)
                for i in random.sample(rx if kind[0] == "c" else tx, k):
                    if kind[0] == "c":
                        old = log[i][20:21]
                        log[i] = log[i][:20] + random.choice(letters.replace(old, b"")).to_bytes(1, "big") + log[i][21:]
                    else:
                        log[i] = b""
                report = checked(b"".join(log), "loopback")
                most = max(most, max(c["unexpected"] for c in report["channels"]))
                naming += any(named(report, r) for r in range(8))
            print(f"clean, {k:2} {kind}: at most {most} unexpected bytes at one receiver; "
                  f"{naming} of {runs} verdicts name another sender")
    # With auto every pair is matched over the whole run: how well letters
    # fit by chance where they are not wired.
    report = checked(b"".join(lines), "auto")
    chance = max(report["fit"][s][r] / report["channels"][s]["sent"] for s in range(8) for r in range(8) if s != r)
    print(f"clean, with auto: a sender's letters fit a receiver it is not wired to at most {chance:.1%}")


def miswired_runs():
    random.seed(5)
    receivers, naming, some, fewest, shares = 0, 0, 0, None, []
    for _ in range(20):
        dest = list(range(8))
        random.shuffle(dest)
        source = {d: s for s, d in enumerate(dest)}
        log = simulated(",plug=" + ",".join(f"{s + 1}:{d + 1}" for s, d in enumerate(dest)))
        for plug in ("loopback", "pairs"):
            report = checked(log, plug)
            for r, c in enumerate(report["channels"]):
                if not c["unexpected"]:
                    continue
                s = source[r]
                receivers += 1
                naming += named(report, r)
                some += any(" of them letters sent by" in f for f in c["faults"])
                fewest = c["unexpected"] if fewest is None else min(fewest, c["unexpected"])
                shares.append(report["fit"][s][r] / report["channels"][s]["sent"])
    print(f"miswired, 20 maps as loopback and pairs: {receivers} receivers with unexpected bytes, "
          f"{fewest} or more each; their true sender's letters fit there at {min(shares):.1%} to "
          f"{max(shares):.1%}; {naming} verdicts name that sender, {some} of them for only some of the bytes")


clean_runs()
miswired_runs()
