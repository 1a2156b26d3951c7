// What the client tests share: an adapter session of the built `zarn dap` through the protocol
// client of @vscode/debugadapter-testsupport, and forward runs of `zarn run` to compare with.
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ZARN = process.env.ZARN;
const SRC = process.env.ZARN_SOURCE_DIR;

// A file of the source tree by its path there ("examples/hello.zsm"), as an absolute path.
function source(rel) {
  return path.join(SRC, rel);
}
const fixture = (name) => source(path.join('tests', 'dap', 'fixtures', name));

// A client with the adapter started, in the working folder (a scratch folder of run.sh).
async function client() {
  const dc = new DebugClient(ZARN, 'dap', 'zsm', { cwd: process.cwd() });
  dc.defaultTimeout = 10000;
  dc.outputs = [];
  dc.on('output', (e) => dc.outputs.push(e.body));
  await dc.start();
  return dc;
}

// Initialize, launch, what setup does (setting breakpoints), configurationDone; resolves with the
// first stopped event's body when stopOnEntry asks for one.
async function launch(dc, args, setup) {
  const initialized = dc.waitForEvent('initialized');
  const init = await dc.initializeRequest({
    adapterID: 'zsm',
    clientID: 'mocha',
    linesStartAt1: true,
    columnsStartAt1: true,
    pathFormat: 'path',
    supportsMemoryReferences: true,
  });
  const entry = args.stopOnEntry ? dc.waitForEvent('stopped') : null;
  await dc.launchRequest({ noDebug: false, ...args });
  await initialized;
  if (setup) await setup();
  await dc.configurationDoneRequest();
  dc.capabilities = init.body;
  return entry ? (await entry).body : null;
}

// The stopped event that the request made by fn brings.
async function stopAfter(dc, fn) {
  const stopped = dc.waitForEvent('stopped');
  await fn();
  return (await stopped).body;
}

// A request that must fail: the error's message.
async function failing(promise) {
  let message = null;
  try {
    await promise;
  } catch (e) {
    message = e.message;
  }
  assert.notStrictEqual(message, null, 'the request succeeded');
  return message;
}

// The session clock: the expression `clock` evaluated in the thread's top frame.
async function clockOf(dc, threadId) {
  const frames = (await dc.stackTraceRequest({ threadId })).body.stackFrames;
  const r = await dc.evaluateRequest({ expression: 'clock', frameId: frames[0].id, context: 'watch' });
  return Number(r.body.result);
}

// The top frame of a thread.
async function topFrame(dc, threadId) {
  return (await dc.stackTraceRequest({ threadId })).body.stackFrames[0];
}

// Variables of a reference as name -> variable.
async function vars(dc, variablesReference) {
  const list = (await dc.variablesRequest({ variablesReference })).body.variables;
  return Object.fromEntries(list.map((v) => [v.name, v]));
}

// The scopes of a frame as name -> scope.
async function scopes(dc, frameId) {
  const list = (await dc.scopesRequest({ frameId })).body.scopes;
  return Object.fromEntries(list.map((s) => [s.name, s]));
}

// `zarn run FILE ARGS... --no-files`: its exit status, standard output and error.
function zarnRun(file, args) {
  const r = cp.spawnSync(ZARN, ['run', file, '--no-files', ...args], { encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// The --state JSON of a forward run.
function runState(file, args) {
  const out = path.join(process.cwd(), `state_${process.pid}_${Date.now()}.json`);
  const r = zarnRun(file, [...args, '--state', out]);
  assert.ok(fs.existsSync(out), r.stderr);
  const state = JSON.parse(fs.readFileSync(out, 'utf8'));
  fs.unlinkSync(out);
  return state;
}

// The clock that a forward run with a point stops at (its hit line on standard error).
function hitClock(file, args) {
  const r = zarnRun(file, args);
  assert.strictEqual(r.status, 4, r.stderr);
  const m = /, clock (\d+)\s*$/.exec(r.stderr.trim());
  assert.ok(m, r.stderr);
  return Number(m[1]);
}

// Every console output collected so far, joined.
function outputText(dc, category) {
  return dc.outputs.filter((o) => o.category === category).map((o) => o.output).join('');
}

// Waits until the collected output of a category holds text.
async function outputHolds(dc, category, text, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  while (!outputText(dc, category).includes(text)) {
    assert.ok(Date.now() < until, `no ${JSON.stringify(text)} in ${category}: ${JSON.stringify(outputText(dc, category))}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

module.exports = {
  source, fixture, client, launch, stopAfter, failing, clockOf, topFrame, vars, scopes, zarnRun,
  runState, hitClock, outputText, outputHolds,
};
