# tools/deps.sh as an ordinary user on a machine that lacks packages: it prints the one
# `sudo apt-get install` line with exactly the missing ones of its target and fails, before any
# apt-get runs. Stand-ins for id, dpkg-query and apt-get keep the machine's packages out of it.
source "$2/tests/tool/fixtures/common.bash"

mkdir bin
cat >bin/id <<'END'
#!/bin/sh
echo 1000
END
# Everything is installed but the packages named in $MISSING.
cat >bin/dpkg-query <<'END'
#!/bin/bash
for p in "${@:3}"; do
  [[ " $MISSING " == *" $p "* ]] || echo "$p installed"
done
END
printf '#!/bin/sh\necho apt-get ran >>%s/apt.log\n' "$WORK" >bin/apt-get
cp bin/apt-get bin/apt-cache
printf '#!/bin/sh\n' >bin/npm  # CI's editor tool needs npm, which may come from elsewhere
chmod +x bin/*
deps() { PATH="$WORK/bin:$PATH" MISSING="$1" bash "$SRC/tools/deps.sh" "$2"; }

MISSING= expect_rc 0 deps "" test
[[ ! -s out.txt && ! -s err.txt ]] || fail "output with nothing missing: $(cat err.txt)"

expect_rc 1 deps "libsndfile1-dev help2man" test
grep -qx '    sudo apt-get install libsndfile1-dev help2man' err.txt || fail "test: $(cat err.txt)"
# What only the tests need is not asked for by make run.
expect_rc 1 deps "libsndfile1-dev help2man" run
grep -qx '    sudo apt-get install libsndfile1-dev' err.txt || fail "run: $(cat err.txt)"
expect_rc 0 deps "help2man clang" run
expect_rc 1 deps "clang" ci
grep -qx '    sudo apt-get install clang' err.txt || fail "ci: $(cat err.txt)"
[[ ! -e apt.log ]] || fail "apt-get ran for an ordinary user"

expect_rc 2 deps "" install
grep -q '^usage: tools/deps.sh run|test|ci$' err.txt || fail "usage: $(cat err.txt)"
