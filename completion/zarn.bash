# bash completion for zarn: its commands, each command's options as its --help lists them, ZSM
# sources as operands, and for option values stimulus files, WAV files, folders or any file.
# Installed as share/bash-completion/completions/zarn (bash-completion loads it on demand).

# The options of "zarn CMD" (long and short), read from its --help once per shell.
_zarn_options() {
  local cmd=$1 var="_zarn_opts_${1//[^a-z]/_}"
  if [[ -z ${!var-} ]]; then
    printf -v "$var" '%s' "$("$2" "$cmd" --help 2>/dev/null |
      sed -n 's/^ \{1,\}\(-[A-Za-z]\)\{0,1\}\(, \)\{0,1\}\(--[a-z][a-z-]*\)\{0,1\}.*/\1 \3/p' |
      tr -s ' \n' '  ')"
  fi
  printf '%s\n' "${!var}"
}

_zarn() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion -n : || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi
  local zarn=${words[0]}
  if ((cword == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "asm dap run sim lsp --help --version" -- "$cur")
    return
  fi
  local cmd=${words[1]}
  case $prev in
    --stim)
      _zarn_files stim
      return
      ;;
    --wav-in)
      _zarn_files wav
      return
      ;;
    --load-state)
      _zarn_files state
      return
      ;;
    --wav-out)
      # REG:FILE: the output registers, then a WAV file after the colon.
      if [[ $cur == *:* ]]; then
        local reg=${cur%%:*}
        cur=${cur#*:}
        _zarn_files wav
        COMPREPLY=("${COMPREPLY[@]/#/$reg:}")
      else
        mapfile -t COMPREPLY < <(compgen -W "IO: U_TX: SPI: TUNER: LCD:" -- "$cur")
        compopt -o nospace 2>/dev/null
      fi
      return
      ;;
    -I | --out-dir)
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --profile-format)
      mapfile -t COMPREPLY < <(compgen -W "callgrind folded" -- "$cur")
      return
      ;;
    --listing | -l | --symbols | -s | --capture | --uart | --lcd | --trace | --vcd | --state | \
      --log | --commands | -c | --profile | --coverage | --save-state)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --cycles | -n | --uart-in | --io | --wav-period | --state-mem | --break | --watch | \
      --timeout | -t)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_zarn_options "$cmd" "$zarn")" -- "$cur")
    return
  fi
  # "zarn sim" also starts from a save state.
  [[ $cmd == lsp || $cmd == dap ]] || _zarn_files "$([[ $cmd == sim ]] && echo '@(zsm|state)' || echo zsm)"
}

# Files whose names end in .EXT (an extglob pattern allowed) and folders, to walk into.
_zarn_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$cur"))
  COMPREPLY+=($(shopt -s extglob; compgen -f -X "!*.$1" -- "$cur"))
  compopt -o filenames 2>/dev/null
}

complete -F _zarn zarn
