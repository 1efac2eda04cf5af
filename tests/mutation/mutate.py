#!/usr/bin/env python3
"""Mutation testing: plants each fault of mutants.txt (written by hand) and of
rule_mutants.txt (made by rule, generate.py), one at a time, in a scratch copy
of the sources, rebuilds incrementally and runs the tests, first in the GCC
build and, for what that build lets pass, in the Clang build with
AddressSanitizer and UndefinedBehaviorSanitizer. Each mutant first meets the
test program that has killed most mutants of its file so far, built alone and
run in one process that stops at its first failure; only a mutant that passes
it is built whole and given every test through CTest. A mutant that fails a
test (or overruns the time limit) is killed; one that passes every test in
both builds survived; one whose original text no longer stands in its file is
stale, and makes the run fail until the list follows the code."""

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
LISTS = {"hand": Path(__file__).resolve().parent / "mutants.txt",
         "rules": Path(__file__).resolve().parent / "rule_mutants.txt"}
# The GoogleTest programs that the first try runs, each in one process, by
# their CMake targets: each unit test file alone, the end-to-end tests, the
# trap table.
TEST_PROGRAMS = {**{f"unit_{p.stem}": f"tests/unit_{p.stem}" for p in sorted((REPO / "tests/unit").glob("*_test.cpp"))},
                 "e2e_tests": "tests/e2e_tests", "trap_tests": "tests/traps/trap_tests"}
# Where a file's mutants meet their tests first, until kills tell better.
LIKELY_KILLERS = {
    "matrix6/number_text": ["unit_number_text_test", "unit_matrix_text_io_test"],
    "matrix6/number_io": ["unit_matrix_text_io_test", "unit_number_text_test"],
    "matrix6/solver/": ["unit_solver_test", "unit_backward_error_test", "trap_tests"],
    "matrix6/": ["unit_matrix_storage_test", "unit_matrix_arithmetic_test", "unit_matrix_blocks_test",
                 "unit_matrix_text_io_test"],
    "platform/console": ["e2e_tests"],
    "platform/termination": ["e2e_tests"],
    "platform/": ["unit_platform_test", "e2e_tests"],
    "app/": ["e2e_tests"],
}
# Programs tried alone before a mutant that passes them is given every test.
FIRST_TRIES = 3

KILLED, SURVIVED, EQUIVALENT, STALE, BUILD_FAILURE = (
    "killed", "survived", "equivalent", "stale", "build failure")
STATUSES = (KILLED, SURVIVED, EQUIVALENT, STALE, BUILD_FAILURE)

# The install and packaging tests check file lists and nested builds of their
# own (with their own parallel jobs), not behaviour; the benchmarks' tests
# check the benchmark inputs. Both are left out of the copies.
CONFIGURE_FLAGS = ["-DCMAKE_BUILD_TYPE=Release", "-DTRIDIAG_WERROR=ON", "-DTRIDIAG_TESTS=ON",
                   "-DTRIDIAG_INSTALL=OFF", "-DTRIDIAG_BENCH=OFF"]


@dataclasses.dataclass
class Mutant:
    number: str     # "#12" in the hand list, "R12" in the rule list
    file: str
    original: str
    replacement: str
    occurrence: int  # 1 for the first place the original text stands
    breaks: str     # what it breaks, or for a mutant made by rule, the rule
    equivalent: str = ""  # why no input can tell, when it cannot
    status: str = ""
    detail: str = ""
    line: int = 0

    def key(self):
        return f"{self.file}|{self.occurrence}|{self.original}|{self.replacement}"


def parse_list(path, prefix="#"):
    """The list: '@ file' sets the file of the mutants after it; then per
    mutant '- original' (or '-N original' for the N-th occurrence),
    '+ replacement' (an empty one deletes), '? what it breaks' (or '! rule'
    for a mutant made by rule) and, for an equivalent mutant, '= why no input
    can tell'. '#' lines are comments."""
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
            pending = Mutant(f"{prefix}{len(mutants) + 1}", current_file, match.group(2), "",
                             int(match.group(1) or 1), "")
            mutants.append(pending)
        elif pending is None:
            sys.exit(f"{where}: '{tag}' line before any '- original'")
        elif tag == "+":
            pending.replacement = text if raw != "+" else ""
        elif tag == "?":
            pending.breaks = text
        elif tag == "!":
            pending.breaks = f"rule {text}"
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


def line_in_checkout(mutant):
    """The line of the checkout where the mutant's text stands, or 0."""
    path = REPO / mutant.file
    text = path.read_text(encoding="utf-8") if path.exists() else ""
    offset = locate(text, mutant.original, mutant.occurrence)
    return text.count("\n", 0, offset) + 1 if offset >= 0 else 0


def run(command, cwd, timeout, env=None):
    """(return code or None on timeout, output)."""
    try:
        done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout, start_new_session=True)
        return done.returncode, done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as expired:
        return None, (expired.stdout or b"").decode(errors="replace")


def failed_tests(output):
    """The names under CTest's 'tests FAILED' heading, or, where a stop at the
    first failure left none, the tests marked failed as they ran."""
    failed = output.partition("The following tests FAILED:")[2]
    return (re.findall(r"^\s*\d+ - (\S+) \(", failed, re.M)
            or re.findall(r"Test\s+#\d+: (\S+) \.*\s*\*\*\*(?!Skipped)", output))


@dataclasses.dataclass
class Build:
    name: str       # "gcc" or "sanitize"
    folder: Path
    env: dict
    flags: list


def sync_tree(source, destination, ignore):
    """Makes destination a copy of source, rewriting only the files whose
    bytes differ, so that a build folder kept from an earlier run rebuilds
    only what changed."""
    destination.mkdir(parents=True, exist_ok=True)
    names = set(os.listdir(source)) - set(ignore(source, os.listdir(source)))
    for name in set(os.listdir(destination)) - names:
        target = destination / name
        shutil.rmtree(target) if target.is_dir() and not target.is_symlink() else target.unlink()
    for name in names:
        here, there = source / name, destination / name
        if here.is_dir() and not here.is_symlink():
            if there.exists() and not there.is_dir():
                there.unlink()
            sync_tree(here, there, lambda folder, names: [])
        elif not there.is_file() or here.read_bytes() != there.read_bytes():
            if there.is_dir():
                shutil.rmtree(there)
            shutil.copy(here, there)


class KillerOrder:
    """Per source file, the test programs by the mutants of that file they
    have killed, so that the likeliest killer runs first."""

    def __init__(self):
        self.kills = {}
        self.lock = threading.Lock()

    def order(self, file):
        likely = next((names for prefix, names in LIKELY_KILLERS.items() if file.startswith(prefix)), [])
        with self.lock:
            counts = dict(self.kills.get(file, {}))
        ranked = sorted(TEST_PROGRAMS, key=lambda name: (-counts.get(name, 0),
                                                         likely.index(name) if name in likely else len(likely)))
        return ranked[:FIRST_TRIES]

    def killed_by(self, file, program):
        with self.lock:
            counts = self.kills.setdefault(file, {})
            counts[program] = counts.get(program, 0) + 1


class Worker:
    """A scratch copy of the sources with its own build folders."""

    def __init__(self, root, index, builds, test_timeout, killers):
        self.source = root / f"worker{index}" / "src"
        self.builds = [dataclasses.replace(b, folder=root / f"worker{index}" / b.name) for b in builds]
        self.test_timeout = test_timeout
        self.killers = killers
        self.programs = {}  # per build, the test programs that pass alone unchanged
        self.touched = {}

    def prepare(self, tests_from):
        # Everything but the history and the build folders, so that a moved
        # or added source is found where the checkout has it.
        sync_tree(REPO, self.source, lambda folder, names: [
            n for n in names if Path(folder) == REPO and (n == ".git" or n.startswith("build"))])
        if tests_from:
            shutil.rmtree(self.source / "tests")
            archive = subprocess.run(["git", "-C", str(REPO), "archive", tests_from, "tests"],
                                     stdout=subprocess.PIPE, check=True).stdout
            subprocess.run(["tar", "-x", "-C", str(self.source)], input=archive, check=True)
        for build in self.builds:
            code, output = run(["cmake", "-S", str(self.source), "-B", str(build.folder), *CONFIGURE_FLAGS,
                                *build.flags], None, 600, build.env)
            if code != 0:
                raise RuntimeError(f"configure of {build.folder} failed:\n{output}")
            status, detail = self.build_and_test(build, "")
            if status != SURVIVED:
                raise RuntimeError(f"the unchanged sources do not pass in {build.folder}: {status} {detail}")
            self.programs[build.name] = [name for name in TEST_PROGRAMS
                                         if self.run_program(build, name)[0] == SURVIVED]

    def run_program(self, build, name):
        """Builds one test program and runs all its tests in one process."""
        code, output = run(["cmake", "--build", str(build.folder), "-j", "1", "--target", name], None, 1200,
                           build.env)
        if code != 0:
            errors = [l for l in output.splitlines() if "error" in l]
            return BUILD_FAILURE, (errors[0] if errors else output[-300:]).strip()[:200]
        code, output = run([str(build.folder / TEST_PROGRAMS[name]), "--gtest_fail_fast", "--gtest_brief=1"],
                           build.folder, 4 * self.test_timeout, build.env)
        if code is None:
            return KILLED, f"{name} overran its time limit"
        if code != 0:
            failed = re.findall(r"^\[  FAILED  \] (\S+)", output, re.M)
            return KILLED, f"{name}: {failed[0] if failed else f'exit {code}'}"
        return SURVIVED, ""

    def build_and_test(self, build, file, stop_on_failure=True):
        for name in self.killers.order(file) if file else []:
            if name in self.programs.get(build.name, []):
                status, detail = self.run_program(build, name)
                if status == KILLED:
                    self.killers.killed_by(file, name)
                if status != SURVIVED:
                    return status, detail
        code, output = run(["cmake", "--build", str(build.folder), "-j", "1"], None, 1200, build.env)
        if code != 0:
            errors = [l for l in output.splitlines() if "error" in l]
            return BUILD_FAILURE, (errors[0] if errors else output[-300:]).strip()[:200]
        command = ["ctest", "--test-dir", str(build.folder), "--timeout", str(self.test_timeout)]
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
            mutant.status, mutant.detail = STALE, "original text not found"
            return
        for build in self.builds:
            mutant.status, mutant.detail = self.build_and_test(build, mutant.file)
            if mutant.status != SURVIVED:
                if build is not self.builds[0]:
                    mutant.detail = f"[{build.name} only] {mutant.detail}"
                return


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-j", "--jobs", type=int, default=4,
                        help="scratch copies at work at once, each building and testing one job at a time "
                             "(default 4)")
    parser.add_argument("--timeout", type=int, default=30, help="seconds per test (default 30)")
    parser.add_argument("--gcc-only", action="store_true", help="leave out the sanitizer build")
    parser.add_argument("--only", default="", help="a regular expression on 'file:number original'")
    parser.add_argument("--tests-from", default="", metavar="REVISION",
                        help="take tests/ from this git revision, to score an earlier suite")
    parser.add_argument("--killed-in", default="", metavar="RESULTS",
                        help="count the mutants killed in an earlier run's results.tsv as killed without "
                             "running them: sound when the tests have only grown since")
    parser.add_argument("--scratch", default=str(REPO / "build-mutation"), help="scratch folder")
    parser.add_argument("--lists", default="hand,rules",
                        help="the lists to run: hand (mutants.txt), rules (rule_mutants.txt) or both (default)")
    parser.add_argument("--results", default="", metavar="NAME",
                        help="name of the results files in the scratch folder (default: results)")
    parser.add_argument("--check", action="store_true",
                        help="only tell where each mutant's text stands in the checkout")
    args = parser.parse_args()

    mutants = []
    for name in args.lists.split(","):
        if name not in LISTS:
            sys.exit(f"unknown list {name!r}: hand or rules")
        mutants += parse_list(LISTS[name], "#" if name == "hand" else "R")
    chosen = [m for m in mutants if re.search(args.only, f"{m.file}:{m.number} {m.original}")]
    for m in chosen:
        m.line = line_in_checkout(m)
    if args.check:
        for m in chosen:
            print(f"{m.number} {m.file} {f'line {m.line}' if m.line else STALE}: {m.original.strip()}")
        sys.exit(1 if any(not m.line for m in chosen) else 0)
    for m in chosen:
        if m.equivalent:
            m.status, m.detail = EQUIVALENT, m.equivalent
    earlier = read_killed(Path(args.killed_in)) if args.killed_in else {}
    for m in chosen:
        if not m.equivalent and m.key() in earlier:
            m.status, m.detail = KILLED, earlier[m.key()].removesuffix(" (earlier run)") + " (earlier run)"
    for m in chosen:
        if not m.line:
            m.status, m.detail = STALE, "original text not found"
    to_run = [m for m in chosen if not m.status]

    if not args.gcc_only and shutil.which("clang++") is None:
        sys.exit("the sanitizer build needs clang++ (apt-get install clang), or run with --gcc-only")
    builds = [Build("gcc", Path(), dict(os.environ, CXX="g++"), [])]
    if not args.gcc_only:
        builds.append(Build("sanitize", Path(), dict(os.environ, CXX="clang++"), ["-DTRIDIAG_SANITIZE=ON"]))
    root = Path(args.scratch)
    killers = KillerOrder()
    workers = [Worker(root, i, builds, args.timeout, killers) for i in range(max(1, min(args.jobs, len(to_run))))]
    print(f"{len(chosen)} mutants ({len(to_run)} to run) on {len(workers)} copies; preparing the copies ...",
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for future in [pool.submit(w.prepare, args.tests_from) for w in workers]:
            future.result()

    # A copy stays on one file while it has mutants, so that a rebuild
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
                print(f"[{done[0]}/{len(to_run)} {time.monotonic() - started:5.0f}s] {mutant.number} "
                      f"{mutant.file}:{mutant.line} {mutant.status} {mutant.detail}", flush=True)
        worker.restore_except()

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for future in [pool.submit(work, w) for w in workers]:
            future.result()

    report(chosen, root, not args.gcc_only, args.results or "results")
    sys.exit(1 if any(m.status == STALE for m in chosen) else 0)


def read_killed(path):
    """The mutant keys that an earlier results.tsv holds as killed, with how."""
    killed = {}
    for line in path.read_text(encoding="utf-8").splitlines()[1:]:
        number, status, key, detail = line.split("\t")
        if status == KILLED:
            killed[key] = detail
    return killed


def report(mutants, root, sanitize, results_name):
    lines = ["| mutant | file:line | status | original -> replacement | what it breaks / detail |",
             "|---|---|---|---|---|"]
    for m in mutants:
        note = m.detail if m.status in (EQUIVALENT, STALE, BUILD_FAILURE) else m.breaks
        if m.status == KILLED:
            note = f"{m.breaks} (by {m.detail})"
        lines.append(f"| {m.number} | {m.file}:{m.line} | {m.status} | `{m.original.strip()}` -> "
                     f"`{m.replacement.strip()}` | {note} |")
    table = "\n".join(lines)
    summary = ["", f"{'file':40} {'mutants':>7} {'killed':>6} {'surv.':>5} {'equiv.':>6} {'stale':>5} "
                   f"{'build':>5} {'score':>6}"]

    def row(name, group):
        counts = {s: sum(1 for m in group if m.status == s) for s in STATUSES}
        tried = counts[KILLED] + counts[SURVIVED]
        score = f"{100 * counts[KILLED] / tried:5.1f}%" if tried else "   -  "
        return (f"{name:40} {len(group):7} {counts[KILLED]:6} {counts[SURVIVED]:5} {counts[EQUIVALENT]:6} "
                f"{counts[STALE]:5} {counts[BUILD_FAILURE]:5} {score:>6}")

    for name in sorted({m.file for m in mutants}):
        summary.append(row(name, [m for m in mutants if m.file == name]))
    summary.append(row("all", mutants))
    rules = sorted({m.breaks for m in mutants if m.number.startswith("R")})
    if rules:
        summary.append("made by rule:")
        summary += [row(rule, [m for m in mutants if m.number.startswith("R") and m.breaks == rule])
                    for rule in rules]
        summary.append(row("all made by rule", [m for m in mutants if m.number.startswith("R")]))
    summary.append("score: killed / (killed + survived); 'build' counts mutants the compiler refuses")
    if sanitize:
        sanitizer_only = [m for m in mutants if m.status == KILLED and "[sanitize only]" in m.detail]
        summary.append("killed only by the sanitizer build: "
                       + (", ".join(m.number for m in sanitizer_only) or "none"))
    for status, title in ((STALE, "stale: the original text is no longer in the file, fix the list"),
                          (BUILD_FAILURE, "refused by the compiler"), (SURVIVED, "survivors")):
        group = [m for m in mutants if m.status == status]
        if group:
            summary.append(f"{title}:")
            summary += [f"  {m.number} {m.file}:{m.line} `{m.original.strip()}` -> `{m.replacement.strip()}`: "
                        f"{m.breaks}" for m in group]
    root.mkdir(parents=True, exist_ok=True)
    (root / f"{results_name}.md").write_text(table + "\n" + "\n".join(summary) + "\n", encoding="utf-8")
    (root / f"{results_name}.tsv").write_text("number\tstatus\tkey\tdetail\n" + "".join(
        f"{m.number}\t{m.status}\t{m.key()}\t{m.detail}\n" for m in mutants),
        encoding="utf-8")
    print("\n".join(summary))
    print(f"\nthe table of every mutant: {root / f'{results_name}.md'}")


if __name__ == "__main__":
    main()
