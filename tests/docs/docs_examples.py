#!/usr/bin/env python3
"""Keeps the examples of the project's pages true to the programs.

Every fenced block of a page carries a marker, an HTML comment on the line
before it:

  <!-- run -->               run it here (exit status 0 expected)
  <!-- run: status N -->     run it here, exit status N expected
  <!-- output -->            exactly what the run block before it prints
  <!-- output contains -->   lines that the run block before it prints, together
  <!-- not run: REASON -->   cannot run here (a real card, DOS, root);
                             checked to name programs, options, settings,
                             scripts and install components that exist
  <!-- text -->              not a command

Run blocks run with bash (-e, pipefail) in a scratch folder of their own
in which `build` is the build under test, so `./build/bin/...` works;
standard input is empty, VARNO8_SIM is unset, and nothing may appear on
standard error.

Links to the project's files, and to headings of its pages, must lead
somewhere.

The pages promise that these examples work straight after
scripts/run-sim.sh, which builds the target `programs`: so every file of
build/bin/ must be built by that target (checked in a Ninja build).

  docs_examples.py --build BUILD --source SOURCE PAGE...
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!--\s*(run|output|not run|text)\b\s*:?\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^```")
RUN_TIMEOUT_SECONDS = 120
HOST_PROGRAMS = ("varno8", "varno8-sim", "varno8-check", "varno8-dosrun")
DOS_FILES = {"VARNO8": "VARNO8.COM", "VARNO8.COM": "VARNO8.COM", "VARNO8.IMG": "VARNO8.IMG",
             "V8CHECK": "V8CHECK.COM", "V8CHECK.COM": "V8CHECK.COM"}
# The exerciser reads no arguments; an option shown after it would mislead.
PROGRAMS_WITHOUT_OPTIONS = ("varno8", "varno8-sim")
SHELL_OPERATORS = {"|", "||", "&&", ";", "&", ">", ">>", "<", "2>", "(", ")"}
# Items of VARNO8_SIM that decide how a run ends; the check of a setting
# replaces them so that it ends at once.
RUN_LENGTH_KEYS = ("clock", "passes", "pause")


def run(command, timeout=30, **kwargs):
    """The finished command, its output as text, with empty standard input."""
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, encoding="utf-8",
                          errors="replace", timeout=timeout, **kwargs)


class Block:
    def __init__(self, kind, argument, lines, line_number):
        self.kind = kind
        self.argument = argument or ""
        self.lines = lines
        self.line_number = line_number

    @property
    def text(self):
        return "\n".join(self.lines) + "\n"


def parse_blocks(page_text):
    """The page's fenced blocks, each with its marker; (blocks, errors)."""
    blocks, errors = [], []
    lines = page_text.split("\n")
    i = 0
    while i < len(lines):
        if not FENCE.match(lines[i]):
            i += 1
            continue
        start = i
        j = start - 1
        while j >= 0 and lines[j].strip() == "":
            j -= 1
        marker = MARKER.match(lines[j].strip()) if j >= 0 else None
        body = []
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            errors.append(f"line {start + 1}: a block that never ends")
            break
        i += 1
        if not marker:
            errors.append(f"line {start + 1}: a block without a marker (run, output, not run or text)")
            continue
        blocks.append(Block(marker.group(1), marker.group(2), body, start + 1))
    return blocks, errors


class Programs:
    """What the build under test provides, looked up once."""

    def __init__(self, build, source):
        self.build = os.path.abspath(build)
        self.source = os.path.abspath(source)
        self.bin = os.path.join(self.build, "bin")
        self._help = {}
        self._components = None

    def has_program(self, name):
        return os.path.isfile(os.path.join(self.bin, name))

    def help_text(self, name):
        if name not in self._help:
            result = run([os.path.join(self.bin, name), "--help"])
            self._help[name] = result.stdout if result.returncode == 0 else None
        return self._help[name]

    def components(self):
        if self._components is None:
            found = set()
            for folder, _, files in os.walk(self.build):
                if "cmake_install.cmake" in files:
                    with open(os.path.join(folder, "cmake_install.cmake")) as script:
                        found.update(re.findall(r'CMAKE_INSTALL_COMPONENT STREQUAL "([^"]+)"', script.read()))
            self._components = found
        return self._components

    def setting_error(self, setting):
        """None when varno8-sim accepts the setting, else its message."""
        items = [item for item in setting.split(",") if item.split("=", 1)[0] not in RUN_LENGTH_KEYS]
        items += ["clock=virtual", "passes=1"]
        env = dict(os.environ, VARNO8_SIM=",".join(items))
        result = run([os.path.join(self.bin, "varno8-sim")], env=env)
        if result.returncode != 2:
            return None
        return result.stderr.strip() or "status 2"


def command_lines(block):
    """The block's commands, continuation lines joined."""
    commands, current = [], ""
    for line in block.lines:
        if line.endswith("\\"):
            current += line[:-1] + " "
            continue
        commands.append(current + line)
        current = ""
    if current:
        commands.append(current)
    return commands


def tokens_of(command):
    lexer = shlex.shlex(command, posix=True, punctuation_chars=True)
    lexer.whitespace_split = True
    lexer.commenters = "#"
    try:
        return list(lexer)
    except ValueError as error:
        return ["\0" + str(error)]


def program_named(token):
    """The build/bin file a token names, or None."""
    base = token.rsplit("/", 1)[-1]
    if base.upper() in DOS_FILES and (base.isupper() or "/" in token):
        return DOS_FILES[base.upper()]
    if "build/bin/" in token:
        return base
    if token in HOST_PROGRAMS or token.startswith("/usr/bin/") and base in HOST_PROGRAMS:
        return base
    return None


def check_names(block, programs):
    """Errors for anything the block names that the build does not have."""
    errors = []
    for command in command_lines(block):
        tokens = tokens_of(command)
        if tokens and tokens[0].startswith("\0"):
            errors.append(f"cannot split the command {command!r}: {tokens[0][1:]}")
            continue
        current = None  # the program whose arguments follow
        for index, token in enumerate(tokens):
            if token in SHELL_OPERATORS:
                current = None
                continue
            if token.startswith("VARNO8_SIM="):
                problem = programs.setting_error(token[len("VARNO8_SIM="):])
                if problem:
                    errors.append(f"{token}: varno8-sim refuses it: {problem}")
                continue
            if token.startswith("scripts/") and not os.path.isfile(os.path.join(programs.source, token)):
                errors.append(f"{token}: no such script")
            if token == "--component" and index > 0 and "--install" in tokens[:index]:
                if index + 1 < len(tokens) and tokens[index + 1] not in programs.components():
                    errors.append(f"--component {tokens[index + 1]}: no such install component "
                                  f"(the build has {', '.join(sorted(programs.components()))})")
            named = program_named(token)
            if named:
                if not programs.has_program(named):
                    errors.append(f"{token}: no such program in {programs.bin}")
                current = named if named in HOST_PROGRAMS else None
                continue
            if current and token.startswith("-") and token != "-":
                option = token.split("=", 1)[0]
                if current in PROGRAMS_WITHOUT_OPTIONS:
                    errors.append(f"{current} {option}: {current} reads no arguments")
                    continue
                usage = programs.help_text(current)
                if usage is None:
                    errors.append(f"{current} {option}: {current} --help does not answer, "
                                  "so its options cannot be checked")
                elif not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", usage):
                    errors.append(f"{current} {option}: not an option of {current} (not in its --help)")
    return errors


def run_block(block, programs):
    """(status, stdout, stderr) of the block run in a scratch folder."""
    with tempfile.TemporaryDirectory(prefix="varno8-docs-") as scratch:
        os.symlink(programs.build, os.path.join(scratch, "build"))
        env = {key: value for key, value in os.environ.items() if key != "VARNO8_SIM"}
        env["LC_ALL"] = "C"
        try:
            result = run(["bash", "-e", "-o", "pipefail", "-c", block.text], timeout=RUN_TIMEOUT_SECONDS,
                         cwd=scratch, env=env)
        except subprocess.TimeoutExpired:
            return None, "", f"still running after {RUN_TIMEOUT_SECONDS} s"
        return result.returncode, result.stdout, result.stderr


def expected_status(block):
    if block.argument == "":
        return 0, None
    match = re.fullmatch(r"status (\d+)", block.argument)
    if not match:
        return None, f"a run marker with {block.argument!r}: give 'status N'"
    return int(match.group(1)), None


def contains_lines(output, wanted):
    lines = output.split("\n")
    return any(lines[i:i + len(wanted)] == wanted for i in range(len(lines) - len(wanted) + 1))


def shown(text, limit=40):
    lines = text.rstrip("\n").split("\n")
    more = f"\n    ... ({len(lines) - limit} more lines)" if len(lines) > limit else ""
    return "\n".join("    " + line for line in lines[:limit]) + more


def heading_anchors(page_text):
    """The anchors of a page's headings, made as GitHub makes them: lower
    case, punctuation dropped, blanks as hyphens."""
    anchors, in_block = set(), False
    for line in page_text.split("\n"):
        if FENCE.match(line):
            in_block = not in_block
            continue
        heading = None if in_block else re.match(r"^#{1,6}\s+(.*?)\s*$", line)
        if heading:
            anchors.add(re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-"))
    return anchors


def broken_links(page_text, page_folder):
    """Links to files of the project, or headings of its pages, that are not there."""
    missing = []
    for target, anchor in re.findall(r"\]\(([^)#\s]+)(?:#([^)\s]*))?\)", page_text):
        if re.match(r"^[a-z]+:", target):
            continue
        path = os.path.join(page_folder, target)
        if not os.path.exists(path):
            missing.append(f"a link to {target}, which does not exist")
        elif anchor and target.endswith(".md"):
            with open(path, encoding="utf-8") as linked:
                if anchor not in heading_anchors(linked.read()):
                    missing.append(f"a link to {target}#{anchor}, a heading that {target} does not have")
    return missing


def check_page(page_text, programs, page_folder=None):
    """Every problem of one page, as lines to print."""
    blocks, errors = parse_blocks(page_text)
    if page_folder:
        errors += broken_links(page_text, page_folder)
    last_run = None  # (block, stdout) of the run block just before
    for block in blocks:
        where = f"line {block.line_number}"
        if block.kind == "text":
            last_run = None
            continue
        if block.kind == "output":
            if last_run is None:
                errors.append(f"{where}: an output block that follows no run block")
                continue
            run, out = last_run
            last_run = None
            if block.argument == "":
                if out != block.text:
                    errors.append(f"{where}: the output of the block at line {run.line_number} differs;"
                                  f" it printed:\n{shown(out, 200)}")
            elif block.argument == "contains":
                if not contains_lines(out, block.lines):
                    errors.append(f"{where}: these lines are not in the output of the block at line "
                                  f"{run.line_number}:\n{shown(block.text)}\n  it printed:\n{shown(out)}")
            else:
                errors.append(f"{where}: an output marker with {block.argument!r}: give nothing or 'contains'")
            continue
        last_run = None
        errors += [f"{where}: {error}" for error in check_names(block, programs)]
        if block.kind == "not run":
            if not block.argument:
                errors.append(f"{where}: say why the block is not run ('not run: REASON')")
            continue
        status, problem = expected_status(block)
        if problem:
            errors.append(f"{where}: {problem}")
            continue
        got, out, err = run_block(block, programs)
        if got != status:
            errors.append(f"{where}: exit status {got}, expected {status}\n{shown(block.text)}\n"
                          f"  standard output:\n{shown(out)}\n  standard error:\n{shown(err)}")
        elif err:
            errors.append(f"{where}: wrote on standard error:\n{shown(err)}")
        last_run = (block, out)
    return errors


def ninja_query(build, targets):
    """{target: (rule, inputs)} from ninja -t query."""
    result = run(["ninja", "-C", build, "-t", "query"] + targets, timeout=60)
    found, target, section = {}, None, None
    for line in result.stdout.split("\n"):
        if line and not line.startswith(" ") and line.endswith(":"):
            target, section = line[:-1], None
            found[target] = (None, [])
        elif line.startswith("  input: "):
            section = "input"
            found[target] = (line[len("  input: "):], [])
        elif line.startswith("  outputs:"):
            section = "outputs"
        elif line.startswith("    ") and section == "input":
            found[target][1].append(line.strip().lstrip("|").strip())
    return found


def programs_target_misses(build):
    """Files of bin/ that the target `programs` does not build: everything
    reached from it through phony targets is built by it."""
    built, seen, level = set(), set(), ["programs"]
    while level:
        seen.update(level)
        following = []
        for target, (rule, inputs) in ninja_query(build, level).items():
            if rule != "phony":
                continue
            for node in inputs:
                built.add(node)
                if node not in seen:
                    following.append(node)
        level = sorted(set(following))
    return sorted(f"bin/{name}" for name in os.listdir(os.path.join(build, "bin")) if f"bin/{name}" not in built)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    programs = Programs(args.build, args.source)
    failed = False
    for page in args.pages:
        with open(page, encoding="utf-8") as f:
            errors = check_page(f.read(), programs, os.path.dirname(os.path.abspath(page)))
        name = os.path.relpath(page, args.source)
        for error in errors:
            print(f"{name}: {error}")
        blocks, _ = parse_blocks(open(page, encoding="utf-8").read())
        print(f"{name}: {len(blocks)} blocks, {sum(b.kind == 'run' for b in blocks)} run, "
              f"{len(errors)} problems")
        failed = failed or bool(errors)
    if os.path.isfile(os.path.join(args.build, "build.ninja")):
        misses = programs_target_misses(args.build)
        for miss in misses:
            print(f"{miss} is not built by the target 'programs' (what scripts/run-sim.sh builds)")
        print(f"target 'programs': {len(os.listdir(os.path.join(args.build, 'bin')))} files of bin/, "
              f"{len(misses)} not built by it")
        failed = failed or bool(misses)
    else:
        print("note: not a Ninja build; the target 'programs' is not checked")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
