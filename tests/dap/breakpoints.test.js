// Breakpoints of every kind, each stopping where a forward run of `zarn run` with the same point
// stops: by source line (moved to the next instruction, on every address of an included line,
// refused in a removed block), with a condition, a hit condition and a log message; by label and
// by address; on memory and registers; and the exception filters.
'use strict';
const assert = require('assert');
const fs = require('fs');
const rig = require('./rig');

const HELLO = rig.source('examples/hello.zsm');
const DEMO = rig.source('demo/theremin.zsm');
const COUNT = rig.fixture('count.zsm');
const TWICE = rig.fixture('twice.zsm');
const PART = rig.fixture('part.zsm');

describe('breakpoints', function () {
  let dc;
  beforeEach(async () => {
    dc = await rig.client();
  });
  afterEach(() => dc.stop());

  // Launches stopped at entry with the breakpoints that setup sets.
  const start = (program, setup) => rig.launch(dc, { program, stopOnEntry: true }, setup);
  const cont = () => rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
  const lines = (path, list) => dc.setBreakpointsRequest({ source: { path }, breakpoints: list });

  it('stops at a source line at the clock of a forward run', async () => {
    let set;
    await start(HELLO, async () => {
      set = (await lines(HELLO, [{ line: 18 }])).body.breakpoints;
    });
    assert.strictEqual(set.length, 1);
    assert.strictEqual(set[0].verified, true);
    assert.strictEqual(set[0].line, 18);
    const hit = await cont();
    assert.strictEqual(hit.reason, 'breakpoint');
    assert.strictEqual(hit.threadId, 1);
    assert.strictEqual(hit.allThreadsStopped, true);
    assert.deepStrictEqual(hit.hitBreakpointIds, [set[0].id]);
    const top = await rig.topFrame(dc, 1);
    assert.strictEqual(top.line, 18);
    assert.strictEqual(top.source.path, HELLO);
    assert.strictEqual(await rig.clockOf(dc, 1), rig.hitClock(HELLO, ['--break', '0x25']));
    // The next hit is the next character's.
    await cont();
    assert.strictEqual(await rig.clockOf(dc, 1), rig.hitClock(HELLO, ['--break', '0x25,skip=1']));
  });

  it('moves a line without an instruction to the next one, refuses a removed block', async () => {
    let set;
    await start(DEMO, async () => {
      // 56 "@loop" of the tuner: its first instruction is on 57; 153 "@unused {" is removed.
      set = (await lines(DEMO, [{ line: 56 }, { line: 154 }, { line: 500 }])).body.breakpoints;
    });
    assert.strictEqual(set[0].verified, true);
    assert.strictEqual(set[0].line, 57);
    assert.strictEqual(set[1].verified, false);
    assert.ok(set[1].message && set[1].message.length > 0, 'a reason');
    assert.strictEqual(set[2].verified, false);
    await cont();
    assert.strictEqual((await rig.topFrame(dc, 1)).line, 57);
    // Setting the lines again replaces them: none left, the program runs on to its clock limit.
    const none = (await lines(DEMO, [])).body.breakpoints;
    assert.deepStrictEqual(none, []);
  });

  it('breaks at every address a line of an include used twice comes from', async () => {
    await start(TWICE, async () => {
      const set = (await lines(PART, [{ line: 2 }])).body.breakpoints;
      assert.strictEqual(set[0].verified, true);
    });
    const clocks = [];
    for (let i = 0; i < 2; ++i) {
      await cont();
      const top = await rig.topFrame(dc, 1);
      assert.strictEqual(top.source.path, PART);
      assert.strictEqual(top.line, 2);
      clocks.push(await rig.clockOf(dc, 1));
    }
    assert.deepStrictEqual(clocks, [rig.hitClock(TWICE, ['--break', '0x20']), rig.hitClock(TWICE, ['--break', '0x26'])]);
  });

  it('takes a condition, hit conditions and a log message', async () => {
    const table = [
      // breakpoint on line 15 (mem[@count] := s0, at 0x23), and the forward run's point
      [{ line: 15, condition: 's0 == 2' }, '0x23,if=s0==2'],
      [{ line: 15, hitCondition: '3' }, '0x23,skip=2'],
      [{ line: 15, hitCondition: '>= 4' }, '0x23,skip=3'],
      [{ line: 15, hitCondition: '% 2' }, '0x23,skip=1'],
    ];
    for (const [bp, point] of table) {
      const d = await rig.client();
      try {
        await rig.launch(d, { program: COUNT, stopOnEntry: true }, () =>
          d.setBreakpointsRequest({ source: { path: COUNT }, breakpoints: [bp] }));
        const hit = await rig.stopAfter(d, () => d.continueRequest({ threadId: 1 }));
        assert.strictEqual(hit.reason, 'breakpoint', JSON.stringify(bp));
        assert.strictEqual(await rig.clockOf(d, 1), rig.hitClock(COUNT, ['--break', point]), JSON.stringify(bp));
      } finally {
        await d.stop();
      }
    }
  });

  it('writes a log point\'s message in the console and goes on', async () => {
    await start(COUNT, () => lines(COUNT, [{ line: 15, logMessage: 'n={s0} at {clock}' }]));
    const end = await cont();
    assert.notStrictEqual(end.reason, 'breakpoint');
    const logged = rig.zarnRun(COUNT, ['--until-halt', '--break', '0x23,log="n={s0} at {clock}"', '--log', '-']).stderr;
    for (const n of [4, 3, 2, 1, 0]) {
      const m = new RegExp(`n=${n} at (\\d+)`).exec(logged);
      assert.ok(m, logged);
      await rig.outputHolds(dc, 'console', m[0]);
    }
  });

  it('stops at a label and at an address', async () => {
    const loop = rig.hitClock(COUNT, ['--break', '@main.loop']);
    await start(COUNT, async () => {
      const f = await dc.setFunctionBreakpointsRequest({ breakpoints: [{ name: '@main.loop' }, { name: '@nowhere' }] });
      assert.strictEqual(f.body.breakpoints[0].verified, true);
      assert.strictEqual(f.body.breakpoints[1].verified, false);
    });
    const hit = await cont();
    assert.ok(['breakpoint', 'function breakpoint'].includes(hit.reason), hit.reason);
    assert.strictEqual(await rig.clockOf(dc, 1), loop);
    await dc.setFunctionBreakpointsRequest({ breakpoints: [] });
    const i = await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x26' }] });
    assert.strictEqual(i.body.breakpoints[0].verified, true);
    const at = await cont();
    assert.ok(['breakpoint', 'instruction breakpoint'].includes(at.reason), at.reason);
    assert.strictEqual(await rig.clockOf(dc, 1), rig.hitClock(COUNT, ['--break', '0x26']));
    assert.strictEqual((await rig.topFrame(dc, 1)).line, 16);
  });

  it('stops at memory writes and reads and at a register write', async () => {
    const table = [
      // program, the name asked for (in the scope named, else as an expression), access, the
      // forward run's watch
      [COUNT, '@count', null, 'write', '@count,w'],
      [COUNT, '@count', null, 'readWrite', '@count,rw'],
      [HELLO, '@text', null, 'read', '@text,r'],
      [HELLO, '@text', 'Labels', 'read', '@text,r'],
      [rig.source('examples/countdown.zsm'), 'IO', 'Registers', 'write', 'reg=IO'],
    ];
    for (const [program, name, scope, access, watch] of table) {
      const d = await rig.client();
      try {
        await rig.launch(d, { program, stopOnEntry: true });
        const info = { name };
        if (scope) {
          const frame = (await d.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
          const scopes = (await d.scopesRequest({ frameId: frame.id })).body.scopes;
          info.variablesReference = scopes.find((s) => s.name === scope).variablesReference;
        }
        const r = (await d.dataBreakpointInfoRequest(info)).body;
        assert.ok(r.dataId, JSON.stringify(r));
        assert.ok(r.accessTypes.includes(access), JSON.stringify(r));
        const set = await d.setDataBreakpointsRequest({ breakpoints: [{ dataId: r.dataId, accessType: access }] });
        assert.strictEqual(set.body.breakpoints[0].verified, true);
        const hit = await rig.stopAfter(d, () => d.continueRequest({ threadId: 1 }));
        assert.strictEqual(hit.reason, 'data breakpoint', watch);
        assert.strictEqual(await rig.clockOf(d, 1), rig.hitClock(program, ['--watch', watch]), watch);
      } finally {
        await d.stop();
      }
    }
  });

  it('takes a data breakpoint on an expression and on a variable', async () => {
    await start(COUNT);
    const byExpr = (await dc.dataBreakpointInfoRequest({ name: '@count + 0' })).body;
    assert.ok(byExpr.dataId, JSON.stringify(byExpr));
    const frame = await rig.topFrame(dc, 1);
    const labels = (await rig.scopes(dc, frame.id)).Labels;
    const count = (await rig.vars(dc, labels.variablesReference))['@count'];
    const byVar = (await dc.dataBreakpointInfoRequest({ name: count.name, variablesReference: labels.variablesReference })).body;
    assert.strictEqual(byVar.dataId, byExpr.dataId);
    await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: byVar.dataId, accessType: 'write' }] });
    await cont();
    await cont();
    assert.strictEqual(await rig.clockOf(dc, 1), rig.hitClock(COUNT, ['--watch', '@count,w,skip=1']));
  });

  it('stops at the exception filters', async () => {
    const ERRORS = rig.source('examples/stack_errors.zsm');
    const table = [
      [ERRORS, 'stack-error', 'serr'],
      [ERRORS, 'error-register', 'err'],
      [HELLO, 'halt', 'hlt'],
    ];
    for (const [program, filter, watch] of table) {
      const d = await rig.client();
      try {
        await rig.launch(d, { program, stopOnEntry: true }, () =>
          d.setExceptionBreakpointsRequest({ filters: [filter] }));
        const hit = await rig.stopAfter(d, () => d.continueRequest({ threadId: 1 }));
        assert.strictEqual(hit.reason, 'exception', filter);
        assert.strictEqual(await rig.clockOf(d, hit.threadId), rig.hitClock(program, ['--watch', watch]), filter);
      } finally {
        await d.stop();
      }
    }
  });
});
