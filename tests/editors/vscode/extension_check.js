// The VS Code extension without VS Code: its package.json contributions and extension.js run
// against a stand-in of the `vscode` module that records what the extension registers. Exits 1
// with the failed checks listed.
'use strict';
const assert = require('assert');
const fs = require('fs');
const Module = require('module');
const path = require('path');

const dir = path.join(process.argv[2], 'editors', 'vscode');
const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
const failures = [];
function check(what, fn) {
  try {
    fn();
  } catch (e) {
    failures.push(`${what}: ${e.message}`);
  }
}

// ---- The stand-in -------------------------------------------------------------------------------
const settings = {};
const world = { folders: [{ uri: { fsPath: '/ws' } }], editor: null, registered: {}, clients: [] };
const vscode = {
  workspace: {
    get workspaceFolders() {
      return world.folders;
    },
    getConfiguration: (section) => ({
      get: (key, fallback) => {
        const v = settings[`${section}.${key}`];
        return v === undefined ? fallback : v;
      },
    }),
  },
  window: {
    get activeTextEditor() {
      return world.editor;
    },
  },
  debug: {
    registerDebugAdapterDescriptorFactory: (type, factory) => {
      world.registered[`factory:${type}`] = factory;
      return { dispose() {} };
    },
    registerDebugConfigurationProvider: (type, provider) => {
      world.registered[`provider:${type}`] = provider;
      return { dispose() {} };
    },
  },
  DebugAdapterExecutable: function DebugAdapterExecutable(command, args, options) {
    Object.assign(this, { command, args, options });
  },
};
class LanguageClient {
  constructor(id, name, server, clientOptions) {
    world.clients.push({ id, name, server, clientOptions });
  }
  start() {
    return Promise.resolve();
  }
}
const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return vscode;
  if (request === 'vscode-languageclient/node') return { LanguageClient };
  return load.call(this, request, ...rest);
};
const extension = require(path.join(dir, pkg.main));

// ---- package.json ------------------------------------------------------------------------------
const dbg = (pkg.contributes.debuggers || [])[0] || {};
check('debugger type', () => assert.strictEqual(dbg.type, 'zsm'));
check('debugger languages', () => assert.deepStrictEqual(dbg.languages, ['zsm']));
check('breakpoints', () => assert.deepStrictEqual(pkg.contributes.breakpoints, [{ language: 'zsm' }]));
check('activation', () => {
  for (const e of ['onLanguage:zsm', 'onDebugResolve:zsm']) assert.ok(pkg.activationEvents.includes(e), e);
});
const launch = ((dbg.configurationAttributes || {}).launch) || {};
check('launch attributes', () =>
  assert.deepStrictEqual(Object.keys(launch.properties || {}).sort(),
    ['cycles', 'historyMiB', 'includeDirs', 'program', 'stimulus', 'stopOnEntry', 'uartIn']));
check('launch types', () => {
  const types = Object.fromEntries(Object.entries(launch.properties).map(([k, v]) => [k, v.type]));
  assert.deepStrictEqual(types, {
    program: 'string', includeDirs: 'array', stimulus: 'string', uartIn: 'string',
    stopOnEntry: 'boolean', historyMiB: 'number', cycles: 'number',
  });
});
check('program required', () => assert.deepStrictEqual(launch.required, ['program']));
check('initial and snippet configurations', () => {
  const bodies = [...dbg.initialConfigurations, ...dbg.configurationSnippets.map((s) => s.body)];
  assert.ok(bodies.length >= 2);
  for (const b of bodies) {
    assert.strictEqual(b.type, 'zsm');
    assert.strictEqual(b.request, 'launch');
    assert.ok(typeof b.program === 'string' && b.program.length > 0, 'a program');
    for (const k of Object.keys(b))
      assert.ok(['type', 'request', 'name'].includes(k) || k in launch.properties, `unknown ${k}`);
  }
});
check('adapter path setting', () => {
  const p = pkg.contributes.configuration.properties['zsm.debugger.path'];
  assert.strictEqual(p.default, 'zarn');
  assert.strictEqual(p.scope, 'machine');
});

// ---- extension.js ------------------------------------------------------------------------------
const context = { subscriptions: [] };
Promise.resolve(extension.activate(context)).then(() => {
  check('language server unchanged', () => {
    assert.strictEqual(world.clients.length, 1);
    assert.deepStrictEqual(world.clients[0].server, { command: 'zarn', args: ['lsp'], options: { cwd: '/ws' } });
  });
  const factory = world.registered['factory:zsm'];
  const provider = world.registered['provider:zsm'];
  check('registered for type zsm', () => {
    assert.ok(factory && provider);
    assert.strictEqual(context.subscriptions.length, 2);
  });
  check('adapter on PATH by default', () => {
    const d = factory.createDebugAdapterDescriptor({ type: 'zsm' });
    assert.ok(d instanceof vscode.DebugAdapterExecutable);
    assert.deepStrictEqual({ ...d }, { command: 'zarn', args: ['dap'], options: { cwd: '/ws' } });
  });
  check('adapter path from the setting, no folder', () => {
    settings['zsm.debugger.path'] = '/opt/zarn/bin/zarn';
    world.folders = undefined;
    const d = factory.createDebugAdapterDescriptor({ type: 'zsm' });
    assert.deepStrictEqual({ ...d }, { command: '/opt/zarn/bin/zarn', args: ['dap'], options: {} });
  });
  check('F5 without launch.json', () => {
    world.editor = { document: { languageId: 'zsm', uri: { fsPath: '/ws/a.zsm' } } };
    const c = provider.resolveDebugConfiguration(undefined, {});
    assert.deepStrictEqual(c, {
      type: 'zsm', request: 'launch', name: 'Debug ZSM program', program: '/ws/a.zsm', stopOnEntry: true,
    });
  });
  check('a configuration given stays', () => {
    const given = { type: 'zsm', request: 'launch', name: 'x', program: 'b.zsm' };
    assert.deepStrictEqual(provider.resolveDebugConfiguration(undefined, { ...given }), given);
  });
  check('no ZSM editor: nothing filled in', () => {
    world.editor = { document: { languageId: 'c', uri: { fsPath: '/ws/a.c' } } };
    assert.deepStrictEqual(provider.resolveDebugConfiguration(undefined, {}), {});
  });
  if (failures.length > 0) {
    console.error(failures.join('\n'));
    process.exit(1);
  }
});
