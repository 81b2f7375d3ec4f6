#!/usr/bin/python3
# Solves the constraint systems that tests and benchmarks write (tests/support/ConstraintSystem.h)
# with the kiwi solver for Python, the reference our constraint solver is held against.
#
#   kiwi_reference.py solve <systems> <results>
#   kiwi_reference.py time <repeats> <systems> <results>
#
# A system is a block of lines:
#   system <id>
#   variables <count>
#   c <relation 0 le|1 ge|2 eq> <strength> <constant> <term count> {<variable> <coefficient>}
#   e <variable> <strength>
#   s <variable> <value>
#   u
#   end
# "solve" writes per system "system <id> unique <0|1>", "accepted <one 0 or 1 per constraint>"
# and one "values ..." line per "u". A refused constraint must leave the solver as it was, which
# kiwi does not promise, so after a refusal the solver is built again from the accepted steps.
# "unique" says whether a second solve, with the weak constraints and edit variables added in the
# reverse order and every expression's terms reversed, gives the same values: where it does not,
# the optimum is not unique and any of them is right.
# "time" writes "time <id> <first> <again>" in milliseconds, the least of the repeats: first is
# everything up to the first "u", again the suggestions and update after it. Only the solver's own
# calls are timed; variables and constraints are made beforehand.
import sys
import time

import kiwisolver as kiwi

OPERATORS = {0: "<=", 1: ">=", 2: "=="}


def read_systems(path):
    systems = []
    with open(path) as source:
        current = None
        for line in source:
            words = line.split()
            if not words:
                continue
            if words[0] == "system":
                current = {"id": words[1], "variables": 0, "steps": []}
            elif words[0] == "variables":
                current["variables"] = int(words[1])
            elif words[0] == "c":
                count = int(words[4])
                terms = [(int(words[5 + 2 * i]), float(words[6 + 2 * i])) for i in range(count)]
                current["steps"].append(("c", int(words[1]), float(words[2]), float(words[3]), terms))
            elif words[0] == "e":
                current["steps"].append(("e", int(words[1]), float(words[2])))
            elif words[0] == "s":
                current["steps"].append(("s", int(words[1]), float(words[2])))
            elif words[0] == "u":
                current["steps"].append(("u",))
            elif words[0] == "end":
                systems.append(current)
    return systems


def make_constraint(variables, step, reverse_terms):
    _, relation, strength, constant, terms = step
    if reverse_terms:
        terms = list(reversed(terms))
    expression = kiwi.Expression([kiwi.Term(variables[v], c) for v, c in terms], constant)
    return kiwi.Constraint(expression, OPERATORS[relation], strength)


def run(system, reordered):
    """Returns (accepted flags, list of value lists)."""
    variables = [kiwi.Variable("v%d" % i) for i in range(system["variables"])]
    steps = system["steps"]
    if reordered:
        required = [s for s in steps if s[0] == "c" and s[2] >= 1001001000.0]
        weak = [s for s in steps if s[0] == "c" and s[2] < 1001001000.0]
        edits = [s for s in steps if s[0] == "e"]
        rest = [s for s in steps if s[0] in ("s", "u")]
        steps = required + list(reversed(weak)) + list(reversed(edits)) + rest
    solver = kiwi.Solver()
    kept = []          # steps the solver holds, to build it again after a refusal
    accepted = {}      # constraint step (by identity) -> flag
    values = []
    for step in steps:
        if step[0] == "c":
            try:
                solver.addConstraint(make_constraint(variables, step, reordered))
                kept.append(step)
                accepted[id(step)] = 1
            except kiwi.UnsatisfiableConstraint:
                accepted[id(step)] = 0
                solver = kiwi.Solver()
                for old in kept:
                    if old[0] == "c":
                        solver.addConstraint(make_constraint(variables, old, reordered))
                    elif old[0] == "e":
                        solver.addEditVariable(variables[old[1]], old[2])
                    elif old[0] == "s":
                        solver.suggestValue(variables[old[1]], old[2])
        elif step[0] == "e":
            solver.addEditVariable(variables[step[1]], step[2])
            kept.append(step)
        elif step[0] == "s":
            solver.suggestValue(variables[step[1]], step[2])
            kept.append(step)
        else:
            solver.updateVariables()
            values.append([v.value() for v in variables])
    flags = "".join(str(accepted[id(s)]) for s in system["steps"] if s[0] == "c")
    return flags, values


def solve(systems, results):
    with open(results, "w") as out:
        for system in systems:
            flags, values = run(system, False)
            flags2, values2 = run(system, True)
            unique = flags == flags2 and all(
                abs(a - b) <= 1e-7 for first, second in zip(values, values2) for a, b in zip(first, second))
            out.write("system %s unique %d\n" % (system["id"], 1 if unique else 0))
            out.write("accepted %s\n" % (flags or "-"))
            for row in values:
                out.write("values %s\n" % " ".join(repr(v) for v in row))


def time_system(system, repeats):
    steps = system["steps"]
    split = next((i for i, s in enumerate(steps) if s[0] == "u"), len(steps)) + 1
    best_first = best_again = float("inf")
    for _ in range(repeats):
        variables = [kiwi.Variable("v%d" % i) for i in range(system["variables"])]
        prepared = []
        for step in steps:
            if step[0] == "c":
                prepared.append(("c", make_constraint(variables, step, False)))
            elif step[0] in ("e", "s"):
                prepared.append((step[0], variables[step[1]], step[2]))
            else:
                prepared.append(("u",))
        solver = kiwi.Solver()

        def play(part):
            for step in part:
                if step[0] == "c":
                    try:
                        solver.addConstraint(step[1])
                    except kiwi.UnsatisfiableConstraint:
                        pass
                elif step[0] == "e":
                    solver.addEditVariable(step[1], step[2])
                elif step[0] == "s":
                    solver.suggestValue(step[1], step[2])
                else:
                    solver.updateVariables()

        start = time.perf_counter()
        play(prepared[:split])
        first = time.perf_counter() - start
        start = time.perf_counter()
        play(prepared[split:])
        again = time.perf_counter() - start
        best_first = min(best_first, first)
        best_again = min(best_again, again)
    return best_first * 1000.0, best_again * 1000.0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "solve":
        solve(read_systems(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "time":
        repeats = int(sys.argv[2])
        with open(sys.argv[4], "w") as out:
            for system in read_systems(sys.argv[3]):
                first, again = time_system(system, repeats)
                out.write("time %s %.6f %.6f\n" % (system["id"], first, again))
    else:
        sys.stderr.write(__doc__ or "usage: kiwi_reference.py solve|time ...\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
