# Include search: a name that does not open as written is looked for beside the including file,
# then in each -I folder in order, for every command.
source "$2/tests/tool/fixtures/common.bash"

# The demo from the folder above it: its include sits beside it.
mkdir demo && cp "$SRC"/demo/*.zsm demo/
expect_rc 0 "$ZARN" asm demo/theremin.zsm
grep -q '^ Files         : 2$' out.txt || fail "demo from its parent folder: $(cat out.txt)"

# -I folders in the order given; the working directory wins over both.
mkdir lib1 lib2 src
printf '`include "regs.zsm"\nhlt\n' >src/main.zsm
printf 'nop\n' >lib1/regs.zsm
printf 'pc := @nowhere\n' >lib2/regs.zsm
expect_rc 1 "$ZARN" asm src/main.zsm
grep -q "^src/main.zsm:1: error: PRE_0: Unable to open file: regs.zsm$" err.txt ||
  fail "no -I: $(cat err.txt)"
expect_rc 0 "$ZARN" asm src/main.zsm -I lib1 -I lib2
expect_rc 1 "$ZARN" run src/main.zsm --include-dir=lib2 -Ilib1
grep -q '^lib2/regs.zsm:1: error: LBL_1: ' err.txt || fail "-I order: $(cat err.txt)"
printf 'cfg\n' | { expect_rc 0 "$ZARN" sim src/main.zsm -I lib1 --commands -; }
same out.txt "$(printf 'cfg <OK>\ncfg <OK>')"
cp lib2/regs.zsm regs.zsm
expect_rc 1 "$ZARN" asm src/main.zsm -I lib1
grep -q '^regs.zsm:1: error: LBL_1: ' err.txt || fail "working directory first: $(cat err.txt)"
expect_rc 2 "$ZARN" asm src/main.zsm -I
