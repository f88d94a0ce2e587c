#!/usr/bin/env python3
"""The page check of docs_examples.py on small pages, each with one fault it
must report, against the real build; and one sound page it must pass.

  docs_examples_test.py --build BUILD --source SOURCE
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_examples  # noqa: E402

SIM10 = "VARNO8_SIM=clock=virtual,passes=1 ./build/bin/varno8-sim"
REPORT = "I/O address: D000   IRQ: 11   Vector: D040"
FIRST_TX = "Tx channel 1 : TX : A  Count: 0"

SOUND_PAGE = f"""
<!-- run -->
```sh
{SIM10}
```

<!-- output -->
```text
{REPORT}
{FIRST_TX}
```

<!-- run: status 1 -->
```sh
VARNO8_SIM=pci=off ./build/bin/varno8-sim
```

<!-- output contains -->
```text
can not find VARNO 8 port card.
```

<!-- not run: a PC with the card -->
```sh
sudo ./build/bin/varno8 | tee run.log | ./build/bin/varno8-check --plug pairs --json
sudo cmake --install build --component hardware
```

<!-- text -->
```text
anything at all --frobnicate
```

[the checker](docs/check.md#checking-a-run-varno8-check), [a site](https://example.org/x)
"""

# (what is wrong, the page, a fragment of the error it must give)
FAULTY_PAGES = [
    ("a block without a marker", "```sh\nls\n```\n", "without a marker"),
    ("a block that never ends", "<!-- run -->\n```sh\nls\n", "never ends"),
    ("output that differs",
     f"<!-- run -->\n```sh\n{SIM10}\n```\n<!-- output -->\n```text\n{REPORT}\nTx channel 2 : TX : A  Count: 0\n```\n",
     "differs"),
    ("an output with a line too few",
     f"<!-- run -->\n```sh\n{SIM10}\n```\n<!-- output -->\n```text\n{REPORT}\n```\n", "differs"),
    ("lines that are not in the output",
     f"<!-- run -->\n```sh\n{SIM10}\n```\n<!-- output contains -->\n```text\n{FIRST_TX}\n{REPORT}\n```\n",
     "not in the output"),
    ("an output block after no run", "<!-- output -->\n```text\nx\n```\n", "follows no run"),
    ("a wrong exit status", "<!-- run -->\n```sh\nVARNO8_SIM=card=off ./build/bin/varno8-sim\n```\n",
     "exit status 1, expected 0"),
    ("a failure in the middle of a block", "<!-- run -->\n```sh\nfalse\ntrue\n```\n", "exit status 1"),
    ("a failure inside a pipe",
     "<!-- run -->\n```sh\nVARNO8_SIM=card=off ./build/bin/varno8-sim | cat\n```\n", "exit status 1"),
    ("a message on standard error", "<!-- run -->\n```sh\necho oops >&2\n```\n", "standard error"),
    ("a bad status marker", "<!-- run: fails -->\n```sh\ntrue\n```\n", "give 'status N'"),
    ("a not-run block with no reason", "<!-- not run -->\n```sh\n./build/bin/varno8\n```\n", "say why"),
    ("a program that does not exist", "<!-- not run: x -->\n```sh\n./build/bin/varno8-chek run.log\n```\n",
     "no such program"),
    ("an option the checker lacks",
     "<!-- not run: x -->\n```sh\n./build/bin/varno8-check --frobnicate run.log\n```\n", "not an option"),
    ("an option of the checker given as --x=value",
     "<!-- not run: x -->\n```sh\nvarno8-check --plugs=pairs run.log\n```\n", "not an option"),
    ("an option after the exerciser", "<!-- not run: x -->\n```sh\nsudo varno8 --plug pairs\n```\n",
     "reads no arguments"),
    ("a setting varno8-sim refuses",
     "<!-- not run: x -->\n```sh\nVARNO8_SIM=plug=crossed ./build/bin/varno8-sim\n```\n", "refuses it"),
    ("a component that does not exist",
     "<!-- not run: x -->\n```sh\nsudo cmake --install build --component tools\n```\n", "no such install component"),
    ("a script that does not exist", "<!-- not run: x -->\n```sh\nbash scripts/run-all.sh\n```\n", "no such script"),
    ("a link to a page that is not there", "[the checker](docs/checker.md)\n", "does not exist"),
    ("a link to a heading that is not there", "[the matching](docs/check.md#how-bytes-are-matched)\n",
     "does not have"),
    ("a DOS program that is not built", "<!-- not run: x -->\n```sh\ndd if=build/bin/VARNO9.IMG of=/dev/fd0\n```\n",
     "no such program"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    programs = docs_examples.Programs(args.build, args.source)
    failures = []

    errors = docs_examples.check_page(SOUND_PAGE, programs, args.source)
    if errors:
        failures.append("the sound page got errors:\n" + "\n".join(errors))

    for what, page, fragment in FAULTY_PAGES:
        errors = docs_examples.check_page(page, programs, args.source)
        if not any(fragment in error for error in errors):
            failures.append(f"{what}: expected an error with {fragment!r}, got {errors!r}")

    for failure in failures:
        print(failure)
    print(f"{len(FAULTY_PAGES)} faulty pages and a sound one, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
