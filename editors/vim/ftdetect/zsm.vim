" ZSM sources, the assembly language of the ZARN soft processor.
autocmd BufNewFile,BufRead *.zsm setfiletype zsm
