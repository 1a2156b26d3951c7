#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The targets read their inputs through FuzzedDataProvider, which takes byte strings from the front
of the input and integers from its back (the last byte first); the seeds are laid out the same way.
Run from the repository root: python3 fuzz/make_seeds.py"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def tail(*values):
    """Integers for FuzzedDataProvider: (value, bytes) pairs, first consumed first, so written
    back to front."""
    out = b""
    for value, n in values:
        # The provider reads the last byte as the most significant one of an integer.
        out = value.to_bytes(n, "little") + out
    return out


def random_length(text):
    """A string as ConsumeRandomLengthString reads it: backslashes doubled, ended by a backslash
    and one more character."""
    return text.replace("\\", "\\\\") + "\\x"


# ---- fuzz_asm: include file, then the base file ------------------------------------------------
EXAMPLE = """`define N 3            // loop count
@max := 0x10
@main {
s0 := `N             /* start value */
@loop
s0--
(s0!=0)?pc:=@loop
s1 := s0 +5
s2 >>= 2
s3 := @max
}
@spare { nop }
mem[3] :b= ("Hi", 'x')
pc := @main
"""
REGS = """`define IO 3
`define UART_TX 4
@put { reg[`UART_TX] := P0 pc := P7 }
"""
MAIN_INC = """`include "inc.zsm"
0x00 pc := @main
0x04 hlt
@main {
  s0 := 'A'
  s7 := pc := @put    // call
  reg[`IO] := s0
  /* a block
     comment */ hlt
}
@data mem[2] :h= (0x1234, -1, 0b101)
0x100 mem[4] := ("ok\\n")
"""
SCOPES = """@a { @b { @c { pc := @c } pc := @b } pc := @a }
@x { s1 := @y } @y { s2 := @x }
`define LOOP pc := @a
`LOOP
0x3ffc nop
s0 <<= 31 s1 >>>= 4 s2 <<r= -1
(s0 <u s1) ? pc := @a
s3 :hs= mem[s4+0x10]
mem[pc - 5] :b= P1
"""
put("fuzz_asm", "example", random_length("") + EXAMPLE)
put("fuzz_asm", "include", random_length(REGS) + MAIN_INC)
put("fuzz_asm", "scopes", random_length("nop\n") + SCOPES)
put("fuzz_asm", "errors", random_length("/* open") +
    '`include "inc.zsm"\n*/\n`include "main.zsm"\n@l @l\n{ }\n}\n0x4000 nop\n')
put("fuzz_asm", "warnings", random_length("s5 := 'vwxyz'\n") +
    '`include "inc.zsm"\ns0 := 99999999999\ns1 <<= 40\ns2 >>= 32\nmem[2] :b= (1, 300)\nhlt\n')
put("fuzz_asm", "mistakes", random_length("@lib nop\n") +
    "@N := 2\n@loop nop\ns0 := := 1\ns9 := 1\nmem[count] := s0\nmem[@N] := 5\ns0 = 1\n"
    "pc := @lop\ns1 := s2 - s3\ns0 := reg[U_TX]\nmem[3] :b= 1, 2\npc := s0 s1\n@a {\n")
put("fuzz_asm", "crlf", random_length("nop\r\n") + '`INCLUDE"inc.zsm"\r\nhlt\r\n\x00\xff')

# ---- fuzz_enc: the statement text, then the address --------------------------------------------
GOLDEN = os.path.join(ROOT, "tests", "data", "zsm_golden.txt")
statements = []
for line in open(GOLDEN):
    m = re.match(r"(.*) @ (\S+) => ([0-9a-f ]+) => ", line)
    if m:
        statements.append((m.group(1), int(m.group(2), 0), bytes.fromhex(m.group(3))))
statements = statements[::4]  # a spread of forms is enough; the fuzzer finds the rest
for i, (text, addr, _) in enumerate(statements):
    put("fuzz_enc", "golden_%03d" % i, text.encode() + tail((addr, 2)))

# ---- fuzz_dis: one cell per golden statement (use, not literal, its length), radix run --------
def dis_seed(code, lit=False):
    # Not the top of memory; base 0; the cell count; then per cell byte, used, literal, length.
    vals = [(0, 1), (0, 2), (len(code) - 1, 1)]
    for k, byte in enumerate(code):
        length = len(code) if k == 0 else 0
        vals += [(byte, 1), (1 if k == 0 else 0, 1), (1 if lit else 0, 1), (length + 1, 1)]
    return tail(*vals)

for i, (_, _, code) in enumerate(statements):
    put("fuzz_dis", "golden_%03d" % i, dis_seed(code))
put("fuzz_dis", "literal", dis_seed(bytes([0x34, 0x12]), lit=True))

# ---- fuzz_core: memory image first, then clocks and pulses --------------------------------------
def core_seed(image, clocks=3000, pulses=()):
    vals = [(clocks, 2), (len(pulses), 1)]
    for clock, kind, value in pulses:
        vals += [(clock, 2), (kind, 1), (value, 1)]
    return image + tail(*vals)

LOOP = bytes([0x58, 0x00, 0x0a, 0, 0, 0,   # s0 := 10
              0xa4, 0x00, 0x01,            # s0 -= 1
              0xc1, 0x00, 0xfa, 0xff,      # (s0 != 0) ? pc -= 6
              0x01])                       # hlt
put("fuzz_core", "zeros", core_seed(bytes(64)))
put("fuzz_core", "loop", core_seed(LOOP))
put("fuzz_core", "pulses", core_seed(LOOP, 4000, [(10, 0, 0), (200, 1, 0xff), (300, 2, 0x0f),
                                                  (400, 3, 0x55), (500, 4, 7), (600, 5, 0)]))
put("fuzz_core", "golden", core_seed(b"".join(c for _, _, c in statements)))

# ---- fuzz_keys and fuzz_sim: raw key streams ------------------------------------------------------------------
ESC = "\x1b"
put("fuzz_keys", "typing", "10 cy\n5 t\nh\n100 0x1ff wb\n")
put("fuzz_keys", "editing", "abc" + ESC + "[D" + ESC + "[D" + "x" + "\x7f" + ESC + "[3~" +
    ESC + "[H" + ESC + "[F" + ESC + "[1;5D" + ESC + "[1;5C" + ESC + ESC + "q\n")
put("fuzz_keys", "history", "a\nb\nc\n" + (ESC + "[A") * 5 + (ESC + "[B") * 5 + "\n")
put("fuzz_keys", "function_keys", ESC + "OP" + ESC + "[15~" + ESC + "[1;2P" + ESC + "[1;3A" +
    ESC + "[5;3~" + ESC + "[1~" + ESC + "[4~" + ESC + "OH" + ESC + "[12345678901234~\x00")
put("fuzz_sim", "commands", "5 t\n0x4005 g\nhome\n3 rs\n2 0x55 psh\n2 pop\n1 7 ws\n100 0x1ff wb\n"
    "100 rb\nu\n100 rh\ni\n100 rm\n0x12345678 wio\n65 wu\nru\nrl\ncla\nxsr\n9 isr\n0 cy\n3 cy\n"
    "0 bp\nr\nh\n")
put("fuzz_sim", "extremes", "-1 t\n4294967296 g\n-2147483648 rs\n2147483647 -1 psh\n-1 -1 wm\n"
    "99999999999999999999 wh\n-1 cy\n-1 bp\n-1 xsr\n0b wio\n0x wu\n")
put("fuzz_sim", "keys", ESC + "OP" + ESC + "OQ" + ESC + "[1;2P" + ESC + "[1;3D" + ESC + "[1;3C" +
    ESC + "[15~" + ESC + "[17~" + "2" + ESC + "[18~" + ESC + "[19~" + ESC + "[1;3A" + ESC +
    "[1;3B" + ESC + "[5;3~" + ESC + "[6;3~" + ESC + "[1;3H" + ESC + "[A" + ESC + "[B")
put("fuzz_sim", "errors", "a b cfg\n1 2 3 t\nws\n8 rs\n1 2 3 4 wb\nwio\nzz\n\n")

# ---- fuzz_session: command scripts, run on the target's own small program with labels ----------
put("fuzz_session", "tour", "100 cy\nru\n@main.loop bp\n@text rm\n@text+1 rb\n@N 3 psh\n3 rs\n"
    "sym\nscr\n@loop g\n@put g\nthd\novl\nlbl\novl\nstk\n@text md\novl\n0x61 wu\n20 cy\n"
    "con\novl\nsym\nquit\n1 cy\n")
put("fuzz_session", "frames", "@main.loop bp\nbt\novl\n40 cy\nbt\n3 bk\nbt\novl\n0 hist\nbt\n")
put("fuzz_session", "races", "@text..@text+3 race wa\n40 cy\nrace t=1 if=new!=old log wa\n"
    "100 cy\n10 bk\n30 cy\nbl\novl\n@text 5 wm\n20 cy\n")
put("fuzz_session", "back", "@main.loop ba\n2 t\n60 cy\nbst\nbfin\nso\n1 rc\n7 rc\nrc\nbst\n"
    "0 clk\nbst\nbfin\n0 hist\nbst\n")
put("fuzz_session", "errors", "abc cy\n0x4000 bp\n@nope g\n@loop+ g\n@main+-1 rb\n5 h\n"
    "nonsense\n# comment\n\n   \n-1 cy\n0x3ff0 bp\nhelp\n1 2 md\novl\n\r\n")

# ---- fuzz_lsp: the piece size, then protocol messages ------------------------------------------
def lsp_frames(*messages):
    import json
    out = b""
    for m in messages:
        body = (m if isinstance(m, str) else json.dumps(m)).encode()
        out += b"Content-Length: %d\r\n\r\n" % len(body) + body
    return out


def lsp_at(uri, line, character, **more):
    return dict({"textDocument": {"uri": uri}, "position": {"line": line, "character": character}},
                **more)


LSP_MAIN = "file:///zarn_fuzz/main.zsm"
LSP_LIB = "file:///zarn_fuzz/lib.zsm"
LSP_PROGRAM = ('`include "inc.zsm"\n@N := 3\n0x00 pc := @main\n@main {\n  s0 := @N\n@loop\n'
               '  P0--\n  (s0 != 0) ? pc := @loop\n  s7 := pc := @put\n  pc := @main\n}\n'
               '{\n@in pc := @in\n}\n`include "lib.zsm"\n')
LSP_INIT = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
             "params": {"capabilities": {"general": {"positionEncodings": ["utf-8"]}}}},
            {"jsonrpc": "2.0", "method": "initialized", "params": {}}]


def lsp_open(uri, text, version=1):
    return {"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "zsm", "version": version,
                                        "text": text}}}


def lsp_request(n, method, params):
    return {"jsonrpc": "2.0", "id": n, "method": method, "params": params}


put("fuzz_lsp", "session", b"\xff" + lsp_frames(
    *LSP_INIT,
    lsp_open(LSP_LIB, "@text mem[2] :b= (1, 2)\n"),
    lsp_open(LSP_MAIN, LSP_PROGRAM),
    lsp_request(2, "textDocument/hover", lsp_at(LSP_MAIN, 7, 22)),
    lsp_request(3, "textDocument/definition", lsp_at(LSP_MAIN, 7, 22)),
    lsp_request(4, "textDocument/definition", lsp_at(LSP_MAIN, 0, 12)),
    lsp_request(5, "textDocument/references",
                lsp_at(LSP_MAIN, 5, 1, context={"includeDeclaration": True})),
    lsp_request(6, "textDocument/documentSymbol", {"textDocument": {"uri": LSP_MAIN}}),
    {"jsonrpc": "2.0", "method": "textDocument/didChange",
     "params": {"textDocument": {"uri": LSP_MAIN, "version": 2},
                "contentChanges": [{"range": {"start": {"line": 7, "character": 20},
                                              "end": {"line": 7, "character": 25}},
                                    "text": "@lo"}]}},
    lsp_request(7, "textDocument/completion", lsp_at(LSP_MAIN, 7, 23)),
    lsp_request(8, "textDocument/hover", lsp_at(LSP_LIB, 0, 8)),
    {"jsonrpc": "2.0", "method": "textDocument/didSave",
     "params": {"textDocument": {"uri": LSP_MAIN}, "text": LSP_PROGRAM}},
    {"jsonrpc": "2.0", "method": "textDocument/didClose",
     "params": {"textDocument": {"uri": LSP_LIB}}},
    lsp_request(9, "shutdown", None),
    {"jsonrpc": "2.0", "method": "exit"}))
# A good text, then lines put in above with a second @main and an error on another line: the
# answers come from the good text through the line difference; then a statement error each line.
put("fuzz_lsp", "typing", b"\x40" + lsp_frames(
    *LSP_INIT,
    lsp_open(LSP_MAIN, LSP_PROGRAM),
    lsp_request(2, "textDocument/hover", lsp_at(LSP_MAIN, 7, 22)),
    {"jsonrpc": "2.0", "method": "textDocument/didChange",
     "params": {"textDocument": {"uri": LSP_MAIN, "version": 2},
                "contentChanges": [{"text": "@main nop\n// x\n" + LSP_PROGRAM + "s0 := \"o\n"}]}},
    lsp_request(3, "textDocument/hover", lsp_at(LSP_MAIN, 9, 22)),
    lsp_request(4, "textDocument/definition", lsp_at(LSP_MAIN, 9, 22)),
    lsp_request(5, "textDocument/references",
                lsp_at(LSP_MAIN, 4, 13, context={"includeDeclaration": True})),
    lsp_request(6, "textDocument/documentSymbol", {"textDocument": {"uri": LSP_MAIN}}),
    lsp_request(7, "textDocument/completion", lsp_at(LSP_MAIN, 1, 2)),
    {"jsonrpc": "2.0", "method": "textDocument/didChange",
     "params": {"textDocument": {"uri": LSP_MAIN, "version": 3},
                "contentChanges": [{"text": "s9 := 1\npc := @lop\n@loop mem[n] := 5\n s0 = 1\n"
                                            "@a {\n"}]}},
    lsp_request(8, "textDocument/hover", lsp_at(LSP_MAIN, 2, 1))))
put("fuzz_lsp", "errors", b"\x00" + b"Content-Length: x\r\n\r\n{}Content-Type: a\r\n\r\n" +
    lsp_frames(
        lsp_request(1, "textDocument/hover", {}),
        *LSP_INIT,
        "{\"jsonrpc\":\"2.0\",\"id\":",
        "[1]",
        lsp_request(2, "no/such", {}),
        lsp_request(3, "textDocument/hover", {"textDocument": {"uri": 7}}),
        lsp_open("untitled:1", "s0 := 0x100000000\n@a { pc := @b }\n x */\n\xc3\xa9 @a"),
        lsp_request(4, "textDocument/completion", lsp_at("untitled:1", 1, 13)),
        lsp_request(5, "initialize", {})))

# ---- fuzz_dap: the piece size, then debug protocol requests on the target's p.zsm ---------------
def dap_requests(*requests):
    """Requests numbered from 1: (command, arguments) pairs; a str or bytes goes in as it is."""
    out = []
    for n, r in enumerate(requests, 1):
        if isinstance(r, (str, bytes)):
            out.append(r if isinstance(r, str) else r.decode("latin-1"))
        else:
            out.append({"seq": n, "type": "request", "command": r[0], "arguments": r[1]})
    return lsp_frames(*out)


DAP_START = [("initialize", {"adapterID": "zsm", "linesStartAt1": True}),
             ("launch", {"program": "p.zsm", "stopOnEntry": True, "historyMiB": 4,
                         "stimulus": "s.stim", "uartIn": "ab", "cycles": 400})]
put("fuzz_dap", "session", b"\xff" + dap_requests(
    *DAP_START,
    ("setBreakpoints", {"source": {"path": "p.zsm"},
                        "breakpoints": [{"line": 14, "condition": "s0 > 1"},
                                        {"line": 11, "hitCondition": ">= 2"},
                                        {"line": 17, "logMessage": "n={mem32[@count]}"}]}),
    ("setBreakpoints", {"source": {"path": "inc.zsm"}, "breakpoints": [{"line": 3}]}),
    ("setFunctionBreakpoints", {"breakpoints": [{"name": "@main.loop", "hitCondition": "% 2"}]}),
    ("setInstructionBreakpoints", {"breakpoints": [{"instructionReference": "0x1e"}]}),
    ("dataBreakpointInfo", {"name": "@count"}),
    ("setDataBreakpoints", {"breakpoints": [{"dataId": "mem:42:4", "accessType": "write"}]}),
    ("setExceptionBreakpoints", {"filters": ["stack-error", "halt", "interrupt"]}),
    ("configurationDone", {}),
    ("continue", {"threadId": 1}),
    ("threads", {}),
    ("stackTrace", {"threadId": 1, "startFrame": 0, "levels": 5}),
    ("scopes", {"frameId": 1024}),
    ("variables", {"variablesReference": 1}),
    ("variables", {"variablesReference": 9}),
    ("variables", {"variablesReference": 3}),
    ("variables", {"variablesReference": 4}),
    ("setVariable", {"variablesReference": 4, "name": "@count", "value": "5"}),
    ("evaluate", {"expression": "mem32[@count] + s0", "context": "hover", "frameId": 1024}),
    ("evaluate", {"expression": ">10 clk", "context": "repl"}),
    ("evaluate", {"expression": ">quit", "context": "repl"}),
    ("next", {"threadId": 1}),
    ("stepIn", {"threadId": 1}),
    ("stepOut", {"threadId": 1}),
    ("stepBack", {"threadId": 1}),
    ("reverseContinue", {"threadId": 1}),
    ("goToClock", {"clock": 64}),
    ("readMemory", {"memoryReference": "@text", "offset": 1, "count": 3}),
    ("writeMemory", {"memoryReference": "@text", "data": "eHl6"}),
    ("disassemble", {"memoryReference": "0x20", "instructionOffset": -2, "instructionCount": 6}),
    ("loadedSources", {}),
    ("restart", {}),
    ("pause", {"threadId": 1}),
    ("terminate", {}),
    ("disconnect", {})))
put("fuzz_dap", "errors", b"\x07" + b"Content-Length: x\r\n\r\n{}" + dap_requests(
    ("threads", {}),
    ("initialize", {}),
    ("launch", {"program": "missing.zsm"}),
    ("launch", {"program": "p.zsm", "includeDirs": "x", "cycles": -1}),
    "{\"seq\":4,\"type\":\"request\",",
    "[1,2]",
    ("noSuchCommand", {}),
    ("launch", {"program": "p.zsm", "stopOnEntry": True, "cycles": 50}),
    ("stackTrace", {"threadId": 0}),
    ("scopes", {"frameId": "x"}),
    ("variables", {"variablesReference": -1}),
    ("setBreakpoints", {"source": {"path": "p.zsm"}, "breakpoints": [{"line": -4}]}),
    ("readMemory", {"memoryReference": "@nowhere", "count": 70000}),
    ("writeMemory", {"memoryReference": "0x3fff", "data": "!!"}),
    ("goToClock", {"clock": 18446744073709551615}),
    ("evaluate", {"expression": "((1", "context": "watch"})))

# ---- fuzz_stim: stimulus files; fuzz_wav: WAV files ------------------------------------------------
put("fuzz_stim", "example", open(os.path.join(ROOT, "examples", "pitch_sweep.stim")).read())
put("fuzz_stim", "targets", "0 IO 0x41\n3cy PTCH -1\n7 SPD_L 0b101\n8 SPD_R 5\n9 VOL 1\n10 ENC +7\n"
    "11 SPI 1\n12 U_RX \"a\\x41\\n\" 0 255\n13 cla\n14 xsr 0,2 7\n15 isr all\n16 clr 3\n")
put("fuzz_stim", "series", "0 IO 1 every 2cy times 3 step -2\n1 isr 1 every 7\n5 clr all every 3 "
    "times 9\n4 U_RX \"" + "x" * 1500 + "\" every 100\n")


def wav(channels, width, frames):
    import io
    import wave
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(48000)
        w.writeframes(b"".join(((k * 997 + c * 31) % (1 << (8 * width)) - (1 << (8 * width - 1)))
                               .to_bytes(width, "little", signed=True)
                               for k in range(frames) for c in range(channels)))
    return buf.getvalue()


put("fuzz_wav", "mono16", wav(1, 2, 64))
put("fuzz_wav", "stereo24", wav(2, 3, 48))
put("fuzz_wav", "stereo16", wav(2, 2, 5))

# ---- fuzz_expr: the first byte (bit 0: a write's names known), then an expression ----------------
put("fuzz_expr", "arith", "\x00(1 + 2) * 3 - -4 / 2 % 3 << 1 >> 1 & 0xff | 0b1 ^ ~0")
put("fuzz_expr", "names", "\x00t == 1 && s0 > 9 || lvl2 != 0 && mem32[@main.loop] + mem16[@buf+4]"
    " + mem8[-1] + s1[3] + pc + clock + sx(IO) + U_RX + VECT")
put("fuzz_expr", "write", "\x01old == new && addr >= @buf && addr <= @buf+7")
put("fuzz_expr", "errors", "\x00mem32[@loop + cnt) / (t - t)")
put("fuzz_expr", "labels", "\x00@{3}.inner + @other.loop - @N * 0x10000000000000000")
put("fuzz_expr", "log_text", "\x03count={mem32[@buf]} by t{t} at {pc:x}, {{braces}} {old} {1/(t-t)}")
put("fuzz_expr", "log_errors", "\x02a{ {} } {@{3}.inner:x} {s0[")

# ---- fuzz_state: the first byte (bit 0: contents only), then a save state -----------------------
# The states come from a built `zarn` (ZARN, else build/zarn): a greeting run to its halt, the
# echo with a stimulus in flight and bytes waiting, the demo with its labels and comments.
def save_states():
    import shutil
    import subprocess
    import tempfile
    import zlib
    tool = os.environ.get("ZARN", os.path.join(ROOT, "build", "zarn"))
    if not os.access(tool, os.X_OK):
        print("fuzz_state: no zarn at " + tool + "; its seeds are left as they are")
        return
    with tempfile.TemporaryDirectory() as tmp:
        for f in ("hello.zsm", "echo.zsm"):
            shutil.copy(os.path.join(ROOT, "examples", f), tmp)
        for f in ("theremin.zsm", "zarn_regs.zsm"):
            shutil.copy(os.path.join(ROOT, "demo", f), tmp)
        with open(os.path.join(tmp, "echo.stim"), "w") as f:
            f.write("0 IO 5 every 100 times 60 step 3\n40cy U_RX \"ping\" 13 10\n9 clr 3\n")
        runs = {"hello": ["hello.zsm", "--until-halt"],
                "echo": ["echo.zsm", "--stim", "echo.stim", "--uart-in", "x" * 1500, "--cycles", "50"],
                "demo": ["theremin.zsm", "--cycles", "3000"]}
        for name, args in runs.items():
            out = os.path.join(tmp, name + ".state")
            subprocess.run([tool, "run", *args, "--no-files", "--save-state", out], cwd=tmp,
                           check=True, stdout=subprocess.DEVNULL)
            data = open(out, "rb").read()
            put("fuzz_state", name, b"\x00" + data)
            put("fuzz_state", name + "_contents", b"\x01" + zlib.decompress(data[32:]))


save_states()
