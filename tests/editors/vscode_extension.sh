# The VS Code extension's debugger contribution and its start of `zarn dap`, checked with Node.js
# against a stand-in of VS Code's API (vscode/extension_check.js); the language server's start
# stays as it was.
source "$2/tests/editors/editors_lib.bash"

command -v node >/dev/null || missing "node is not installed"
node "$SRC/tests/editors/vscode/extension_check.js" "$SRC" || fail "the extension checks failed"
