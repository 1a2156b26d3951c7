// A session's life: launch and its arguments, threads, program output, a failed launch with its
// error line, restart, the end of a session, and requests the protocol refuses.
'use strict';
const assert = require('assert');
const fs = require('fs');
const rig = require('./rig');

const HELLO = rig.source('examples/hello.zsm');
const DEMO = rig.source('demo/theremin.zsm');

describe('session', function () {
  let dc;
  beforeEach(async () => {
    dc = await rig.client();
  });
  afterEach(() => dc && dc.stop());

  it('launches stopped at clock 0 with the capabilities of a reversible debugger', async () => {
    const entry = await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    assert.strictEqual(entry.reason, 'entry');
    assert.strictEqual(entry.threadId, 1);
    assert.strictEqual(entry.allThreadsStopped, true);
    assert.strictEqual(await rig.clockOf(dc, 1), 0);
    const caps = dc.capabilities;
    for (const c of ['supportsConfigurationDoneRequest', 'supportsStepBack', 'supportsDataBreakpoints',
      'supportsConditionalBreakpoints', 'supportsHitConditionalBreakpoints', 'supportsLogPoints',
      'supportsFunctionBreakpoints', 'supportsInstructionBreakpoints', 'supportsReadMemoryRequest',
      'supportsWriteMemoryRequest', 'supportsDisassembleRequest', 'supportsSetVariable',
      'supportsLoadedSourcesRequest', 'supportsEvaluateForHovers'])
      assert.strictEqual(caps[c], true, c);
    assert.ok(!caps.supportsGotoTargetsRequest, 'goto means "set the next statement": not served');
    assert.deepStrictEqual(caps.exceptionBreakpointFilters.map((f) => f.filter).sort(),
      ['error-register', 'halt', 'interrupt', 'stack-error']);
  });

  it('runs to the end without stopOnEntry: UART output as stdout, every thread halted', async () => {
    const stopped = dc.waitForEvent('stopped');
    await rig.launch(dc, { program: HELLO });
    const s = (await stopped).body;
    assert.strictEqual(s.allThreadsStopped, true);
    await rig.outputHolds(dc, 'stdout', 'Hello, world!\n');
    assert.strictEqual(rig.outputText(dc, 'stdout'), rig.zarnRun(HELLO, ['--until-halt']).stdout);
    const threads = (await dc.threadsRequest()).body.threads;
    assert.strictEqual(threads.length, 8);
    for (const t of threads) assert.match(t.name, /\(halted\)$/, t.name);
  });

  it('names the eight threads by number and place', async () => {
    await rig.launch(dc, { program: DEMO, stopOnEntry: true });
    await rig.stopAfter(dc, () => dc.customRequest('goToClock', { clock: 2000 }));
    const threads = (await dc.threadsRequest()).body.threads;
    assert.deepStrictEqual(threads.map((t) => t.id), [1, 2, 3, 4, 5, 6, 7, 8]);
    const state = rig.runState(DEMO, ['--cycles', '250']);
    threads.forEach((t, i) => {
      const th = state.threads[i];
      const at = th.pc_label !== '' ? th.pc_label : `0x${th.pc_0.toString(16)}`;
      assert.strictEqual(t.name.replace(/ \(halted\)$/, ''), `thread ${i} ${at}`);
    });
    // Thread 3 has written its banner and halted; thread 0 never halts.
    assert.strictEqual(threads[3].name, `thread 3 ${state.threads[3].pc_label} (halted)`);
    assert.doesNotMatch(threads[0].name, /halted/);
  });

  it('takes the UART input, the stimulus and the clock limit of the launch', async () => {
    const stim = rig.source('examples/pitch_sweep.stim');
    const want = rig.zarnRun(DEMO, ['--uart-in', 'abc', '--stim', stim, '--cycles', '2000']).stdout;
    assert.match(want, /!/);  // the stimulus's interrupt
    const stopped = dc.waitForEvent('stopped');
    await rig.launch(dc, { program: DEMO, uartIn: 'abc', stimulus: stim, cycles: 2000 });
    const s = (await stopped).body;
    assert.strictEqual(s.allThreadsStopped, true);
    assert.strictEqual(await rig.clockOf(dc, 1), 2000 * 8);
    await rig.outputHolds(dc, 'stdout', want);
    assert.strictEqual(rig.outputText(dc, 'stdout'), want);
  });

  it('shows the words of the LCD FIFO in the console', async () => {
    const want = rig.zarnRun(DEMO, ['--cycles', '500', '--lcd', '-', '--uart', '/dev/null']).stdout
      .trim().split('\n').map((w) => parseInt(w, 16));
    assert.strictEqual(want.length, 13);  // "ZARN theremin"
    const stopped = dc.waitForEvent('stopped');
    await rig.launch(dc, { program: DEMO, cycles: 500 });
    await stopped;
    const lcd = dc.outputs.filter((o) => o.category === 'console' && /^LCD /.test(o.output));
    assert.deepStrictEqual(lcd.map((o) => parseInt(o.output.slice(4), 16)), want);
  });

  it('fails a launch that does not assemble with the error line, warnings in the console', async () => {
    fs.writeFileSync('bad.zsm', 'nop\ns0 := 0x1ffffffff\npc := @nowhere\n');
    await dc.initializeRequest({ adapterID: 'zsm', linesStartAt1: true, columnsStartAt1: true });
    const message = await rig.failing(dc.launchRequest({ program: 'bad.zsm' }));
    const want = rig.zarnRun('bad.zsm', []).stderr.split('\n').find((l) => l.includes(': error: '));
    assert.strictEqual(message, want);
    assert.match(message, /^bad\.zsm:3: error: LBL_1: /);
    await rig.outputHolds(dc, 'console', 'bad.zsm:2: warning: ');
    // Nothing runs without a program.
    assert.match(await rig.failing(dc.threadsRequest()), /launch/);
  });

  it('shows the warnings of an assembly in the debug console', async () => {
    fs.writeFileSync('warn.zsm', 'nop\ns0 := s1 << 40\nhlt\n');
    const want = rig.zarnRun('warn.zsm', ['--cycles', '1']).stderr.trim();
    assert.match(want, /^warn\.zsm:2: warning: /);
    await rig.launch(dc, { program: 'warn.zsm', stopOnEntry: true });
    await rig.outputHolds(dc, 'console', want + '\n');
  });

  it('fails a launch of a file that is not there, and of bad arguments', async () => {
    await dc.initializeRequest({ adapterID: 'zsm' });
    assert.match(await rig.failing(dc.launchRequest({ program: 'no_such.zsm' })), /no_such\.zsm/);
    await rig.failing(dc.launchRequest({}));
    await rig.failing(dc.launchRequest({ program: HELLO, includeDirs: 'lib' }));
    await rig.failing(dc.launchRequest({ program: HELLO, cycles: -1 }));
    await rig.failing(dc.launchRequest({ program: HELLO, historyMiB: 'big' }));
  });

  it('restarts with the program assembled again, breakpoints kept', async () => {
    fs.copyFileSync(rig.fixture('count.zsm'), 'count.zsm');
    await rig.launch(dc, { program: 'count.zsm', stopOnEntry: true }, async () => {
      const r = await dc.setBreakpointsRequest({ source: { path: 'count.zsm' }, breakpoints: [{ line: 16 }] });
      assert.strictEqual(r.body.breakpoints[0].verified, true);
    });
    await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    // The file changes on disk: one more instruction before the loop moves the hlt's address.
    fs.writeFileSync('count.zsm', fs.readFileSync('count.zsm', 'utf8').replace('  s0 := 5\n', '  s0 := 5\n  nop\n'));
    const entry = await rig.stopAfter(dc, () => dc.restartRequest({}));
    assert.strictEqual(await rig.clockOf(dc, 1), 0);
    assert.ok(entry);
    const hit = await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(hit.reason, 'breakpoint');
    assert.strictEqual((await rig.topFrame(dc, 1)).line, 16);
  });

  it('ends cleanly on terminate and disconnect', async () => {
    await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    const terminated = dc.waitForEvent('terminated');
    await dc.terminateRequest();
    await terminated;
    const exited = new Promise((resolve) => dc._adapterProcess.on('exit', (code) => resolve(code)));
    await dc.disconnectRequest({});
    // Answered still, until the client lets it go: then status 0.
    await dc.disconnectRequest({});
    dc._adapterProcess.stdin.end();
    assert.strictEqual(await exited, 0);
    dc = null;
  });

  it('ends with status 0 when the input ends', async () => {
    await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    const exited = new Promise((resolve) => dc._adapterProcess.on('exit', (code) => resolve(code)));
    dc._adapterProcess.stdin.end();
    assert.strictEqual(await exited, 0);
    dc = null;
  });
});

describe('protocol errors', function () {
  let dc;
  beforeEach(async () => {
    dc = await rig.client();
  });
  afterEach(() => dc.stop());

  it('refuses a request before initialize, then serves the session', async () => {
    assert.match(await rig.failing(dc.threadsRequest()), /initialize/);
    assert.match(await rig.failing(dc.launchRequest({ program: HELLO })), /initialize/);
    const entry = await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    assert.strictEqual(entry.reason, 'entry');
  });

  it('answers an unknown command and bad arguments without ending', async () => {
    await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    assert.match(await rig.failing(dc.customRequest('noSuchRequest', {})), /noSuchRequest/);
    assert.match(await rig.failing(dc.gotoRequest({ threadId: 1, targetId: 1 })), /goto/);
    for (const [name, args] of [
      ['stackTrace', { threadId: 'one' }],
      ['stackTrace', { threadId: 9 }],
      ['scopes', { frameId: -3 }],
      ['variables', { variablesReference: 1e9 }],
      ['next', { threadId: 'x' }],
      ['next', {}],
      ['readMemory', { memoryReference: 'nowhere', count: 4 }],
      ['setBreakpoints', { source: {}, breakpoints: 'all' }],
      ['goToClock', { clock: 'soon' }],
      ['evaluate', { expression: '((' }],
    ])
      await rig.failing(dc.customRequest(name, args));
    // Still serving.
    assert.strictEqual((await dc.threadsRequest()).body.threads.length, 8);
  });
});
