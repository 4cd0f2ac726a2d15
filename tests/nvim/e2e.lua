-- End-to-end with a real editor: Neovim's built-in client starts
-- `tessik --lsp` through editors/nvim/tessik.lua on a program of two files.
-- Exits 0 when every check holds, else 1 with the failure on stderr.
local bin = os.getenv('TESSIK_BINARY')
local config = os.getenv('TESSIK_NVIM_CONFIG')
local dir = vim.fn.tempname()
vim.fn.mkdir(dir, 'p')

local function write(name, lines)
  local f = assert(io.open(dir .. '/' .. name, 'w'))
  f:write(table.concat(lines, '\n') .. '\n')
  f:close()
end

local function read(name)
  local f = assert(io.open(dir .. '/' .. name))
  local text = f:read('*a')
  f:close()
  return text
end

write('main.m65', {
  '        .INCLUDE "lib.m65"',  -- 0
  '        *= $2000',            -- 1
  'START   LDA #COUNT',          -- 2
  '        STA PTR',             -- 3
  '        LDA NOWHERE',         -- 4: the error
  '        SETUP COUNT',         -- 5
  '        .LOCAL',              -- 6
  '?LOOP   DEX',                 -- 7
  '        BNE ?LOOP',           -- 8
  '        JMP START',           -- 9
  'PTR     = $80',               -- 10
})
write('lib.m65', {
  'COUNT   = 5',
  '        .MACRO SETUP',
  '        LDX #%1',
  '        .ENDM',
})

local function check(condition, message)
  if not condition then error(message, 2) end
end

local function request(buf, method, params)
  local answers = vim.lsp.buf_request_sync(buf, method, params, 10000)
  check(answers, method .. ': no answer')
  for _, answer in pairs(answers) do
    check(not answer.err, method .. ': ' .. vim.inspect(answer.err))
    return answer.result
  end
end

local function errors(buf) return vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR }) end

local function run()
  vim.cmd('cd ' .. dir)
  dofile(config).setup({ path = bin, root_dir = dir })
  vim.cmd('edit ' .. dir .. '/main.m65')
  local buf = vim.api.nvim_get_current_buf()
  local uri = vim.uri_from_bufnr(buf)
  local at = function(line, character)
    return { textDocument = { uri = uri }, position = { line = line, character = character } }
  end

  check(vim.wait(15000, function() return #errors(buf) > 0 end, 20), 'no error diagnostic arrived')
  check(errors(buf)[1].lnum == 4, 'the error is on line ' .. errors(buf)[1].lnum .. ', not 4')

  vim.api.nvim_buf_set_lines(buf, 4, 5, false, { '        LDA PTR' })
  check(vim.wait(15000, function() return #errors(buf) == 0 end, 20), 'the mended error stayed')

  local hover = request(buf, 'textDocument/hover', at(2, 14))
  check(hover and hover.contents.value:find('$05', 1, true), 'hover: ' .. vim.inspect(hover))

  local definition = request(buf, 'textDocument/definition', at(2, 14))
  if definition and definition[1] then definition = definition[1] end
  check(definition and definition.uri:match('lib%.m65$'), 'definition: ' .. vim.inspect(definition))

  local params = at(2, 14)
  params.context = { includeDeclaration = true }
  local references = request(buf, 'textDocument/references', params)
  check(references and #references == 3, 'references: ' .. vim.inspect(references))

  params = at(2, 14)
  params.newName = 'NUMBER'
  local edit = request(buf, 'textDocument/rename', params)
  check(edit, 'rename: no edit')
  vim.lsp.util.apply_workspace_edit(edit, 'utf-16')
  vim.cmd('silent wall')
  check(read('lib.m65'):find('NUMBER   = 5', 1, true) or read('lib.m65'):find('NUMBER  = 5', 1, true),
        'lib.m65 not renamed: ' .. read('lib.m65'))
  check(select(2, read('main.m65'):gsub('NUMBER', '')) == 2, 'main.m65 not renamed: ' .. read('main.m65'))
end

local ok, message = pcall(run)
vim.fn.delete(dir, 'rf')
if ok then
  io.stdout:write('Neovim end-to-end: ok\n')
  vim.cmd('qall!')
else
  io.stderr:write('FAIL: ' .. tostring(message) .. '\n')
  vim.cmd('cquit 1')
end
