"""zarn.assemble: the report, the image against the output files, the symbol table, and errors
and warnings with the fields and the lines that the headless tool prints."""

import os
import pathlib
import re
import subprocess

import pytest

import zarn
from conftest import DEMO, EXAMPLES, PROLOGUE, write


def without_time(report):
    return re.sub(r"Elapsed time  : [^\n]*", "", report)


def test_image_report_and_output_files(work):
    quiet = zarn.assemble(str(DEMO))
    assert quiet.ok and quiet.errors == [] and quiet.error is None
    assert "CRC32" in quiet.report and "MIF write     : off" in quiet.report
    assert os.listdir(work) == []  # no out_dir: no files
    asm = zarn.assemble(pathlib.Path(DEMO), out_dir="out")
    assert asm.image == quiet.image and len(asm.image) == zarn.MEMORY_SIZE
    words = [int(w, 16) for w in (work / "out" / f"{asm.crc:x}.spi").read_text().split("\n")]
    assert words[0] == 0x3f08 and words[-1] == asm.crc
    assert b"".join(w.to_bytes(4, "little") for w in words[1:-1]) == asm.image[:0x3f00]
    assert sorted(os.listdir(work / "out")) == [f"{asm.crc:x}.spi"] + [
        f"zarn_{b}.mif" for b in range(4)
    ]
    assert asm.image[0x20:0x22] == asm.image[0x24:0x26] != bytes(2)  # two vectors' "pc :i= P7"
    with pytest.raises(OSError, match="cannot make"):
        zarn.assemble(str(DEMO), out_dir=write("plain", ""))


def test_symbol_table(tool):
    asm = zarn.assemble(str(DEMO))
    sym = asm.symbols["@uart.echo"]
    assert (sym.label, sym.kind, sym.file, sym.line) == ("@echo", "label", str(DEMO), 89)
    assert asm.address("@echo") == sym.value == asm.address("uart.echo")
    assert asm.address("@echo+4") == sym.value + 4 and asm.address("0x10") == 16
    assert asm.symbols["@DELAY"].kind == "const" and asm.symbols["@DELAY"].value == 200
    assert asm.symbols["@unused"].kind == "removed" and asm.symbols["@unused"].value is None
    with pytest.raises(ValueError, match="ambiguous label @loop"):
        asm.address("@loop")
    with pytest.raises(ValueError, match="removed with its dead block"):
        asm.address("@unused")
    # The same table as `zarn asm --symbols` lists it.
    rows = subprocess.run([tool, "asm", str(DEMO), "--symbols", "-", "--out-dir", "o"],
                          capture_output=True, text=True, check=True).stdout.split("\n")
    assert len([r for r in rows if r]) == len(asm.symbols)


@pytest.mark.parametrize("source,pass_,line,message", [
    ("@main {\n  pc := @nowhere\n}\n", "LBL_1", 10, "No LH key match for RH label: @nowhere"),
    ("@main {\n  hlt\n", "LBL_1", 10, "Excess {"),  # found after the last line, shown there
    ("`include \"gone.zsm\"\n", "PRE_0", 1, "gone.zsm"),
])
def test_errors_carry_the_tools_fields(source, pass_, line, message, tool):
    bad = write("bad.zsm", source if source.startswith("`") else PROLOGUE + source)
    asm = zarn.assemble(bad)
    err = asm.error
    assert not asm.ok and not asm and asm.errors == [err] and asm.warnings == []
    assert (err.file, err.line, err.pass_, err.severity) == (bad, line, pass_, "error")
    assert message in err.message
    done = subprocess.run([tool, "asm", bad], capture_output=True, text=True, check=False)
    assert done.returncode == 1 and str(err) in done.stderr.splitlines()
    # The tool leaves out the report's two closing lines meant for the simulator's screen.
    screen_lines = "\n\n (set console to 128x52)\n (type 'help' to display help file)"
    assert asm.report.endswith(screen_lines)
    assert without_time(asm.report[:-len(screen_lines)]) + "\n" == without_time(done.stdout)
    with pytest.raises(zarn.AssemblyError) as raised:
        zarn.assemble(bad, check=True)
    e = raised.value
    assert (e.file, e.line, e.pass_, e.message) == (err.file, err.line, err.pass_, err.message)
    assert str(e) == str(err) and e.report.startswith("\n ****") and not e.assembly.ok
    with pytest.raises(zarn.AssemblyError):
        asm.check()


def test_notes_as_the_tool_prints_them(tool):
    bad = write("hint.zsm", PROLOGUE + "@main {\n@loop nop\n  pc := @lop\n  s9 := 1\n}\n")
    err = zarn.assemble(bad).error
    [note] = err.notes
    assert (note.severity, note.file, note.line, note.pass_, note.token) == (
        "note", bad, 10, "", "@loop")
    assert note.message == f"did you mean @loop? It is defined at {bad}:10" and note.notes == []
    done = subprocess.run([tool, "asm", bad], capture_output=True, text=True, check=False)
    assert done.stderr.splitlines()[-2:] == [str(err), str(note)]
    assert zarn.assemble(write("good.zsm", "hlt\n")).errors == []


def test_a_missing_file_is_an_assembly_error():
    asm = zarn.assemble("missing.zsm")
    assert (asm.error.pass_, asm.error.file, asm.error.line) == ("PRE_0", None, None)
    assert str(asm.error) == "missing.zsm: error: PRE_0: Unable to open base file: missing.zsm"


def test_warnings_as_the_tool_prints_them(tool):
    src = write("warn.zsm", PROLOGUE + "@main {\n  s0 := 1 << 40\n  hlt\n}\n")
    asm = zarn.assemble(src)
    assert asm.ok and [w.severity for w in asm.warnings] == ["warning"]
    done = subprocess.run([tool, "asm", src, "--out-dir", "o"], capture_output=True, text=True,
                          check=True)
    assert [str(w) for w in asm.warnings] == done.stderr.splitlines()
    assert asm.warnings[0].line == 10 and asm.warnings[0].token == "40"


def test_include_dirs(work):
    (work / "lib").mkdir()
    write("lib/body.zsm", "@main {\n  hlt\n}\n")
    src = write("top.zsm", PROLOGUE + '`include "body.zsm"\n')
    assert not zarn.assemble(src).ok
    assert zarn.assemble(src, include_dirs=["lib"]).ok
    assert zarn.assemble(src, include_dirs=(pathlib.Path("lib"),)).ok
    with pytest.raises(TypeError, match="sequence of folders"):
        zarn.assemble(src, include_dirs="lib")
    core = zarn.Core(src, include_dirs=["lib"])
    assert core.assembly.ok and core.symbols["@main"].file.endswith("body.zsm")
