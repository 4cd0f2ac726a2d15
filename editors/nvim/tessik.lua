-- Tessik's language server in Neovim's built-in client (Neovim 0.7 and later).
--
-- In init.lua:
--   require('tessik').setup({ path = 'tessik', settings = { includeDirs = { 'lib' } } })
-- (with this file on the runtime path as lua/tessik.lua), or dofile() it.
-- `settings` holds the tessik.* settings of the manual: includeDirs,
-- incbinDirs, defines, undocumentedOpcodes, mainFile, timeBudgetMs,
-- listingHints, debounceMs.  The server starts once per root folder (default: the
-- working folder) and serves every .m65 buffer.
local M = {}

function M.setup(opts)
  opts = opts or {}
  local group = vim.api.nvim_create_augroup('tessik', { clear = true })
  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group,
    pattern = { '*.m65', '*.M65' },
    callback = function() vim.bo.filetype = 'm65' end,
  })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'm65',
    callback = function(args)
      if not (M.client_id and vim.lsp.get_client_by_id(M.client_id)) then
        M.client_id = vim.lsp.start_client({
          name = 'tessik',
          cmd = { opts.path or 'tessik', '--lsp' },
          root_dir = opts.root_dir or vim.fn.getcwd(),
          init_options = opts.settings or {},
          settings = { tessik = opts.settings or {} },
        })
      end
      vim.lsp.buf_attach_client(args.buf, M.client_id)
    end,
  })
end

return M
