# The TextMate grammar, loaded through the VS Code extension manifest as an editor loads it,
# against the scope assertions of the test files.
source "$2/tests/editors/editors_lib.bash"

tool=$EDITOR_TOOLS/node_modules/.bin/vscode-tmgrammar-test
command -v node >/dev/null || missing "node is not installed"
[[ -x $tool ]] ||
  missing "vscode-tmgrammar-test is not installed: run tests/editors/tools/install.sh"
"$tool" --config "$SRC/editors/vscode/package.json" "${SAMPLES[@]}" ||
  fail "the TextMate grammar does not give the asserted scopes"
