# The language server with a real client: Neovim's built-in LSP client, headless, runs
# lsp/client.lua against `zarn lsp` on lsp/demo.zsm (diagnostics, a change, a definition, hovers).
source "$2/tests/editors/editors_lib.bash"

command -v nvim >/dev/null || missing "neovim is not installed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$SRC/tests/editors/lsp/demo.zsm" "$work/"
cd "$work"
export ZARN LSP_DEMO=$work/demo.zsm LSP_REPORT=$work/report
rc=0
timeout 60 nvim --headless -u NONE -i NONE -n --noplugin \
  -c "luafile $SRC/tests/editors/lsp/client.lua" </dev/null >nvim.log 2>&1 || rc=$?
[[ $rc == 0 && -f report && $(cat report) == ok ]] || {
  cat nvim.log report >&2 2>/dev/null
  fail "neovim exited $rc"
}
# The server writes nothing beside the sources.
[[ $(ls) == $'demo.zsm\nnvim.log\nreport' ]] || fail "files left: $(ls | tr '\n' ' ')"
