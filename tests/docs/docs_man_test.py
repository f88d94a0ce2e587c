#!/usr/bin/env python3
"""The manual pages: mandoc's lint finds no warning in any of them, groff
(through man) none either where man is installed, and every option a
program's --help names is in its page.

  docs_man_test.py --build BUILD PAGE...
"""
import argparse
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from docs_examples import run  # noqa: E402

# The programs that take options; the exerciser reads no arguments (run with
# --help, varno8 would go looking for the card).
PROGRAMS_WITH_OPTIONS = ("varno8-check", "varno8-diag", "varno8-dosrun")


def lint(page):
    problems = []
    result = run(["mandoc", "-Tlint", "-W", "warning", page])
    if result.returncode != 0 or result.stdout or result.stderr:
        problems.append(f"mandoc -Tlint -W warning (status {result.returncode}):\n{result.stdout}{result.stderr}")
    if shutil.which("man"):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        result = run(["man", "--warnings", "-l", page], env=env)
        if result.returncode != 0 or result.stderr:
            problems.append(f"man --warnings (status {result.returncode}):\n{result.stderr}")
    return problems


def page_options(page):
    """The long options the page shows, read from mandoc's rendering."""
    result = run(["mandoc", "-Tascii", page])
    text = re.sub(r".\x08", "", result.stdout)  # overstrikes for bold and underline
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))


def help_text(program):
    """What program --help prints, or None when it does not answer."""
    result = run([program, "--help"])
    if result.returncode != 0:
        return None
    return result.stdout


def help_options(text):
    """The options a --help text names."""
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    if not shutil.which("mandoc"):
        print("mandoc is not installed (scripts/test.sh installs it)")
        return 1
    if not shutil.which("man"):
        print("note: man is not installed; groff's warnings are not checked")
    failures = []
    for page in args.pages:
        name = os.path.basename(page)
        failures += [f"{name}: {problem}" for problem in lint(page)]
        program = os.path.join(args.build, "bin", name[:-len(".1")])
        if name[:-len(".1")] not in PROGRAMS_WITH_OPTIONS or not os.path.isfile(program):
            continue
        text = help_text(program)
        if text is None:
            print(f"note: {name[:-2]} --help does not answer; its page is not compared with it")
            continue
        # On an 80-column terminal every line of it stands on one line.
        for line in text.splitlines():
            if len(line) > 79:
                failures.append(f"{name[:-2]} --help: a line of {len(line)} columns: {line}")
        offered = help_options(text)
        documented = page_options(page)
        for option in sorted(offered - documented):
            failures.append(f"{name}: {option} is in {name[:-2]} --help but not in the page")
    for failure in failures:
        print(failure)
    print(f"{len(args.pages)} pages, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
