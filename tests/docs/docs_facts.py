#!/usr/bin/env python3
"""Keeps the facts the project's pages state true to the build.

The examples of a page are run by docs_examples.py; this checks what the
prose says: the checker's --in-flight range and default and its exit
statuses (against its --help, its manual page and what it really ends
with), the boot screen's lines (against the image's loader and files), the
files each install component installs and how many Linux programs there
are (against `cmake --install` into a scratch folder), the manual pages
named (against man/), and the sizes given with the command that measures
them (against the build).

Each fact is a row of FACTS: a page, a pattern that finds where the page
states it, and the truth it must equal. A pattern that no longer matches
is a fault too (the sentence changed: the row must follow it), so no fact
goes unchecked. --self-test changes each stated value on a copy of its
page and requires the check to see it.

  docs_facts.py --build BUILD --source SOURCE [--self-test]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

NUMBER_WORDS = {"one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8,
                "nine": 9, "ten": 10}
# Words that make a quote a line of the boot screen (its whole fixed text
# must then be the loader's).
BOOT_PHRASES = ("Starting ", " ended with ", "Press any key")


def run(command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, encoding="utf-8",
                          errors="replace", timeout=120, **kwargs)


def squeeze(text):
    """Blanks and line ends as single spaces: a sentence wrapped anywhere."""
    return re.sub(r"\s+", " ", text)


class Build:
    """The truths, from the build under test, each looked up once."""

    def __init__(self, build, source):
        self.build = os.path.abspath(build)
        self.source = os.path.abspath(source)
        self.bin = os.path.join(self.build, "bin")
        self._cache = {}
        self._scratch = tempfile.TemporaryDirectory(prefix="varno8-facts-")

    def once(self, key, make):
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    def help_text(self, program):
        def make():
            result = run([os.path.join(self.bin, program), "--help"])
            if result.returncode != 0:
                raise RuntimeError(f"{program} --help ended with {result.returncode}")
            return squeeze(result.stdout)
        return self.once(("help", program), make)

    def v8check_errorlevels(self):
        """{status: meaning} from V8CHECK.COM /? (run on varno8-dosrun)."""
        def make():
            result = run([os.path.join(self.bin, "varno8-dosrun"), os.path.join(self.bin, "V8CHECK.COM"), "/?"],
                         env=dict(os.environ, VARNO8_SIM="clock=virtual"))
            found = re.search(r"Errorlevel (.*?);", squeeze(result.stdout))
            if result.returncode != 0 or not found:
                raise RuntimeError(f"V8CHECK /? gave no errorlevels (status {result.returncode})")
            return {int(n): word for n, word in re.findall(r"(\d+) ([^,]+)", found.group(1))}
        return self.once("v8check", make)

    def in_flight(self):
        """(most, default) from varno8-check --help."""
        found = re.search(r"--in-flight N .*? 1 to (\d+) \(default (\d+)\)", self.help_text("varno8-check"))
        if not found:
            raise RuntimeError("varno8-check --help no longer gives --in-flight's range and default")
        return int(found.group(1)), int(found.group(2))

    def check_statuses_help(self):
        found = re.search(r"Exit status: (.*)$", self.help_text("varno8-check"))
        if not found:
            raise RuntimeError("varno8-check --help no longer gives its exit statuses")
        return sorted({int(n) for n in re.findall(r"(?:^|, )(\d+) ", found.group(1))})

    def check_statuses_seen(self):
        """The statuses varno8-check really ends with: a pass, a fail, a bad
        option and a run too short to judge."""
        def make():
            seen = set()
            cases = [("clock=virtual,passes=2000", []), ("clock=virtual,passes=2000,dead=3", []),
                     ("clock=virtual,passes=2000", ["--no-such-option"]), ("clock=virtual,passes=20", [])]
            for setting, options in cases:
                sim = run([os.path.join(self.bin, "varno8-sim")], env=dict(os.environ, VARNO8_SIM=setting))
                check = subprocess.run([os.path.join(self.bin, "varno8-check")] + options, input=sim.stdout,
                                       capture_output=True, encoding="utf-8", timeout=120)
                seen.add(check.returncode)
            return sorted(seen)
        return self.once("statuses seen", make)

    def installed(self, component=None):
        """The files `cmake --install` puts under a fresh prefix, relative."""
        def make():
            prefix = os.path.join(self._scratch.name, component or "all")
            command = ["cmake", "--install", self.build, "--prefix", prefix]
            if component:
                command += ["--component", component]
            result = run(command)
            if result.returncode != 0:
                raise RuntimeError(f"{' '.join(command)} failed: {result.stderr.strip()}")
            files = set()
            for folder, _, names in os.walk(prefix):
                files.update(os.path.relpath(os.path.join(folder, name), prefix) for name in names)
            return files
        return self.once(("install", component), make)

    def image_bytes(self):
        return self.once("image", lambda: open(os.path.join(self.bin, "VARNO8.IMG"), "rb").read())

    def image_files(self):
        def make():
            tool = os.path.join(self.build, "src", "tools", "bootimg", "varno8-bootimg")
            result = run([tool, "--list", os.path.join(self.bin, "VARNO8.IMG")])
            if result.returncode != 0:
                raise RuntimeError(f"varno8-bootimg --list failed: {result.stderr.strip()}")
            return set(re.findall(r"^file: (\S+) ", result.stdout, re.M))
        return self.once("image files", make)

    def size_sections(self, elf):
        result = run(["size", "-A", os.path.join(self.build, elf)])
        if result.returncode != 0:
            raise RuntimeError(f"size -A {elf}: {result.stderr.strip()}")
        return {name: int(size) for name, size in re.findall(r"^\.(\w+)\s+(\d+)", result.stdout, re.M)}


# ---- The facts: each returns (stated, true) for one place of a page ------

def fact_in_flight(match, build):
    return (int(match.group(1)), int(match.group(2))), build.in_flight()


def fact_statuses_sentence(match, build):
    stated = sorted({int(n) for n in re.findall(r"\b(\d+) for\b", match.group(0))})
    return stated, build.check_statuses_help()


def fact_statuses_table(match, build):
    # The exit-status table's varno8-check column: the rows it fills.
    stated = []
    for row in re.findall(r"^\| (\d+) \|([^\n]*)$", match.group(0), re.M):
        cells = [cell.strip() for cell in row[1].split("|")]
        if len(cells) >= 2 and cells[1] not in ("—", "-", ""):
            stated.append(int(row[0]))
    return sorted(stated), build.check_statuses_help()


def fact_status_rows(match, build):
    # A table of one program's statuses: its rows below 128 (the rest are
    # signals).
    rows = [int(n) for n in re.findall(r"^\| (\d+)[ ,|]", match.group(0), re.M)]
    return sorted(n for n in rows if n < 128), build.check_statuses_help()


def fact_v8check_verdicts(match, build):
    # The errorlevels of V8CHECK's verdicts, as its own usage gives them.
    stated = {int(n): word for n, word in re.findall(r"(\d+) (PASS|FAIL|too short)", match.group(1))}
    return stated, {n: w for n, w in build.v8check_errorlevels().items() if w in ("PASS", "FAIL", "too short")}


def fact_v8check_man(match, build):
    return sorted({int(n) for n in re.findall(r"^\.It (\d+)$", match.group(1), re.M)}), \
        sorted(build.v8check_errorlevels())


def fact_statuses_man(match, build):
    return sorted({int(n) for n in re.findall(r"^\.It (\d+)$", match.group(1), re.M)}), build.check_statuses_help()


def fact_statuses_help(match, build):
    # Not a page's: what --help says against what the program does.
    return build.check_statuses_help(), build.check_statuses_seen()


def fact_linux_programs(match, build):
    count = NUMBER_WORDS.get(match.group(1), match.group(1))
    return count, len([f for f in build.installed() if f.startswith("bin/")])


def fact_share_files(match, build):
    stated = sorted(re.findall(r"`([^`]+)`", match.group(1)))
    return stated, sorted(os.path.basename(f) for f in build.installed() if f.startswith("share/varno8/"))


def fact_hardware_programs(match, build):
    stated = sorted(re.findall(r"`([^`]+)`", match.group(1)))
    return stated, sorted(f[len("bin/"):] for f in build.installed("hardware") if f.startswith("bin/"))


def fact_man_list(match, build):
    stated = sorted(re.findall(r"`man (\S+?)`", match.group(1)))
    pages = sorted(name[:-2] for name in os.listdir(os.path.join(build.source, "man")) if name.endswith(".1"))
    installed = sorted(os.path.basename(f)[:-len(".1.gz")] for f in build.installed()
                       if f.startswith("share/man/man1/"))
    return stated, pages if pages == installed else (pages, "installed:", installed)


def fact_install_table(match, build):
    """The install page's table: its files, by component, against each
    component's install."""
    stated, true = {}, {}
    packages = {"hardware": "varno8", "sim": "varno8-sim", "dos": "varno8-dos"}
    for files, component in re.findall(r"^\| (`[^|]*) \| ([^|]*) \|$", match.group(0), re.M):
        names = re.findall(r"`([^`]+)`", files)
        if component.startswith("each"):
            for name in re.findall(r"`([^`]+)`", component):
                owner = [c for c, p in packages.items() if p == name]
                for path in names:
                    stated.setdefault(owner[0] if owner else name, set()).add(path.replace("PACKAGE", name))
            continue
        wanted = re.fullmatch(r"`(\w+)`", component.strip())
        stated.setdefault(wanted.group(1) if wanted else component.strip(), set()).update(names)
    for component in stated:
        true[component] = build.installed(component) if component in packages else {"(no such component)"}
    return ({c: sorted(v) for c, v in sorted(stated.items())},
            {c: sorted(v) for c, v in sorted(true.items())})


def fact_size(match, build):
    return int(match.group(1)), os.path.getsize(os.path.join(build.build, match.group(2)[len("build/"):]))


def fact_card_front_size(match, build):
    return int(match.group(1)), os.path.getsize(os.path.join(build.build, "tests", "CARDFRNT.BIN"))


def fact_loader_size(match, build):
    sections = build.size_sections(match.group(7)[len("build/"):])
    stated = [int(match.group(i)) for i in range(1, 7)]
    true = [sum(sections.values())] + [sections.get(s, 0) for s in ("boot", "config", "text", "rodata", "data")]
    return stated, true


def fact_boot_line(match, build):
    """A line of the boot screen quoted: its fixed text is the loader's
    (in the image), and the programs it names are on the image."""
    quote = match.group(1)
    names = re.findall(r"\b([A-Z0-9]+\.COM)\b", quote)
    fixed = [part for part in re.split(r"\b[A-Z0-9]+\.COM\b|\bN\b", quote) if part.strip(" .")]
    image = build.image_bytes()
    missing = [part for part in fixed if part.encode() not in image]
    absent = [name for name in names if name != "X.COM" and name not in build.image_files()]
    return (quote, [], []), (quote, missing and [f"not in the image: {missing}"] or [],
                             absent and [f"not on the image: {absent}"] or [])


def fact_boot_programs(match, build):
    """The programs the boot section says start (`Starting NAME`) are the
    image's programs: each one the loader can start is named."""
    stated = sorted(set(re.findall(r"`Starting ([A-Z0-9]+\.COM)`", match.group(0))))
    return stated, sorted(build.image_files())


CHECK_EXIT_TABLE = r"\| status \| `varno8`, `varno8-sim` \| `varno8-check` \|[^\n]*\n(?:\|[^\n]*\n)+"
FACTS = [
    # page, pattern (on the page with its line ends as spaces unless raw), fact, raw
    ("README.md", r"`--in-flight N`, 1 to (\d+); the default (\d+)", fact_in_flight, False),
    ("docs/check.md", r"`--in-flight N`: how many of a channel's letters can be on their way at once, "
                      r"1 to (\d+) \(default (\d+)", fact_in_flight, False),
    ("man/varno8-check.1", r"\.It Fl \\-in\\-flight Ar n How many of a channel's letters can be on their way at "
                           r"once, 1 to (\d+) \(default (\d+)", fact_in_flight, False),
    ("man/varno8-check.1", r"varno8-check: bad --in-flight '0': give a number 1 to (\d+)()",
     lambda m, b: (int(m.group(1)), b.in_flight()[0]), False),
    ("README.md", r"The exit status is 0 for a pass, .*? too short to judge", fact_statuses_sentence, False),
    ("README.md", CHECK_EXIT_TABLE, fact_statuses_table, True),
    ("man/varno8-check.1", r"\.Sh EXIT STATUS\n(.*?)\n\.Sh ", fact_statuses_man, True),
    ("README.md", r"its errorlevel is the verdict \(([^)]*)\)", fact_v8check_verdicts, False),
    ("man/v8check.1", r"\.Sh EXIT STATUS\n(.*?)\n\.El", fact_v8check_man, True),
    ("docs/check.md", r"\| status \| meaning \|\n(?:\|[^\n]*\n)+", fact_status_rows, True),
    ("man/varno8-check.1", r"\.Sh EXIT STATUS", fact_statuses_help, True),
    ("README.md", r"`cmake --install build` installs the (\w+) Linux programs under `bin/`",
     fact_linux_programs, False),
    ("README.md", r"`bin/`, ((?:`[^`]+`(?:, | and ))*`[^`]+`) under `share/varno8/`", fact_share_files, False),
    ("README.md", r"Manual pages: (.*?) \(installed", fact_man_list, False),
    ("README.md", r"To install just what a PC with the card needs \(((?:`[^`]+`(?:, | and ))*`[^`]+`) and their "
                  r"manual pages", fact_hardware_programs, False),
    ("docs/install.md", r"\| file \| component \|\n(?:\|[^\n]*\n)+", fact_install_table, True),
    ("docs/dos.md", r"is (\d+) bytes \(`stat -c %s (build/\S+)`", fact_size, False),
    ("docs/dos.md", r"\(`tests/beds/qemu/qemu_card_front.S`, (\d+) bytes", fact_card_front_size, False),
    ("docs/dos.md", r"The loader is (\d+) bytes: (\d+) boot sector, (\d+) configuration, (\d+) code, "
                    r"(\d+) texts, (\d+) data \(`size -A (build/\S+)`\)", fact_loader_size, False),
    ("README.md", r"`((?:[A-Z0-9]+\.COM )?(?:" + "|".join(re.escape(p.strip()) for p in BOOT_PHRASES) +
     r")[^`]*)`", fact_boot_line, False),
    ("README.md", r"### A PC with no operating system.*?\n## ", fact_boot_programs, True),
    ("docs/dos.md", r"`((?:[A-Z0-9]+\.COM )?(?:" + "|".join(re.escape(p.strip()) for p in BOOT_PHRASES) +
     r")[^`]*)`", fact_boot_line, False),
]


def check_text(page, text, pattern, fact, raw, build):
    """Errors of one row on one page's text."""
    body = text if raw else squeeze(text)
    matches = list(re.finditer(pattern, body, re.S if raw else 0))
    if not matches:
        return [f"{page}: no longer says /{pattern[:70]}/: follow the sentence in tests/docs/docs_facts.py"]
    errors = []
    for match in matches:
        try:
            stated, true = fact(match, build)
        except (RuntimeError, OSError, KeyError) as error:
            errors.append(f"{page}: {match.group(0)[:60]!r}: cannot find the truth: {error}")
            continue
        if stated != true:
            errors.append(f"{page}: {squeeze(match.group(0))[:100]!r}\n    says {stated}\n    the build: {true}")
    return errors


def check_all(build):
    errors, checked = [], 0
    for page, pattern, fact, raw in FACTS:
        with open(os.path.join(build.source, page), encoding="utf-8") as f:
            errors += check_text(page, f.read(), pattern, fact, raw, build)
        checked += 1
    return errors, checked


def self_test(build):
    """Each row, on a copy of its page with one stated value changed, must
    see the change; and a page that no longer says it is a fault."""
    failures = 0
    for page, pattern, fact, raw in FACTS:
        with open(os.path.join(build.source, page), encoding="utf-8") as f:
            text = f.read()
        body = text if raw else squeeze(text)
        match = re.search(pattern, body, re.S if raw else 0)
        if not match:
            continue  # check_all reports it
        original = match.group(0)
        if fact is fact_statuses_help:
            continue  # the program's own truth, planted by hand
        # Change the first number stated; with none, a number word, a
        # program's name or a word of the boot screen.
        changed = original
        for plant, by in ((r"\b\d+\b", lambda m: str(int(m.group(0)) + 1)),
                          (r"\b(" + "|".join(NUMBER_WORDS) + r")\b", lambda m: "four" if m.group(0) != "four" else "six"),
                          (r"(V8CHECK|V8DIAG|VARNO8|varno8-check|v8check)", lambda m: m.group(0) + "X"),
                          (r"exit status", lambda m: "errorlevel"),
                          (r"Press any key", lambda m: "Press a key")):
            if changed == original:
                changed = re.sub(plant, by, original, count=1)
        if fact is fact_boot_line:
            changed = original[:-1] + " and more`"  # words the loader never writes
        if fact in (fact_v8check_man, fact_statuses_man):
            changed = original.replace(".It 3\n", ".It 4\n", 1)  # a status the program never gives
        if fact is fact_boot_programs:
            changed = original.replace("`Starting V8CHECK.COM`", "`Starting VARNO8.COM`")
        if fact is fact_statuses_table:
            # The checker's cell of status 3 emptied, as before it was stated.
            changed = re.sub(r"(\n\| 3 \|[^|\n]*\| )[^|\n]*", r"\1— ", original, count=1)
        wrong = body.replace(original, changed, 1)
        if changed == original or not check_text(page, wrong, pattern, fact, True, build):
            print(f"self-test: {page}: /{pattern[:50]}/ does not see {squeeze(original)[:60]!r} changed "
                  f"to {squeeze(changed)[:60]!r}")
            failures += 1
        if check_text(page, "nothing of it here\n", pattern, fact, raw, build) == []:
            print(f"self-test: {page}: /{pattern[:50]}/ passes a page that does not say it")
            failures += 1
    print(f"self-test: {len(FACTS)} rows, {failures} problems")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    build = Build(args.build, args.source)
    if args.self_test:
        return 1 if self_test(build) else 0
    errors, checked = check_all(build)
    for error in errors:
        print(error)
    print(f"{checked} facts checked, {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
