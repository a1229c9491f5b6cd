#!/usr/bin/python3
"""Runs the code blocks of the README and of docs/*.md that are marked as runnable.

A block is marked by the line `<!-- runnable -->` before it (blank lines may come between): an
indented block or a fenced one. A block with no language, or `sh`, `bash` or `console`, runs
in bash (`set -euo pipefail`); `cpp` is a whole program, compiled against the checkout's
headers and the build's libraries and run; `python` runs in /usr/bin/python3 with the build's
package first on the path.

Each file's blocks run in order in a temporary folder of their own, which holds a link to every
top-level entry of the checkout (so `tests/data/...` names the checkout's files, while what a
block writes stays in the folder); `sobol` is the build's (its `bin` first on the PATH). A block
that fails is reported with its file, the line of the command that failed and that command,
and the end of what it printed; every block is run, and the exit status is 1 if any failed.

Usage: tools/doc_blocks.py [--build DIR] [--list] [FILE...]
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import threading

ROOT = pathlib.Path(__file__).resolve().parents[1]
MARKER = re.compile(r"^\s*<!--\s*runnable\s*-->\s*$")
FENCE = re.compile(r"^(```+|~~~+)\s*([\w+-]*)")
SHELLS = {"", "sh", "bash", "console", "shell"}
# The libraries that a C++ block links, in the order that static linking wants.
LIBRARIES = ["estimators/libsobol_estimators.a", "quality/libsobol_quality.a",
             "engine/libsobol_engine.a", "parallel/libsobol_parallel.a",
             "directions/libsobol_directions.a", "kernels/libsobol_kernels.a"]
TIMEOUT_SECONDS = 300
TAIL_BYTES = 4000


class Block:
    def __init__(self, path, first_line, language, lines):
        self.path = path              # relative to the checkout
        self.first_line = first_line  # the file's line of the block's first line
        self.language = language
        self.lines = lines


def blocks_of(path):
    """The runnable blocks of a Markdown file, and the faults of its markers."""
    text = (ROOT / path).read_text(encoding="utf-8").splitlines()
    found, faults = [], []
    i = 0
    while i < len(text):
        if not MARKER.match(text[i]):
            i += 1
            continue
        marker = i + 1
        i += 1
        while i < len(text) and not text[i].strip():
            i += 1
        fence = FENCE.match(text[i]) if i < len(text) else None
        if fence:
            close = fence.group(1)
            start = i + 1
            i = start
            while i < len(text) and not text[i].startswith(close):
                i += 1
            if i == len(text):
                faults.append("%s:%d: the block marked runnable is never closed" % (path, marker))
                break
            found.append(Block(path, start + 1, fence.group(2).lower(), text[start:i]))
            i += 1
        elif i < len(text) and text[i].startswith("    "):
            start = i
            while i < len(text) and (text[i].startswith("    ") or not text[i].strip()):
                i += 1
            lines = [line[4:] for line in text[start:i]]
            while lines and not lines[-1].strip():
                lines.pop()
            found.append(Block(path, start + 1, "", lines))
        else:
            faults.append("%s:%d: no code block follows the runnable marker" % (path, marker))
    for block in found:
        if block.language not in SHELLS | {"cpp", "c++", "python"}:
            faults.append("%s:%d: a runnable block of %r, which this runner does not run"
                          % (path, block.first_line, block.language))
    return found, faults


def run(command, cwd, env):
    """Runs a command; returns its exit status (None when it timed out) and the end of what it
    printed (standard output and error together), which may be long."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    tail = bytearray()

    def keep_tail():
        for chunk in iter(lambda: process.stdout.read(1 << 16), b""):
            tail.extend(chunk)
            del tail[:-TAIL_BYTES]

    reader = threading.Thread(target=keep_tail)
    reader.start()
    try:
        status = process.wait(timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        status = None
    reader.join()
    return status, tail.decode("utf-8", "replace")


def run_shell(block, folder, env):
    """Returns None, or (the block's index of the line that failed, its exit status, output)."""
    failed_at = folder / ".failed-line"
    failed_at.unlink(missing_ok=True)
    header = ["set -eEuo pipefail",
              "trap 'echo $LINENO > %s' ERR" % failed_at]
    script = folder / ".block.sh"
    script.write_text("\n".join(header + block.lines) + "\n", encoding="utf-8")
    status, output = run(["bash", str(script)], folder, env)
    if status == 0:
        return None
    index = None
    if failed_at.exists():
        index = int(failed_at.read_text().split()[0]) - len(header) - 1
    if index is None or not 0 <= index < len(block.lines):
        # Where the script ended but no command failed (a timeout, `exit 1`): its last line.
        index = len(block.lines) - 1
    return index, status, output


def run_cpp(block, folder, env, build):
    source = folder / ".block.cpp"
    # The compiler names the Markdown file and its lines.
    source.write_text('#line %d "%s"\n' % (block.first_line, block.path) +
                      "\n".join(block.lines) + "\n", encoding="utf-8")
    program = folder / ".block"
    libraries = [str(build / library) for library in LIBRARIES]
    compiler = os.environ.get("CXX", "g++")
    status, output = run([compiler, "-std=c++20", "-O1", "-I" + str(ROOT), str(source), "-o",
                          str(program), "-Wl,--start-group", *libraries, "-Wl,--end-group",
                          "-pthread"], folder, env)
    if status != 0:
        return 0, status, "it does not compile:\n" + output
    status, output = run([str(program)], folder, env)
    return None if status == 0 else (len(block.lines) - 1, status, output)


def run_python(block, folder, env):
    # The script's lines are the file's lines, so that a traceback points into the file.
    script = folder / (pathlib.Path(block.path).name + ".py")
    script.write_text("\n" * (block.first_line - 1) + "\n".join(block.lines) + "\n",
                      encoding="utf-8")
    status, output = run(["/usr/bin/python3", str(script)], folder, env)
    if status == 0:
        return None
    lines = re.findall(r'File "%s", line (\d+)' % re.escape(str(script)), output)
    index = int(lines[-1]) - block.first_line if lines else len(block.lines) - 1
    return max(0, min(index, len(block.lines) - 1)), status, output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/dev",
                        help="the build whose bin/sobol, libraries and python/ are used")
    parser.add_argument("--list", action="store_true", help="list the runnable blocks only")
    parser.add_argument("files", nargs="*", help="Markdown files (default: README.md docs/*.md)")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    files = args.files or ["README.md"] + sorted(
        str(p.relative_to(ROOT)) for p in (ROOT / "docs").glob("*.md"))

    all_blocks, faults = [], []
    for path in files:
        found, bad = blocks_of(path)
        all_blocks.append((path, found))
        faults += bad
    if args.list:
        for path, found in all_blocks:
            for block in found:
                print("%s:%d: %s block of %d lines" % (block.path, block.first_line,
                                                       block.language or "sh", len(block.lines)))
        return 0
    if not (build / "bin" / "sobol").exists():
        print("doc_blocks: %s has no bin/sobol: build it first (cmake --build %s --target sobol)"
              % (args.build, args.build), file=sys.stderr)
        return 2

    env = dict(os.environ)
    env["PATH"] = str(build / "bin") + os.pathsep + env.get("PATH", "")
    env["PYTHONPATH"] = str(build / "python") + (
        os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    failures = list(faults)
    ran = 0
    for path, found in all_blocks:
        if not found:
            continue
        with tempfile.TemporaryDirectory(prefix="sobol-docs-") as name:
            folder = pathlib.Path(name)
            for entry in ROOT.iterdir():
                if entry.name != ".git":
                    (folder / entry.name).symlink_to(entry)
            for block in found:
                ran += 1
                if block.language in SHELLS:
                    failure = run_shell(block, folder, env)
                elif block.language == "python":
                    failure = run_python(block, folder, env)
                else:
                    failure = run_cpp(block, folder, env, build)
                if failure is None:
                    print("doc_blocks: %s:%d: ran" % (block.path, block.first_line), flush=True)
                    continue
                index, status, output = failure
                how = "timed out after %d s" % TIMEOUT_SECONDS if status is None else (
                    "exit status %d" % status)
                failures.append("%s:%d: %s\n  %s\n%s" % (
                    block.path, block.first_line + index, block.lines[index].strip(), how,
                    "".join("    " + line + "\n" for line in output.splitlines()[-30:])))
    for failure in failures:
        print("doc_blocks: FAILED " + failure)
    print("doc_blocks: %d runnable blocks in %d files, %d failed"
          % (ran, sum(1 for _, found in all_blocks if found), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
