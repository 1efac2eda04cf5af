#!/usr/bin/env python3
"""Mutation testing: plants each fault of mutants.txt, one at a time, in a
scratch copy of the sources, rebuilds incrementally and runs the test suite.
A mutant that fails a test (or overruns the time limit) is killed; one that
passes every test survived. Standard library only."""

import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
LIST = Path(__file__).resolve().parent / "mutants.txt"

KILLED, SURVIVED, EQUIVALENT, NOT_APPLICABLE, BUILD_FAILURE = (
    "killed", "survived", "equivalent", "not applicable", "build failure")


@dataclasses.dataclass
class Mutant:
    number: int
    file: str
    original: str
    replacement: str
    occurrence: int  # 1 for the first place the original text stands
    breaks: str
    equivalent: str = ""  # why no input can tell, when it cannot
    status: str = ""
    detail: str = ""
    line: int = 0

    def key(self):
        return f"{self.file}|{self.occurrence}|{self.original}|{self.replacement}"


def parse_list(path):
    """The list: '@ file' sets the file of the mutants after it; then per
    mutant '- original' (or '-N original' for the N-th occurrence),
    '+ replacement' (an empty one deletes), '? what it breaks' and, for an
    equivalent mutant, '= why no input can tell'. '#' lines are comments."""
    mutants, current_file, pending = [], None, None
    for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not raw.strip() or raw.startswith("#"):
            continue
        tag, text = raw[0], raw[2:] if len(raw) > 2 else ""
        where = f"{path.name}:{lineno}"
        if tag == "@":
            current_file = raw[1:].strip()
        elif tag == "-":
            match = re.match(r"-(\d*) (.*)$", raw)
            if not match or current_file is None:
                sys.exit(f"{where}: expected '- original' after an '@ file' line")
            pending = Mutant(len(mutants) + 1, current_file, match.group(2), "",
                             int(match.group(1) or 1), "")
            mutants.append(pending)
        elif pending is None:
            sys.exit(f"{where}: '{tag}' line before any '- original'")
        elif tag == "+":
            pending.replacement = text if raw != "+" else ""
        elif tag == "?":
            pending.breaks = text
        elif tag == "=":
            pending.equivalent = text
        else:
            sys.exit(f"{where}: unknown line kind '{tag}'")
    seen = {}
    for m in mutants:
        if m.original == m.replacement:
            sys.exit(f"mutant {m.number}: replacement equals the original")
        if m.key() in seen:
            sys.exit(f"mutant {m.number} repeats mutant {seen[m.key()]}")
        seen[m.key()] = m.number
    return mutants


def locate(text, original, occurrence):
    """Offset of the occurrence-th place of original in text, or -1."""
    offset = -1
    for _ in range(occurrence):
        offset = text.find(original, offset + 1)
        if offset < 0:
            return -1
    return offset


def run(command, cwd, timeout, env=None):
    """(return code or None on timeout, output)."""
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout, start_new_session=True)
        return done.returncode, done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as expired:
        return None, (expired.stdout or b"").decode(errors="replace")


def failed_tests(output):
    names = re.findall(r"^\s*\d+ - (\S+) \((?:Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|"
                       r"Child aborted|[^)]*)\)", output, re.M)
    return [n for n in names if "(Skipped)" not in n]


@dataclasses.dataclass
class Build:
    name: str       # "gcc" or "sanitize"
    folder: Path
    env: dict
    flags: list


class Worker:
    """A scratch copy of the sources with its own build folders."""

    def __init__(self, root, index, builds, jobs, test_timeout):
        self.source = root / f"worker{index}" / "src"
        self.builds = [dataclasses.replace(b, folder=root / f"worker{index}" / b.name) for b in builds]
        self.jobs = jobs
        self.test_timeout = test_timeout
        self.touched = {}

    def prepare(self):
        if self.source.exists():
            shutil.rmtree(self.source)
        # Everything but the history and the build folders, so that a moved
        # or added source is found where the checkout has it.
        # Fresh times, so that a build folder left from an earlier run rebuilds.
        shutil.copytree(REPO, self.source, copy_function=shutil.copy, ignore=lambda folder, names: [
            n for n in names if Path(folder) == REPO and (n == ".git" or n.startswith("build"))])
        for build in self.builds:
            code, output = run(["cmake", "-S", str(self.source), "-B", str(build.folder),
                                "-DCMAKE_BUILD_TYPE=Release", "-DTRIDIAG_WERROR=ON", "-DTRIDIAG_BENCH=OFF",
                                *build.flags], None, 600, build.env)
            if code != 0:
                raise RuntimeError(f"configure of {build.folder} failed:\n{output}")
            status, detail = self.build_and_test(build)
            if status != SURVIVED:
                raise RuntimeError(f"the unchanged sources do not pass in {build.folder}: {status} {detail}")

    def build_and_test(self, build, stop_on_failure=True):
        code, output = run(["cmake", "--build", str(build.folder), "-j", str(self.jobs)], None, 1200, build.env)
        if code != 0:
            errors = [l for l in output.splitlines() if "error" in l]
            return BUILD_FAILURE, (errors[0] if errors else output[-300:]).strip()[:200]
        command = ["ctest", "--test-dir", str(build.folder), "-j", str(self.jobs),
                   "--timeout", str(self.test_timeout)]
        if stop_on_failure:
            command.append("--stop-on-failure")
        code, output = run(command, None, 4 * self.test_timeout, build.env)
        if code is None:
            return KILLED, "suite overran its time limit"
        if code != 0:
            names = failed_tests(output)
            return KILLED, ", ".join(names[:3]) if names else "ctest failed"
        return SURVIVED, ""

    def apply(self, mutant):
        """Writes the mutant into the copy; False when its text is not found.
        The text comes from the copy, so that edits in the checkout during a
        run change nothing."""
        path = self.source / mutant.file
        self.restore_except(mutant.file)
        if mutant.file not in self.touched:
            if not path.exists():
                return False
            self.touched[mutant.file] = path.read_text(encoding="utf-8")
        original = self.touched[mutant.file]
        offset = locate(original, mutant.original, mutant.occurrence)
        if offset < 0:
            return False
        mutant.line = original.count("\n", 0, offset) + 1
        path.write_text(original[:offset] + mutant.replacement + original[offset + len(mutant.original):],
                        encoding="utf-8")
        return True

    def restore_except(self, keep=None):
        for name in [n for n in self.touched if n != keep]:
            (self.source / name).write_text(self.touched.pop(name), encoding="utf-8")

    def test(self, mutant):
        if not self.apply(mutant):
            mutant.status, mutant.detail = NOT_APPLICABLE, "original text not found"
            return
        for build in self.builds:
            mutant.status, mutant.detail = self.build_and_test(build)
            if mutant.status != SURVIVED:
                if build is not self.builds[0]:
                    mutant.detail = f"[{build.name} only] {mutant.detail}"
                return


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--workers", type=int, default=3, help="scratch copies run in parallel (default 3)")
    parser.add_argument("--jobs", type=int, default=2, help="build and test jobs per worker (default 2)")
    parser.add_argument("--timeout", type=int, default=60, help="seconds per test (default 60)")
    parser.add_argument("--sanitize", action="store_true",
                        help="run the survivors again in the Clang ASan+UBSan build")
    parser.add_argument("--only", default="", help="a regular expression on 'file:number original'")
    parser.add_argument("--scratch", default=str(REPO / "build-mutation"), help="scratch folder")
    parser.add_argument("--list", default=str(LIST), help="mutant list")
    parser.add_argument("--check", action="store_true",
                        help="only tell where each mutant's text stands in the checkout")
    args = parser.parse_args()

    mutants = parse_list(Path(args.list))
    chosen = [m for m in mutants if re.search(args.only, f"{m.file}:{m.number} {m.original}")]
    if args.check:
        for m in chosen:
            path = REPO / m.file
            text = path.read_text(encoding="utf-8") if path.exists() else ""
            offset = locate(text, m.original, m.occurrence)
            where = f"line {text.count(chr(10), 0, offset) + 1}" if offset >= 0 else NOT_APPLICABLE
            print(f"#{m.number} {m.file} {where}: {m.original.strip()}")
        return
    for m in chosen:
        if m.equivalent:
            m.status, m.detail = EQUIVALENT, m.equivalent
    to_run = [m for m in chosen if not m.equivalent]

    builds = [Build("gcc", Path(), dict(os.environ, CXX="g++"), [])]
    if args.sanitize:
        builds.append(Build("sanitize", Path(), dict(os.environ, CXX="clang++"), ["-DTRIDIAG_SANITIZE=ON"]))
    root = Path(args.scratch)
    workers = [Worker(root, i, builds, args.jobs, args.timeout) for i in range(max(1, min(args.workers, len(to_run))))]
    print(f"{len(chosen)} mutants ({len(to_run)} to run) on {len(workers)} workers; preparing the copies ...",
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for future in [pool.submit(w.prepare) for w in workers]:
            future.result()

    # A worker stays on one file while it has mutants, so that a rebuild
    # mostly recompiles what the previous mutant touched anyway.
    groups = {}
    for m in to_run:
        groups.setdefault(m.file, []).append(m)
    current = {}
    lock = threading.Lock()
    started = time.monotonic()
    done = [0]

    def next_mutant(worker):
        with lock:
            mine = current.get(worker)
            if not groups.get(mine):
                taken = set(current.values())
                left = [f for f in groups if groups[f]]
                if not left:
                    return None
                free = [f for f in left if f not in taken] or left
                mine = current[worker] = max(free, key=lambda f: len(groups[f]))
            return groups[mine].pop(0)

    def work(worker):
        while (mutant := next_mutant(worker)) is not None:
            worker.test(mutant)
            with lock:
                done[0] += 1
                print(f"[{done[0]}/{len(to_run)} {time.monotonic() - started:5.0f}s] #{mutant.number} "
                      f"{mutant.file}:{mutant.line} {mutant.status} {mutant.detail}", flush=True)
        worker.restore_except()

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for future in [pool.submit(work, w) for w in workers]:
            future.result()

    report(chosen, root, args.sanitize)


def report(mutants, root, sanitize):
    lines = ["| # | file:line | status | original -> replacement | what it breaks / detail |",
             "|---|---|---|---|---|"]
    for m in mutants:
        note = m.detail if m.status in (EQUIVALENT, NOT_APPLICABLE, BUILD_FAILURE) else m.breaks
        if m.status == KILLED:
            note = f"{m.breaks} (by {m.detail})"
        lines.append(f"| {m.number} | {m.file}:{m.line} | {m.status} | `{m.original.strip()}` -> "
                     f"`{m.replacement.strip()}` | {note} |")
    table = "\n".join(lines)
    files = sorted({m.file for m in mutants})
    summary = ["", f"{'file':44} {'mutants':>7} {'killed':>6} {'surv.':>5} {'equiv.':>6} {'n/a':>4} "
                   f"{'build':>5} {'score':>6}"]
    totals = dict.fromkeys((KILLED, SURVIVED, EQUIVALENT, NOT_APPLICABLE, BUILD_FAILURE), 0)

    def row(name, group):
        counts = {s: sum(1 for m in group if m.status == s) for s in totals}
        tried = counts[KILLED] + counts[SURVIVED]
        score = f"{100 * counts[KILLED] / tried:5.1f}%" if tried else "   -  "
        return counts, (f"{name:44} {len(group):7} {counts[KILLED]:6} {counts[SURVIVED]:5} {counts[EQUIVALENT]:6} "
                        f"{counts[NOT_APPLICABLE]:4} {counts[BUILD_FAILURE]:5} {score:>6}")

    for name in files:
        summary.append(row(name, [m for m in mutants if m.file == name])[1])
    summary.append(row("all", mutants)[1])
    sanitizer_only = [m for m in mutants if m.detail.startswith("[sanitize only]")]
    if sanitize:
        summary.append(f"killed only by the sanitizer build: {', '.join(f'#{m.number}' for m in sanitizer_only) or 'none'}")
    survivors = [m for m in mutants if m.status == SURVIVED]
    if survivors:
        summary.append("survivors:")
        summary += [f"  #{m.number} {m.file}:{m.line} `{m.original.strip()}` -> `{m.replacement.strip()}`: {m.breaks}"
                    for m in survivors]
    root.mkdir(parents=True, exist_ok=True)
    (root / "results.md").write_text(table + "\n" + "\n".join(summary) + "\n", encoding="utf-8")
    print("\n".join(summary))
    print(f"\nthe table of every mutant: {root / 'results.md'}")


if __name__ == "__main__":
    main()
