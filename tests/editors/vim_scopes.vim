" Checks the Vim syntax file against the scope assertions of the TextMate syntax tests, so that
" both editor definitions are held to the same columns. Every scope of the TextMate grammar has
" one Vim syntax group (the table below, which must name every scope and every group); at each
" column that a test file asserts, the group of the asserted scope must be the one Vim shows, and
" every scope must be asserted somewhere.
"
" Run by vim_syntax.sh in a headless Vim: $ZSM_GRAMMAR is the TextMate grammar, $ZSM_SAMPLES
" the test files and $ZSM_VALID sources that the assembler takes as they stand, in which nothing
" may show as an error (both separated by newlines), $ZSM_REPORT the file that receives the result.

let s:group_of = {
      \ 'comment.line.double-slash.zsm': 'zsmLineComment',
      \ 'comment.block.zsm': 'zsmBlockComment',
      \ 'invalid.illegal.stray-comment-end.zsm': 'zsmCommentError',
      \ 'keyword.control.directive.include.zsm': 'zsmInclude',
      \ 'string.quoted.double.include.zsm': 'zsmIncludeFile',
      \ 'invalid.illegal.include.zsm': 'zsmIncludeJunk',
      \ 'keyword.control.directive.macro.zsm': 'zsmDefine',
      \ 'entity.name.macro.zsm': 'zsmMacroName',
      \ 'variable.other.macro.zsm': 'zsmMacro',
      \ 'string.quoted.double.zsm': 'zsmString',
      \ 'string.quoted.single.zsm': 'zsmCharacter',
      \ 'constant.character.escape.zsm': 'zsmEscape',
      \ 'invalid.illegal.escape.zsm': 'zsmEscapeError',
      \ 'invalid.illegal.quote.zsm': 'zsmQuoteError',
      \ 'entity.name.label.zsm': 'zsmLabelDef',
      \ 'entity.name.constant.zsm': 'zsmConstantDef',
      \ 'constant.numeric.address.zsm': 'zsmAddress',
      \ 'variable.other.label.zsm': 'zsmLabel',
      \ 'variable.language.stack.zsm': 'zsmStack',
      \ 'variable.language.stack.pop.zsm': 'zsmPop',
      \ 'variable.language.stack.clear.zsm': 'zsmClear',
      \ 'keyword.other.instruction.zsm': 'zsmInstruction',
      \ 'variable.language.pc.zsm': 'zsmPc',
      \ 'variable.language.memory.zsm': 'zsmMem',
      \ 'variable.language.register.zsm': 'zsmReg',
      \ 'keyword.other.odd.zsm': 'zsmOdd',
      \ 'support.function.zsm': 'zsmFunction',
      \ 'keyword.operator.zsm': 'zsmOperator',
      \ 'keyword.operator.sign.zsm': 'zsmSign',
      \ 'constant.numeric.decimal.zsm': 'zsmDecimal',
      \ 'constant.numeric.binary.zsm': 'zsmBinary',
      \ 'constant.numeric.hex.zsm': 'zsmHex',
      \ 'invalid.illegal.number.zsm': 'zsmInvalidNumber',
      \ 'punctuation.section.block.begin.zsm': 'zsmBrace',
      \ 'punctuation.section.block.end.zsm': 'zsmBrace',
      \ 'punctuation.section.brackets.begin.zsm': 'zsmBracket',
      \ 'punctuation.section.brackets.end.zsm': 'zsmBracket',
      \ 'punctuation.section.parens.begin.zsm': 'zsmParen',
      \ 'punctuation.section.parens.end.zsm': 'zsmParen',
      \ 'punctuation.separator.comma.zsm': 'zsmComma',
      \ }

" The delimiters of a comment or string have no group of their own: Vim shows them in the group
" of what they delimit.
function! s:is_delimiter(scope) abort
  return a:scope =~# '^punctuation\.definition\.'
endfunction

let s:failures = []
let s:asserted = {}

function! s:fail(msg) abort
  call add(s:failures, a:msg)
endfunction

" Every scope name given anywhere in the grammar's rules.
function! s:collect_scopes(node, acc) abort
  if type(a:node) == v:t_dict
    for [key, value] in items(a:node)
      if key ==# 'name' && type(value) == v:t_string
        let a:acc[value] = 1
      endif
      call s:collect_scopes(value, a:acc)
    endfor
  elseif type(a:node) == v:t_list
    for value in a:node
      call s:collect_scopes(value, a:acc)
    endfor
  endif
endfunction

function! s:check_table() abort
  let grammar = json_decode(join(readfile($ZSM_GRAMMAR), "\n"))
  let scopes = {}
  call s:collect_scopes([grammar.patterns, grammar.repository], scopes)
  for scope in sort(keys(scopes))
    if !s:is_delimiter(scope) && !has_key(s:group_of, scope)
      call s:fail('grammar scope without a Vim group: ' . scope)
    endif
  endfor
  for scope in sort(keys(s:group_of))
    if !has_key(scopes, scope)
      call s:fail('table scope that the grammar does not give: ' . scope)
    endif
  endfor
  let groups = {}
  for line in split(execute('syntax list'), "\n")
    let name = matchstr(line, '^zsm\w\+')
    if name !=# ''
      let groups[name] = 1
    endif
  endfor
  for group in sort(keys(groups))
    if index(values(s:group_of), group) < 0
      call s:fail('Vim group without a grammar scope: ' . group)
    endif
  endfor
  for group in uniq(sort(values(s:group_of)))
    if !has_key(groups, group)
      call s:fail('Vim group missing from the syntax file: ' . group)
    endif
  endfor
endfunction

" The assertions of one comment line, as [first column, column after the last, required scopes,
" excluded scopes], columns counted from 0. "^" marks the columns under it; "<-" counts from the
" start of the line, one column per "-", after one column per "~".
function! s:parse_assertion(text) abort
  let body = a:text[2:]
  let ranges = []
  let m = matchlist(body, '^\s*<\(\~*\)\(-\+\)\(.*\)$')
  if !empty(m)
    call add(ranges, [len(m[1]), len(m[1]) + len(m[2])])
    let rest = m[3]
  else
    let rest = substitute(body, '[ \^]*\^', '', '')
    let pos = 0
    while 1
      let from = match(body, '\^', pos)
      if from < 0
        break
      endif
      let to = matchend(body, '\^\+', from)
      call add(ranges, [from + 2, to + 2])
      let pos = to
    endwhile
  endif
  let words = split(rest)
  let cut = index(words, '-')
  let required = cut < 0 ? words : cut == 0 ? [] : words[: cut - 1]
  let excluded = cut < 0 ? [] : words[cut + 1 :]
  return map(ranges, {_, r -> r + [required, excluded]})
endfunction

" The group that stands for a list of required scopes: that of the innermost one with a group.
function! s:expected_group(scopes) abort
  for scope in reverse(copy(a:scopes))
    if has_key(s:group_of, scope)
      return s:group_of[scope]
    endif
  endfor
  return ''
endfunction

function! s:check_column(file, lnum, col, want, excluded) abort
  let got = synIDattr(synID(a:lnum, a:col + 1, 1), 'name')
  let where = printf('%s:%d:%d', fnamemodify(a:file, ':t'), a:lnum, a:col + 1)
  if a:want !=# '' && got !=# a:want
    call s:fail(printf('%s: expected %s, Vim shows "%s"', where, a:want, got))
  endif
  for scope in a:excluded
    if has_key(s:group_of, scope) && got ==# s:group_of[scope]
      call s:fail(printf('%s: must not be %s', where, got))
    endif
  endfor
endfunction

" A source that assembles shows no error anywhere.
function! s:check_no_error(file) abort
  execute 'edit ' . fnameescape(a:file)
  for lnum in range(1, line('$'))
    for col in range(1, col([lnum, '$']) - 1)
      if synIDattr(synIDtrans(synID(lnum, col, 1)), 'name') ==# 'Error'
        call s:fail(printf('%s:%d:%d: shown as an error', fnamemodify(a:file, ':t'), lnum, col))
      endif
    endfor
  endfor
endfunction

function! s:check_file(file) abort
  let v:errmsg = ''
  execute 'edit ' . fnameescape(a:file)
  if v:errmsg !=# ''
    call s:fail(a:file . ': ' . v:errmsg)
  endif
  if &filetype !=# 'zsm' || get(b:, 'current_syntax', '') !=# 'zsm'
    call s:fail(a:file . ': filetype "' . &filetype . '", syntax not loaded')
    return
  endif
  let source_lnum = 0
  for lnum in range(2, line('$'))
    let text = getline(lnum)
    if text !~# '^//\s*\%(\^\|<\~*-\)'
      let source_lnum = lnum
      continue
    endif
    for [from, to, required, excluded] in s:parse_assertion(text)
      let want = s:expected_group(required)
      for scope in required
        let s:asserted[scope] = 1
      endfor
      for col in range(from, to - 1)
        call s:check_column(a:file, source_lnum, col, want, excluded)
      endfor
    endfor
  endfor
endfunction

for s:file in split($ZSM_SAMPLES, "\n")
  call s:check_file(s:file)
endfor
for s:file in split($ZSM_VALID, "\n")
  call s:check_no_error(s:file)
endfor
" With the syntax of the last file loaded, the groups it defines can be listed.
call s:check_table()
for s:scope in sort(keys(s:group_of))
  if !has_key(s:asserted, s:scope)
    call s:fail('no test file asserts ' . s:scope)
  endif
endfor

if empty(s:failures)
  call writefile(['ok'], $ZSM_REPORT)
  qall!
endif
call writefile(s:failures, $ZSM_REPORT)
cquit!
