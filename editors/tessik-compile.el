;;; tessik-compile.el --- Tessik's --diagnostics=gnu messages in M-x compile

;; Load it from your init file: (load "/path/to/tessik-compile.el").
;; Then M-x compile with "tessik --diagnostics=gnu prog.m65"; next-error
;; jumps to each message.  Group 4 marks a warning, group 5 a note (info);
;; anything else is an error.

(require 'compile)

(add-to-list 'compilation-error-regexp-alist-alist
             '(tessik
               "^\\(.+?\\):\\([0-9]+\\): \\(?:\\(error\\)\\|\\(warning\\)\\|\\(note\\)\\): "
               1 2 nil (4 . 5)))
(add-to-list 'compilation-error-regexp-alist 'tessik)

(provide 'tessik-compile)
;;; tessik-compile.el ends here
