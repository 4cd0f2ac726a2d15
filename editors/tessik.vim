" Tessik's --diagnostics=gnu messages in Vim's quickfix list.  Put this into
" ~/.vim/after/ftplugin/m65.vim (or source it), then :make.
setlocal makeprg=tessik\ --diagnostics=gnu\ %
setlocal errorformat=%f:%l:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%f:%l:\ %tote:\ %m,%-G%.%#
