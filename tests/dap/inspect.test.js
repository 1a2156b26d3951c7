// What a stopped session shows, checked against `zarn run --state` at the same clock: the call
// stack through a call, the scopes and variables, changes made through setVariable and
// writeMemory, expressions and console commands, the disassembly and the program's sources.
'use strict';
const assert = require('assert');
const rig = require('./rig');

const HELLO = rig.source('examples/hello.zsm');
const DEMO = rig.source('demo/theremin.zsm');
const COUNT = rig.fixture('count.zsm');
const TWICE = rig.fixture('twice.zsm');
const PART = rig.fixture('part.zsm');

// A value as the variables show it, without quotes around a text.
const plain = (v) => String(v.value).replace(/^"(.*)"$/, '$1');

describe('inspection', function () {
  let dc;
  beforeEach(async () => {
    dc = await rig.client();
  });
  afterEach(() => dc.stop());

  // Stopped at the first hit of a forward run's --break point (an address or label, t=THREAD).
  async function stopAt(program, point, threadId) {
    await rig.launch(dc, { program, stopOnEntry: true });
    const [at, ...opts] = point.split(',');
    const thread = opts.find((o) => o.startsWith('t='));
    if (at.startsWith('@')) {
      await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: at }] });
    } else {
      await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: at }] });
    }
    let hit;
    do {
      hit = await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    } while (thread && hit.threadId !== Number(thread.slice(2)) + 1);
    assert.strictEqual(hit.threadId, threadId);
    return rig.runState(program, ['--break', point]);
  }

  it('shows the call stack through a call, each frame with its source line', async () => {
    const state = await stopAt(DEMO, '@delay.spin,t=1', 2);
    const frames = (await dc.stackTraceRequest({ threadId: 2 })).body.stackFrames;
    const want = state.threads[1].frames;
    assert.strictEqual(frames.length, 2);
    assert.deepStrictEqual(frames.map((f) => [f.source.path, f.line]), want.map((f) => [f.file, f.line]));
    assert.deepStrictEqual(frames.map((f) => parseInt(f.instructionPointerReference, 16)), want.map((f) => f.at));
    assert.match(frames[0].name, /@delay/);
    assert.match(frames[1].name, /@counter/);
    // A page of the stack: the outer frame alone.
    const page = (await dc.stackTraceRequest({ threadId: 2, startFrame: 1, levels: 1 })).body;
    assert.strictEqual(page.stackFrames.length, 1);
    assert.strictEqual(page.stackFrames[0].line, 72);
    assert.strictEqual(page.totalFrames, 2);
  });

  it('shows variables equal to zarn run --state at the same clock', async () => {
    const state = await stopAt(DEMO, '@delay.spin,t=1', 2);
    assert.strictEqual(await rig.clockOf(dc, 2), state.clocks);
    for (let t = 0; t < 8; ++t) {
      const th = state.threads[t];
      const frame = await rig.topFrame(dc, t + 1);
      const sc = await rig.scopes(dc, frame.id);
      assert.deepStrictEqual(Object.keys(sc), ['Stacks', 'Thread', 'Registers', 'Labels']);
      const stacks = await rig.vars(dc, sc.Stacks.variablesReference);
      for (const sk of th.stacks) {
        const v = stacks[`s${sk.stack}`];
        assert.ok(v && v.variablesReference > 0, `thread ${t} s${sk.stack}`);
        const inner = await rig.vars(dc, v.variablesReference);
        const where = `thread ${t} s${sk.stack}`;
        assert.strictEqual(plain(inner.level), String(sk.level), where);
        assert.strictEqual(plain(inner.pop_er), String(sk.pop_er), where);
        assert.strictEqual(plain(inner.psh_er), String(sk.psh_er), where);
        const entries = Object.keys(inner).filter((k) => /^\[\d+\]$/.test(k));
        assert.deepStrictEqual(entries.map((k) => plain(inner[k])), sk.entries.map(String), where);
      }
      const thread = await rig.vars(dc, sc.Thread.variablesReference);
      assert.strictEqual(plain(thread.pc_0), String(th.pc_0), `thread ${t}`);
      assert.strictEqual(plain(thread.pc_label), th.pc_label, `thread ${t}`);
      assert.strictEqual(plain(thread.text), th.text, `thread ${t}`);
      assert.strictEqual(plain(thread.armed), String(th.armed), `thread ${t}`);
      assert.strictEqual(plain(thread.insvc), String(th.insvc), `thread ${t}`);
      if (t === 1) {
        const regs = await rig.vars(dc, sc.Registers.variablesReference);
        for (const r of state.registers.filter((x) => x.name !== ''))
          assert.strictEqual(plain(regs[r.name]), String(r.rd), r.name);
        const labels = await rig.vars(dc, sc.Labels.variablesReference);
        const names = state.symbols.filter((s) => s.kind === 'label' && s.value !== null).map((s) => s.name);
        for (const n of names) assert.ok(n in labels, n);
        assert.strictEqual(plain(labels['@irq_count']), '0');
      }
    }
  });

  it('changes stack entries, registers and labelled memory with setVariable', async () => {
    await stopAt(COUNT, '0x23', 1);  // s0 is 4, about to be written to @count
    const frame = await rig.topFrame(dc, 1);
    const sc = await rig.scopes(dc, frame.id);
    const s0 = (await rig.vars(dc, sc.Stacks.variablesReference)).s0;
    await dc.setVariableRequest({ variablesReference: s0.variablesReference, name: '[0]', value: '40' });
    const labels = sc.Labels.variablesReference;
    await dc.setVariableRequest({ variablesReference: labels, name: '@count', value: '0x77' });
    await dc.setVariableRequest({ variablesReference: sc.Registers.variablesReference, name: 'IO', value: '9' });
    const ev = async (e) => (await dc.evaluateRequest({ expression: e, frameId: frame.id, context: 'watch' })).body.result;
    assert.strictEqual(await ev('s0'), '40');
    assert.strictEqual(await ev('mem32[@count]'), String(0x77));
    assert.strictEqual(plain((await rig.vars(dc, labels))['@count']), String(0x77));
    // The program goes on with what was set: the write stores 40.
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x26' }] });
    await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(await ev('mem32[@count]'), '40');
    await rig.failing(dc.setVariableRequest({ variablesReference: labels, name: '@count', value: 'lots' }));
  });

  it('evaluates expressions for hovers and watches, and console commands', async () => {
    const state = await stopAt(HELLO, '0x25', 1);
    const frame = await rig.topFrame(dc, 1);
    const ev = (expression, context) => dc.evaluateRequest({ expression, frameId: frame.id, context });
    assert.strictEqual((await ev('s0', 'hover')).body.result, String(state.threads[0].stacks[0].entries[0]));
    assert.strictEqual((await ev('mem8[@text] + 1', 'watch')).body.result, String('H'.charCodeAt(0) + 1));
    assert.strictEqual((await ev('clock', 'repl')).body.result, String(state.clocks));
    await rig.failing(ev('s0 +', 'watch'));
    // A console line that begins with ">" is a command of the simulator; "quit" is refused.
    // "N clk" goes to clock N, forward or back.
    for (const clock of [200, 10]) {
      await rig.stopAfter(dc, () => ev(`>${clock} clk`, 'repl'));
      assert.strictEqual(await rig.clockOf(dc, 1), clock);
    }
    await rig.failing(ev('>quit', 'repl'));
    assert.strictEqual((await dc.threadsRequest()).body.threads.length, 8);
  });

  it('reads and writes memory by reference', async () => {
    await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    const text = (await dc.evaluateRequest({ expression: '@text', context: 'watch' })).body;
    const ref = text.memoryReference || '@text';
    const read = async (count) => {
      const r = (await dc.customRequest('readMemory', { memoryReference: ref, count })).body;
      return Buffer.from(r.data, 'base64').toString('latin1');
    };
    assert.strictEqual(await read(14), 'Hello, world!\n');
    const w = await dc.customRequest('writeMemory', { memoryReference: ref, offset: 0, data: Buffer.from('J').toString('base64') });
    assert.strictEqual(w.success, true);
    assert.strictEqual(await read(5), 'Jello');
    // The program sends what memory now holds.
    await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    await rig.outputHolds(dc, 'stdout', 'Jello, world!\n');
    await rig.failing(dc.customRequest('readMemory', { memoryReference: '@nowhere', count: 4 }));
  });

  it('disassembles with labels and source lines', async () => {
    await rig.launch(dc, { program: HELLO, stopOnEntry: true });
    const list = (await dc.disassembleRequest({ memoryReference: '0x1d', instructionCount: 8 })).body.instructions;
    assert.strictEqual(list.length, 8);
    const at = Object.fromEntries(list.map((i) => [parseInt(i.address, 16), i]));
    assert.deepStrictEqual(Object.keys(at).map(Number), [0x1d, 0x20, 0x23, 0x25, 0x28, 0x2b, 0x2e, 0x31]);
    assert.strictEqual(at[0x1d].symbol, '@main');
    assert.strictEqual(at[0x23].symbol, '@main.next');
    assert.strictEqual(at[0x25].instruction, 'reg[0x4] := P0');
    assert.strictEqual(at[0x25].instructionBytes.replace(/\s/g, '').toLowerCase(), 'b90804');
    assert.match(at[0x2e].instruction, /@main\.next/);
    assert.strictEqual(at[0x1d].location.path, HELLO);
    assert.deepStrictEqual(list.slice(0, 7).map((i) => i.line), [14, 15, 17, 18, 19, 20, 21]);
    // An offset back from a reference lands on the starts of the instructions before it.
    const back = (await dc.disassembleRequest({ memoryReference: '0x25', instructionOffset: -2, instructionCount: 3 })).body.instructions;
    assert.deepStrictEqual(back.map((i) => parseInt(i.address, 16)), [0x20, 0x23, 0x25]);
  });

  it('lists the program\'s files, includes too', async () => {
    await rig.launch(dc, { program: TWICE, stopOnEntry: true });
    const sources = (await dc.customRequest('loadedSources', {})).body.sources;
    assert.deepStrictEqual(sources.map((s) => s.path).sort(), [PART, TWICE].sort());
  });
});
