// The adapter's speed through a real client, on the demo program: the round trip of a step
// (next, stepBack) with its stopped event and a stackTrace, and a continue against `zarn run`
// with the same point. Run with the client tools of the adapter's tests installed:
//   NODE_PATH=~/.cache/zarn_sim/dap-tools/node_modules node bench/dap/round_trip.js build/zarn
'use strict';
const cp = require('child_process');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const zarn = path.resolve(process.argv[2] || 'build/zarn');
const demo = path.resolve(__dirname, '..', '..', 'demo', 'theremin.zsm');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

async function session(args) {
  const dc = new DebugClient(zarn, 'dap', 'zsm');
  await dc.start();
  const initialized = dc.waitForEvent('initialized');
  await dc.initializeRequest({ adapterID: 'zsm', linesStartAt1: true, columnsStartAt1: true });
  const entry = dc.waitForEvent('stopped');
  await dc.launchRequest({ program: demo, stopOnEntry: true, ...args });
  await initialized;
  return { dc, entry };
}

async function roundTrips(dc, request, n) {
  const times = [];
  for (let i = 0; i < n; ++i) {
    const t0 = process.hrtime.bigint();
    const stopped = dc.waitForEvent('stopped');
    await dc[request]({ threadId: 1 });
    await stopped;
    await dc.stackTraceRequest({ threadId: 1 });
    times.push(ms(t0));
  }
  return times;
}

(async () => {
  const N = 200;
  {
    const { dc, entry } = await session({});
    await dc.configurationDoneRequest();
    await entry;
    const next = await roundTrips(dc, 'nextRequest', N);
    const back = await roundTrips(dc, 'stepBackRequest', N);
    console.log(`next + stopped + stackTrace: median ${median(next).toFixed(2)} ms (${N})`);
    console.log(`stepBack + stopped + stackTrace: median ${median(back).toFixed(2)} ms (${N})`);
    await dc.stop();
  }
  // A long continue with a point that never hits, against zarn run with the same point: processor
  // time (user and system) of each, as the machine may be shared.
  const cycles = 2000000;
  const runs = [];
  const conts = [];
  const cpuOf = (pid) => {
    const f = require('fs').readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(f[11]) + Number(f[12])) * 10;  // utime and stime, in ms at 100 ticks a second
  };
  for (let k = 0; k < 5; ++k) {
    const r = cp.spawnSync('/usr/bin/time', ['-f', '%U %S', zarn, 'run', demo, '--no-files', '--cycles',
      String(cycles), '--break', '0x3ff0', '--uart', '/dev/null'], { encoding: 'utf8' });
    const [u, sy] = r.stderr.trim().split('\n').pop().split(' ').map(Number);
    runs.push((u + sy) * 1000);
    const { dc, entry } = await session({ cycles });
    await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x3ff0' }] });
    await dc.configurationDoneRequest();
    await entry;
    const stopped = dc.waitForEvent('stopped', 60000);
    const before = cpuOf(dc._adapterProcess.pid);
    await dc.continueRequest({ threadId: 1 });
    await stopped;
    conts.push(cpuOf(dc._adapterProcess.pid) - before);
    await dc.stop();
  }
  const r = median(runs);
  const c = median(conts);
  console.log(`zarn run, ${cycles} cycles: median ${r.toFixed(0)} ms of processor time (with assembly and start)`);
  console.log(`continue, ${cycles} cycles: median ${c.toFixed(0)} ms of processor time; ${((100 * r) / c).toFixed(1)} % of zarn run's speed`);
})();
