// Starts `zarn lsp`, the language server of zarn_sim, for ZSM documents, over standard input and
// output, in the first workspace folder (where relative include names start). The program and
// its further arguments are the user settings "zsm.server.path" and "zsm.server.args"; they are
// machine settings, so that a workspace cannot name a program to run.
//
// It also contributes the debugger of type "zsm": a session starts `zarn dap` (the program is the
// machine setting "zsm.debugger.path") and speaks the Debug Adapter Protocol with it over standard
// input and output, in the first workspace folder.
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

// `zarn dap` for every debug session of type "zsm".
const adapterFactory = {
  createDebugAdapterDescriptor() {
    const folders = vscode.workspace.workspaceFolders;
    const program = vscode.workspace.getConfiguration('zsm.debugger').get('path', 'zarn');
    const options = folders && folders.length > 0 ? { cwd: folders[0].uri.fsPath } : {};
    return new vscode.DebugAdapterExecutable(program, ['dap'], options);
  },
};

// F5 without a launch.json debugs the ZSM file in the editor.
const configProvider = {
  resolveDebugConfiguration(folder, config) {
    if (config.type || config.request || config.name) return config;
    const editor = vscode.window.activeTextEditor;
    if (!editor || editor.document.languageId !== 'zsm') return config;
    return {
      type: 'zsm',
      request: 'launch',
      name: 'Debug ZSM program',
      program: editor.document.uri.fsPath,
      stopOnEntry: true,
    };
  },
};

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('zsm', adapterFactory),
    vscode.debug.registerDebugConfigurationProvider('zsm', configProvider),
  );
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
