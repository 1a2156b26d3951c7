"""The same runs through the module and through `zarn run --state`: every member of the final
state, the memory, the symbol table and the UART output must agree."""

import json
import subprocess

import pytest

import zarn
from conftest import DEMO, EXAMPLES, write

ECHO_IN = bytes(range(32, 127)) * 25  # more than the receive FIFO holds: it follows as read

CASES = {
    # stimulus with a register ramp, an input change, an interrupt and UART bytes, plus input
    "demo": dict(src=DEMO, cycles=2000, stim=EXAMPLES / "pitch_sweep.stim", uart=b"ping"),
    "hello": dict(src=EXAMPLES / "hello.zsm", cycles=1000, until_halt=True, uart=b"xy"),
    "stack_errors": dict(src=EXAMPLES / "stack_errors.zsm", cycles=300),
    "echo": dict(src=EXAMPLES / "echo.zsm", cycles=6000, uart=ECHO_IN),
    # the halt comes only after the stimulus's last event
    "halt_waits": dict(src=EXAMPLES / "hello.zsm", cycles=5000, until_halt=True, stim="stim"),
}


def first_difference(ours, theirs, path="state"):
    """The path and both values of the first member that differs, or None."""
    if isinstance(theirs, dict) and isinstance(ours, dict):
        if ours.keys() != theirs.keys():
            return f"{path}: keys {sorted(ours)} != {sorted(theirs)}"
        for k in theirs:
            found = first_difference(ours[k], theirs[k], f"{path}.{k}")
            if found:
                return found
        return None
    if isinstance(theirs, list) and isinstance(ours, list):
        if len(ours) != len(theirs):
            return f"{path}: {len(ours)} items != {len(theirs)}"
        for i, (o, t) in enumerate(zip(ours, theirs)):
            found = first_difference(o, t, f"{path}[{i}]")
            if found:
                return found
        return None
    return None if ours == theirs and type(ours) is type(theirs) else f"{path}: {ours!r} != {theirs!r}"


def tool_run(tool, case):
    cmd = [tool, "run", str(case["src"]), "--cycles", str(case["cycles"]), "--no-files",
           "--state", "state.json", "--state-mem", "all"]
    if case.get("until_halt"):
        cmd.append("--until-halt")
    if "stim" in case:
        cmd += ["--stim", str(case["stim"])]
    if "uart" in case:
        cmd += ["--uart-in", case["uart"].decode()]
    done = subprocess.run(cmd, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    with open("state.json", encoding="utf-8") as f:
        return json.load(f), done.stdout


def module_run(case):
    core = zarn.Core(str(case["src"]))
    if "uart" in case:
        core.uart_write(case["uart"])
    if "stim" in case:
        core.stimulus(str(case["stim"]))
    result = core.run(cycles=case["cycles"], until_halt=case.get("until_halt", False))
    return core, result


@pytest.mark.parametrize("name", sorted(CASES))
def test_state_matches_zarn_run(name, tool):
    case = CASES[name]
    if case.get("stim") == "stim":
        case = dict(case, stim=write("late.stim", "9000 IO 7\n"))
    theirs, uart = tool_run(tool, case)
    core, result = module_run(case)

    ours = core.state()
    assert core.uart_read() == uart
    assert result.clocks == theirs["clocks"]
    assert result.halted == (case.get("until_halt", False) and theirs["halted"])
    # What only the tool's file has: the count of cycles and the memory as hex ranges.
    assert theirs.pop("cycles") == theirs["clocks"] // 8
    (mem,) = theirs.pop("memory")
    assert (mem["address"], mem["length"]) == (0, zarn.MEMORY_SIZE)
    theirs["memory"] = bytes.fromhex(mem["hex"])
    symbols = theirs.pop("symbols")
    theirs.pop("stop")  # why the run ended: the tool's alone

    assert first_difference(ours, theirs) is None, first_difference(ours, theirs)
    assert [
        dict(name=s.name, label=s.label, kind=s.kind, value=s.value, file=s.file, line=s.line)
        for s in core.symbols.values()
    ] == symbols


def test_the_comparison_sees_a_difference(tool):
    """The checker itself: one clock more, one changed memory byte, or one stack entry off shows."""
    case = CASES["demo"]
    theirs, _ = tool_run(tool, case)
    theirs.pop("cycles")
    theirs.pop("stop")
    theirs["memory"] = bytes.fromhex(theirs.pop("memory")[0]["hex"])
    theirs.pop("symbols")
    core, _ = module_run(case)
    assert first_difference(core.state(), theirs) is None
    core.clk()
    assert first_difference(core.state(), theirs).startswith("state.clocks")
    core, _ = module_run(case)
    core.memory[0x3ff0] ^= 1
    assert first_difference(core.state(), theirs).startswith("state.memory")
    core, _ = module_run(case)
    core.threads[5].stacks[0][0] += 1
    assert "stacks[0].entries[0]" in first_difference(core.state(), theirs)
