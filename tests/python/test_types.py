"""The module's types: src/python/zarn.pyi must match the built module (mypy's stubtest) and type
the example firmware tests under mypy --strict. CMake copies the stub beside the module."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import EXAMPLES, SRC

HERE = pathlib.Path(__file__).resolve().parent
STUB = SRC / "src" / "python" / "zarn.pyi"


def module_dir():
    import zarn  # pylint: disable=import-outside-toplevel
    return pathlib.Path(zarn.__file__).parent


def mypy(args, work, **env):
    """python -m mypy (or one of its tools) with its cache in the test's folder."""
    try:
        import mypy as _  # noqa: F401 pylint: disable=import-outside-toplevel
    except ImportError:
        if os.environ.get("CI") == "true":
            raise
        pytest.skip("mypy is not installed (Debian: python3-mypy)")
    run_env = dict(os.environ, MYPY_CACHE_DIR=str(work / ".mypy_cache"), **env)
    return subprocess.run([sys.executable, "-m", *args], env=run_env, capture_output=True,
                          text=True, check=False, cwd=work)


def test_the_stub_is_beside_the_built_module():
    beside = module_dir() / "zarn.pyi"
    assert beside.read_text() == STUB.read_text(), f"{beside} is not a copy of {STUB}"


def test_the_stub_matches_the_module(work):
    done = mypy(["mypy.stubtest", "zarn", "--allowlist", str(HERE / "stubtest_allowlist.txt")],
                work, MYPYPATH=str(module_dir()))
    assert done.returncode == 0, (
        "src/python/zarn.pyi does not match the module zarn: add or change the stub of every "
        "class, function, property and argument the module gained or changed (mypy's stubtest "
        "says what differs):\n" + done.stdout + done.stderr)


def test_the_examples_are_typed_strictly(work):
    done = mypy(["mypy", "--strict", str(EXAMPLES / "python")], work, MYPYPATH=str(module_dir()))
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_type_error_against_the_stub_is_found(work):
    """The stub is what mypy reads: a wrong use of the module is an error, not Any."""
    (work / "wrong.py").write_text("import zarn\n"
                                   "core = zarn.Core()\n"
                                   "name: str = core.clock\n"
                                   "core.run(cycles='many')\n")
    done = mypy(["mypy", "--strict", "wrong.py"], work, MYPYPATH=str(module_dir()))
    assert done.returncode == 1, done.stdout + done.stderr
    assert 'wrong.py:3: error: Incompatible types in assignment (expression has type "int"' \
        in done.stdout, done.stdout
    assert "wrong.py:4: error: Argument \"cycles\" to \"run\" of \"Core\"" in done.stdout, \
        done.stdout


def split_params(text):
    """The parameters of a signature, split at the commas outside brackets and quotes."""
    params, depth, quote, start = [], 0, "", 0
    for i, ch in enumerate(text):
        if quote:
            quote = "" if ch == quote else quote
        elif ch in "'\"":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            params.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        params.append(text[start:].strip())
    return params


def runtime_params(name, doc):
    """(name, has a default, keyword-only) of every parameter in pybind11's docstring signature,
    None when the docstring has none (or the function is overloaded)."""
    first = (doc or "").split("\n", 1)[0]
    if not first.startswith(name + "(") or ") ->" not in first:
        return None
    inner = first[len(name) + 1:first.rindex(") ->")]
    out, kw_only = [], False
    for p in split_params(inner):
        if p == "*":
            kw_only = True
            continue
        out.append((p.split(":")[0].split("=")[0].strip(), "=" in p, kw_only))
    return out


def stub_params(fn):
    a = fn.args
    positional = a.posonlyargs + a.args
    defaults = [False] * (len(positional) - len(a.defaults)) + [True] * len(a.defaults)
    out = [(p.arg, d, False) for p, d in zip(positional, defaults)]
    if a.vararg:
        out.append(("*" + a.vararg.arg, False, False))
    out += [(p.arg, d is not None, True) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        out.append(("**" + a.kwarg.arg, False, True))
    return out


def stub_functions():
    """(class or None, name) to the stub's ast of each function that is not a property or an
    overload."""
    import ast  # pylint: disable=import-outside-toplevel
    found = {}

    def plain(fn):
        names = {getattr(d, "id", getattr(d, "attr", "")) for d in fn.decorator_list}
        return not names & {"property", "setter", "overload"}

    tree = ast.parse(STUB.read_text())
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and plain(node):
            found[(None, node.name)] = node
        if isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and plain(item):
                    found[(node.name, item.name)] = item
    return found


def test_the_stub_has_the_modules_arguments():
    """stubtest cannot read the signatures of pybind11's functions; their docstrings have them:
    every argument's name, whether it has a default and whether it is keyword-only."""
    import zarn  # pylint: disable=import-outside-toplevel
    differ = []
    for (cls, name), fn in stub_functions().items():
        owner = zarn if cls is None else getattr(zarn, cls)
        want = runtime_params(name, getattr(getattr(owner, name, None), "__doc__", ""))
        if want is not None and stub_params(fn) != want:
            where = name if cls is None else f"{cls}.{name}"
            differ.append(f"{where}: stub {stub_params(fn)}, module {want}")
    assert not differ, ("src/python/zarn.pyi does not have the module's arguments; update it:\n" +
                        "\n".join(differ))
