# The Vim syntax file in a headless Vim, against the same scope assertions as the TextMate
# grammar: vim_scopes.vim maps every scope to its Vim syntax group and checks each asserted column.
source "$2/tests/editors/editors_lib.bash"

command -v vim >/dev/null || missing "vim is not installed"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
export ZSM_GRAMMAR=$SRC/editors/vscode/syntaxes/zsm.tmLanguage.json
export ZSM_VIM_DIR=$SRC/editors/vim
# Every source that assembles as it stands: the sample, the demo program and the examples.
ZSM_VALID=$(printf '%s\n' "${SAMPLES[0]}" "$SRC"/demo/*.zsm "$SRC"/examples/*.zsm)
export ZSM_VALID
export ZSM_REPORT=$report
ZSM_SAMPLES=$(printf '%s\n' "${SAMPLES[@]}")
export ZSM_SAMPLES

# The editor's own start-up: the folder on 'runtimepath', file types and syntax switched on.
rc=0
timeout 60 vim -N -u NONE -i NONE -n -es --cmd 'execute "set rtp^=" . fnameescape($ZSM_VIM_DIR)' \
  -c 'filetype plugin on' -c 'syntax on' -S "$SRC/tests/editors/vim_scopes.vim" </dev/null || rc=$?
[[ $rc == 0 && $(cat "$report") == ok ]] || { cat "$report" >&2; fail "vim exited $rc"; }
