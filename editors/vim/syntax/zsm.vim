" Vim syntax file
" Language:   ZSM, the assembly language of the ZARN soft processor
" Filenames:  *.zsm
"
" The items follow the assembler's own reading of a line: comments first ("//" to the end of the
" line, "/*" to the next "*/", every pair formed by two neighbouring characters), then
" double-quoted strings, then character literals, then words split at white space and at
" operators, the longest operator winning. Where two items start at the same column, the one
" defined later wins, so the general items come first.

if exists('b:current_syntax')
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case match
" A block comment may be opened any number of lines above.
syn sync fromstart

" Patterns with lookarounds start with \%#=1, the backtracking regexp engine: with these short
" lookbehinds it is many times faster than the automatic choice, which matters once a long file
" is parsed from its start. Patterns built from these pieces are delimited by ";", which none of
" them holds.
let s:re = '\%#=1'

" A word character: anything but white space, an operator character, a sign, a quote or a slash
" that starts a comment. s:before and s:after say "not inside another word"; a slash counts as a
" word character behind a word unless it closes a comment.
let s:other = '[^[:space:]:=()[\]{}<>!*&|^?~,+\-''"/]'
let s:namech = '\%(' . s:other . '\|/[/*]\@!\)'
let s:namestart = '\%([^[:space:]:=()[\]{}<>!*&|^?~,+\-''"/`]\|/[/*]\@!\)'
let s:before = s:re . '\%(' . s:other . '\)\@1<!\%([^*]/\|^/\)\@2<!'
let s:after = '\%(' . s:namech . '\)\@!'
let s:int = '[+-]\=\%(0[xX]\x\+\|0[bB][01]\+\|\d\+\)'
let s:char = '''\%([^''\\]\|\\.\)*'''
let s:end_of_code = '\%(\s*\%($\|//\|/\*\)\)\@='

function! s:word(name, body) abort
  exe 'syn match ' . a:name . ' ;' . s:before . '\%(' . a:body . '\)' . s:after . ';'
endfunction

" Punctuation, signs and operators. A lone sign stays with the number that follows it; the
" operators are tried longest first.
syn match zsmComma ','
syn match zsmParen '[()]'
syn match zsmBracket '[[\]]'
syn match zsmBrace '[{}]'
syn match zsmSign '[+-]'
exe 'syn match zsmOperator ;' . s:re . '[-+*]x\=\%(us\|su\|u\|s\)=\=\|[-+*]=\|++\|--\|\*'
      \ . '\|<<[<r]\==\=\|>>[>r]\==\=\|<[su]\=\|>\|!<[su]\=\|!=\|!\|==\|='
      \ . '\|:\%([hb][us]\|[ihb]\)\==\|:\|[&|^]=\=\|?\|\~;'

" Numbers: decimal, "0x" hexadecimal and "0b" binary, with an optional sign; a word that starts
" like a number but is none is an error.
exe 'syn match zsmInvalidNumber ;' . s:before . '[+-]\=\d' . s:namech . '*;'
call s:word('zsmDecimal', '[+-]\=\d\+')
call s:word('zsmBinary', '[+-]\=0[bB][01]\+')
call s:word('zsmHex', '[+-]\=0[xX]\x\+')

" Stack operands (letter case ignored), statement keywords and function names.
call s:word('zsmStack', '[sS][0-7]')
call s:word('zsmPop', '[pP][0-7]')
call s:word('zsmClear', '[cC][0-7]')
call s:word('zsmInstruction', 'nop\|hlt')
call s:word('zsmPc', 'pc')
call s:word('zsmMem', 'mem')
call s:word('zsmReg', 'reg')
call s:word('zsmOdd', 'odd')
call s:word('zsmFunction', 'nsb\|sgn\|swp\|flp\|lzc\|lim\|sat')

" Labels and macro uses.
exe 'syn match zsmLabel ;' . s:before . '@' . s:namech . '*;'
exe 'syn match zsmMacro ;' . s:before . '`' . s:namech . '*;'

" The first word of a line: a label defines an address label there, or a constant when a value
" follows ":="; a number is an address assignment.
exe 'syn match zsmLabelDef ;' . s:re . '^\s*\zs@' . s:namech . '*;'
exe 'syn match zsmConstantDef ;' . s:re . '^\s*\zs@' . s:namech . '*\ze\s*:=\s*'
      \ . '\%(' . s:int . '\|' . s:char . '\|`' . s:namech . '*\)' . s:end_of_code . ';'
exe 'syn match zsmAddress ;' . s:re . '^\s*\zs' . s:int . s:after . ';'

" Directives: "`include" in any letter case with a file name in double quotes (anything else on
" the line is an error), "`define" and "`undef" with the macro name.
exe 'syn match zsmInclude ;' . s:re . '\c^\s*\zs`include\%([[:space:]"`]\|/[/*]\|$\)\@=;'
      \ . ' nextgroup=zsmIncludeFile,zsmIncludeJunk skipwhite'
exe 'syn match zsmIncludeJunk ;\%([^[:space:]/]\|/[/*]\@!\)\%([^/]\|/[/*]\@!\)\{-}' . s:end_of_code
      \ . '; contained'
syn match zsmIncludeFile '"\s*\%([^[:space:]"`/]\|/[/*]\@!\)\+\s*"' contained
      \ nextgroup=zsmIncludeJunk skipwhite
exe 'syn match zsmDefine ;' . s:re . '^\s*\zs`\%(define\|undef\)' . s:after . ';'
      \ . ' nextgroup=zsmMacroName skipwhite'
exe 'syn match zsmMacroName ;' . s:namestart . s:namech . '*; contained'

" Strings and character literals end at the end of the line, and where a comment starts; a
" character literal also ends where a string starts, as strings are read first. A backslash at
" the end of a line is refused there and does not carry the literal on (excludenl).
syn match zsmEscapeError excludenl '\\\%([^/*]\|/[/*]\@!\|\*/\@!\|$\|\%(//\|/\*\)\@=\)' contained
syn match zsmEscape +\\[bfnrt"'\\]+ contained
syn match zsmQuoteError "'" contained
syn region zsmString start='"' end='"' end='$' end='\%(//\|/\*\)\@='
      \ contains=zsmEscapeError,zsmEscape,zsmCommentError,zsmQuoteError
syn region zsmCharacter start="'" end="'" end='$' end='\%(//\|/\*\|\\\="\)\@='
      \ contains=zsmEscapeError,zsmEscape,zsmCommentError

" Comments. A "*/" outside a comment is an error; a "/" or "*" right after a closing "*/" pairs
" with its "/" and opens a comment again, and "/*/" opens and closes one.
syn match zsmCommentError '\*/'
exe 'syn match zsmLineComment ;' . s:re . '\%(//\|\%(\*/\)\@2<=/\).*$; contains=@Spell'
syn region zsmBlockComment start='/\*\|\%(\*/\)\@2<=\*' end='\*/\|\*\@1<=/' contains=@Spell

hi def link zsmLineComment Comment
hi def link zsmBlockComment Comment
hi def link zsmCommentError Error
hi def link zsmInclude Include
hi def link zsmIncludeFile String
hi def link zsmIncludeJunk Error
hi def link zsmDefine Define
hi def link zsmMacroName Macro
hi def link zsmMacro Macro
hi def link zsmString String
hi def link zsmCharacter Character
hi def link zsmEscape SpecialChar
hi def link zsmEscapeError Error
hi def link zsmQuoteError Error
hi def link zsmLabelDef Label
hi def link zsmConstantDef Constant
hi def link zsmAddress Special
hi def link zsmLabel Identifier
hi def link zsmStack Type
hi def link zsmPop Special
hi def link zsmClear Special
hi def link zsmInstruction Statement
hi def link zsmPc Keyword
hi def link zsmMem Keyword
hi def link zsmReg Keyword
hi def link zsmOdd Keyword
hi def link zsmFunction Function
hi def link zsmOperator Operator
hi def link zsmSign Operator
hi def link zsmDecimal Number
hi def link zsmBinary Number
hi def link zsmHex Number
hi def link zsmInvalidNumber Error
hi def link zsmBrace Delimiter
hi def link zsmBracket Delimiter
hi def link zsmParen Delimiter
hi def link zsmComma Delimiter

delfunction s:word
let b:current_syntax = 'zsm'
let &cpo = s:cpo_save
unlet s:cpo_save
