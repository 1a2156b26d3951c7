// Going forwards and backwards: stepIn, next over a call and stepOut of one, stepBack and
// reverseContinue, and goToClock, each landing where a forward run of `zarn run` says.
'use strict';
const assert = require('assert');
const rig = require('./rig');

const DEMO = rig.source('demo/theremin.zsm');
const COUNT = rig.fixture('count.zsm');

describe('stepping', function () {
  let dc;
  beforeEach(async () => {
    dc = await rig.client();
  });
  afterEach(() => dc.stop());

  const pcOf = async (threadId) => parseInt((await rig.topFrame(dc, threadId)).instructionPointerReference, 16);
  // Every thread's PC at the end of a forward run of that many cycles.
  const forwardPcs = (cycles) => rig.runState(DEMO, ['--cycles', String(cycles)]).threads.map((t) => t.pc_0);
  const allPcs = async () => Promise.all([1, 2, 3, 4, 5, 6, 7, 8].map(pcOf));

  it('steps one instruction of a thread with stepIn', async () => {
    await rig.launch(dc, { program: DEMO, stopOnEntry: true });
    for (let cycle = 1; cycle <= 4; ++cycle) {
      const s = await rig.stopAfter(dc, () => dc.stepInRequest({ threadId: 2 }));
      assert.strictEqual(s.reason, 'step');
      assert.strictEqual(s.threadId, 2);
      assert.strictEqual(await rig.clockOf(dc, 2), cycle * 8);
      assert.deepStrictEqual(await allPcs(), forwardPcs(cycle));
    }
  });

  it('steps over a call with next and out of one with stepOut', async () => {
    await rig.launch(dc, { program: DEMO, stopOnEntry: true }, () =>
      dc.setBreakpointsRequest({ source: { path: DEMO }, breakpoints: [{ line: 72 }] }));
    await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual((await rig.topFrame(dc, 2)).line, 72);
    await dc.setBreakpointsRequest({ source: { path: DEMO }, breakpoints: [] });
    // next: the whole call of @delay, to the line after it.
    const over = await rig.stopAfter(dc, () => dc.nextRequest({ threadId: 2 }));
    assert.strictEqual(over.reason, 'step');
    assert.strictEqual(over.threadId, 2);
    const after = await rig.topFrame(dc, 2);
    assert.strictEqual(after.line, 73);
    const ret = parseInt(after.instructionPointerReference, 16);
    assert.strictEqual(await rig.clockOf(dc, 2), rig.hitClock(DEMO, ['--break', `0x${ret.toString(16)},t=1`]));
    // Into the next call with stepIn, then out of it with stepOut: back at the same place.
    let frames;
    do {
      await rig.stopAfter(dc, () => dc.stepInRequest({ threadId: 2 }));
      frames = (await dc.stackTraceRequest({ threadId: 2 })).body.stackFrames;
    } while (frames.length < 2);
    assert.match(frames[0].name, /@delay/);
    const out = await rig.stopAfter(dc, () => dc.stepOutRequest({ threadId: 2 }));
    assert.strictEqual(out.reason, 'step');
    const back = (await dc.stackTraceRequest({ threadId: 2 })).body.stackFrames;
    assert.strictEqual(back.length, 1);
    assert.strictEqual(back[0].line, 73);
    assert.strictEqual(await rig.clockOf(dc, 2), rig.hitClock(DEMO, ['--break', `0x${ret.toString(16)},t=1,skip=1`]));
    // Out of the top level there is nowhere to go.
    await rig.failing(dc.stepOutRequest({ threadId: 2 }));
  });

  it('pauses a run that would not end', async () => {
    await rig.launch(dc, { program: DEMO, stopOnEntry: true });
    const stopped = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    await new Promise((r) => setTimeout(r, 200));
    await dc.pauseRequest({ threadId: 1 });
    const s = (await stopped).body;
    assert.strictEqual(s.reason, 'pause');
    assert.ok(await rig.clockOf(dc, 1) > 0);
    // Stopped: the session answers again, and goes on from there.
    const step = await rig.stopAfter(dc, () => dc.stepInRequest({ threadId: 1 }));
    assert.strictEqual(step.reason, 'step');
  });

  it('steps back to where the forward steps were', async () => {
    await rig.launch(dc, { program: DEMO, stopOnEntry: true });
    await rig.stopAfter(dc, () => dc.customRequest('goToClock', { clock: 400 }));
    assert.strictEqual(await rig.clockOf(dc, 1), 400);
    assert.deepStrictEqual(await allPcs(), forwardPcs(50));
    for (let i = 0; i < 3; ++i) await rig.stopAfter(dc, () => dc.stepInRequest({ threadId: 1 }));
    for (let cycle = 52; cycle >= 49; --cycle) {
      const s = await rig.stopAfter(dc, () => dc.stepBackRequest({ threadId: 1 }));
      assert.strictEqual(s.reason, 'step');
      assert.strictEqual(await rig.clockOf(dc, 1), cycle * 8);
      assert.deepStrictEqual(await allPcs(), forwardPcs(cycle));
    }
  });

  it('runs back to the previous hit with reverseContinue', async () => {
    await rig.launch(dc, { program: COUNT, stopOnEntry: true }, () =>
      dc.setBreakpointsRequest({ source: { path: COUNT }, breakpoints: [{ line: 15 }] }));
    for (let i = 0; i < 3; ++i) await rig.stopAfter(dc, () => dc.continueRequest({ threadId: 1 }));
    assert.strictEqual(await rig.clockOf(dc, 1), rig.hitClock(COUNT, ['--break', '0x23,skip=2']));
    const r = await rig.stopAfter(dc, () => dc.reverseContinueRequest({ threadId: 1 }));
    assert.strictEqual(r.reason, 'breakpoint');
    assert.strictEqual(await rig.clockOf(dc, 1), rig.hitClock(COUNT, ['--break', '0x23,skip=1']));
    assert.strictEqual((await rig.topFrame(dc, 1)).line, 15);
    const eval0 = await dc.evaluateRequest({ expression: 's0', context: 'watch' });
    assert.strictEqual(eval0.body.result, '3');
  });

  it('goes to any clock of the session, forward and back', async () => {
    await rig.launch(dc, { program: DEMO, stopOnEntry: true });
    for (const clock of [800, 160, 1200, 0]) {
      const s = await rig.stopAfter(dc, () => dc.customRequest('goToClock', { clock }));
      assert.strictEqual(s.reason, 'goto');
      assert.strictEqual(await rig.clockOf(dc, 1), clock);
      assert.deepStrictEqual(await allPcs(), forwardPcs(clock / 8));
    }
    await rig.failing(dc.customRequest('goToClock', { clock: -8 }));
  });
});
