"""A yardstick of the end-to-end benchmark: tridiag's job as a user would
script it, NumPy's loadtxt, SciPy's solve_banded and NumPy's savetxt with
fields of 14. It takes the session that tridiag takes on standard input ('1',
a file name and a key; '2' and a key; Esc), solves the system and writes it
and its solution into "result.txt" as tridiag does, with CR LF; it shows
nothing on standard output."""

import sys

import numpy as np
from scipy.linalg import solve_banded

SOLVE_TITLE = "Решение СЛАУ"
AUGMENTED_HEADING = "Расширенная матрица системы:"
SOLUTION_HEADING = "Решение: "


def load(name):
    with open(name) as system_file:
        n = int(system_file.readline())
        a_b = np.loadtxt(system_file, ndmin=2)
    if a_b.shape != (n, n + 1):
        sys.exit(f"{name}: not a system of order {n}")
    return a_b


def solve(a_b):
    n = a_b.shape[0]
    bands = np.zeros((3, n))
    bands[0, 1:] = np.diagonal(a_b, 1)[: n - 1]
    bands[1] = np.diagonal(a_b)
    bands[2, :-1] = np.diagonal(a_b, -1)
    return solve_banded((1, 1), bands, a_b[:, n])


def save(a_b, x):
    with open("result.txt", "w", encoding="cp866", newline="") as result:
        result.write(SOLVE_TITLE + "\r\n" + AUGMENTED_HEADING + "\r\n")
        np.savetxt(result, a_b, fmt="%14g", delimiter="", newline="\r\n")
        result.write(SOLUTION_HEADING + "\r\n")
        np.savetxt(result, x, fmt="%14g", newline="\r\n")


def main():
    words = sys.stdin.read().split()
    a_b = None
    for position, word in enumerate(words):
        if word == "1" and position + 1 < len(words):
            a_b = load(words[position + 1])
        elif word == "2" and a_b is not None:
            save(a_b, solve(a_b))


if __name__ == "__main__":
    main()
