-- Neovim's own LSP client against `zarn lsp`: opens demo.zsm, waits for its two diagnostics,
-- mends the error in the buffer and waits for the diagnostics to follow, jumps to a label's
-- definition and asks for hovers. Writes "ok" or the failures to $LSP_REPORT, then quits.
local failures = {}
local function check(cond, what)
  if not cond then table.insert(failures, what) end
end

local function diagnostics()
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(0)) do
    table.insert(out, { line = d.lnum + 1, col = d.col, severity = d.severity, message = d.message })
  end
  table.sort(out, function(a, b) return a.line < b.line end)
  return out
end

local function hover_at(row, col)
  vim.api.nvim_win_set_cursor(0, { row, col })
  local answers = vim.lsp.buf_request_sync(0, 'textDocument/hover',
    vim.lsp.util.make_position_params(), 5000) or {}
  for _, a in pairs(answers) do
    if a.result and a.result.contents then return a.result.contents.value end
  end
  return ''
end

local function run()
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('LSP_DEMO')))
  local client = vim.lsp.start_client({
    name = 'zarn',
    cmd = { os.getenv('ZARN'), 'lsp' },
    root_dir = vim.fn.getcwd(),
  })
  check(client ~= nil, 'the client did not start')
  vim.lsp.buf_attach_client(0, client)

  -- An error and a warning, at their lines and tokens.
  local got = vim.wait(10000, function() return #vim.diagnostic.get(0) == 2 end, 20)
  check(got, 'expected 2 diagnostics, got ' .. vim.inspect(diagnostics()))
  local d = diagnostics()
  if #d == 2 then
    check(d[1].line == 10 and d[1].col == 8 and d[1].severity == vim.diagnostic.severity.WARN and
      d[1].message == 'Value does not fit in 32 bits: 0x123456789', 'warning: ' .. vim.inspect(d[1]))
    check(d[2].line == 15 and d[2].col == 20 and d[2].severity == vim.diagnostic.severity.ERROR and
      d[2].message == 'No LH key match for RH label: @lopo', 'error: ' .. vim.inspect(d[2]))
  end

  -- The buffer mended, not the file: the error goes, the warning stays.
  vim.api.nvim_buf_set_lines(0, 14, 15, false, { '  (s0 != 0) ? pc := @loop' })
  got = vim.wait(10000, function()
    local now = diagnostics()
    return #now == 1 and now[1].line == 10
  end, 20)
  check(got, 'after the change: ' .. vim.inspect(diagnostics()))

  -- Go to the definition of @loop (line 15) and land on line 12.
  vim.api.nvim_win_set_cursor(0, { 15, 22 })
  vim.lsp.buf.definition()
  got = vim.wait(5000, function() return vim.api.nvim_win_get_cursor(0)[1] == 12 end, 20)
  check(got, 'definition: the cursor is at ' .. vim.inspect(vim.api.nvim_win_get_cursor(0)))

  -- Hovers: a statement's address, bytes and text; a label's address and definition.
  local h = hover_at(14, 3)
  check(h:find('P0 -s= 0x1', 1, true) and h:find('0x0011  a7 88 01', 1, true), 'hover: ' .. h)
  h = hover_at(15, 22)
  check(h:find('**@main.loop** label at 0x000e, defined at ', 1, true), 'label hover: ' .. h)

  vim.lsp.stop_client(client)
end

local ok, err = pcall(run)
if not ok then table.insert(failures, 'error: ' .. tostring(err)) end
local f = io.open(os.getenv('LSP_REPORT'), 'w')
f:write(#failures == 0 and 'ok' or table.concat(failures, '\n'))
f:close()
vim.cmd('qa!')
