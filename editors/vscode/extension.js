// Starts `zarn lsp`, the language server of zarn_sim, for ZSM documents, over standard input and
// output, in the first workspace folder (where relative include names start). The program and
// its further arguments are the user settings "zsm.server.path" and "zsm.server.args"; they are
// machine settings, so that a workspace cannot name a program to run.
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function activate() {
  const config = vscode.workspace.getConfiguration('zsm.server');
  const folders = vscode.workspace.workspaceFolders;
  const server = {
    command: config.get('path', 'zarn'),
    args: ['lsp', ...config.get('args', [])],
    options: folders && folders.length > 0 ? { cwd: folders[0].uri.fsPath } : {},
  };
  client = new LanguageClient('zsm', 'ZSM language server', server, {
    documentSelector: [
      { scheme: 'file', language: 'zsm' },
      { scheme: 'untitled', language: 'zsm' },
    ],
  });
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
