// The class server under a class's load, on 127.0.0.1 only and bounded in
// count and time: STUDENTS simulated students join and each sends a chunk
// of 2 s of recording every INTERVAL ms (2000 is the real pace; less
// compresses the run), CHUNKS each, while a teacher polls the class table.
// Reports: chunks lost (every acknowledged chunk must be in the stored
// recording, byte for byte), the acknowledgement latency (median, p99,
// worst), how far the teacher's table lags behind an acknowledged chunk
// (p99, worst), and the server's CPU and memory and its replay workers'.
//
//   node tests/server/load_test.mjs --build DIR --site DIR [--store sqlite|postgres|two-servers]
//     [--students 300] [--chunks 300] [--interval-ms 2000] [--no-limits]
//
// postgres and two-servers use the database in VONAR_TEST_POSTGRES
// (tests/server/with-postgres); two-servers starts two vonar-server
// processes on it and sends each student's chunks to them in turn.
// Exits 1 when a chunk is lost, the p99 latency is 50 ms or more, or the
// table lags 2 s or more behind a chunk (unless --no-limits).
import { parseArgs } from 'node:util';

import {
  percentile, processFigures, recordingChunks, sleep, startServer, Student, teacher, tempDir,
} from './class_client.mjs';

const { values: o } = parseArgs({
  options: {
    build: { type: 'string' }, site: { type: 'string' }, store: { type: 'string', default: 'sqlite' },
    students: { type: 'string', default: '300' }, chunks: { type: 'string', default: '300' },
    'interval-ms': { type: 'string', default: '2000' }, 'no-limits': { type: 'boolean', default: false },
  },
});
const students = Number(o.students);
const chunks = Number(o.chunks);
const interval = Number(o['interval-ms']);
if (!o.build || !o.site || !(students >= 1 && students <= 1000) || !(chunks >= 1 && chunks <= 2000) ||
    !(interval >= 10 && interval <= 10000)) {
  console.error('usage: load_test.mjs --build DIR --site DIR [--store sqlite|postgres|two-servers] ' +
    '[--students 1..1000] [--chunks 1..2000] [--interval-ms 10..10000]');
  process.exit(2);
}
const log = (message) => console.log(`load_test[${o.store}]: ${message}`);

const work = tempDir('load');
let database;
if (o.store === 'sqlite') {
  database = `${work}/class.sqlite`;
} else {
  database = process.env.VONAR_TEST_POSTGRES;
  if (!database) {
    console.error('load_test: VONAR_TEST_POSTGRES names no PostgreSQL (run it under tests/server/with-postgres)');
    process.exit(2);
  }
}
const servers = [];
const args = ['--join-limit', '100000', ...(process.env.VONAR_LOAD_SERVER_ARGS || '').split(' ').filter(Boolean)];
servers.push(await startServer({ build: o.build, site: o.site, database, args, work }));
if (o.store === 'two-servers') {
  servers.push(await startServer({ build: o.build, site: o.site, database, args, work: tempDir('load-b') }));
}
const bases = servers.map((s) => s.url);
let status = 0;

try {
  const teach = await teacher(bases[bases.length - 1]);
  const code = await teach.newClass('Belastingsproef');
  const class_ = [];
  for (let i = 0; i < students; i += 1) class_.push(new Student(bases, `Leerling ${String(i + 1).padStart(3, '0')}`, code));
  for (let i = 0; i < students; i += 50) await Promise.all(class_.slice(i, i + 50).map((s) => s.join()));
  log(`${students} students joined class ${code} on ${bases.length} server${bases.length > 1 ? 's' : ''}`);

  // The teacher's table: when does it first show each chunk replayed?
  const lags = [];
  const seen = new Map();
  const bySession = new Map(class_.map((s) => [s.session, s]));
  let polling = true;
  const poller = (async () => {
    while (polling) {
      const table = await teach.table(code).catch(() => null);
      const now = Date.now();
      for (const row of table ? table.rows : []) {
        const student = bySession.get(row.session);
        const before = seen.get(row.session) || 0;
        for (let seq = before + 1; seq <= row.replayed_chunks; seq += 1) {
          if (student.ackTimes[seq]) lags.push(now - student.ackTimes[seq]);
        }
        if (row.replayed_chunks > before) seen.set(row.session, row.replayed_chunks);
      }
      await sleep(200);
    }
  })();

  // Figures sampled once a second.
  const samples = [];
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      samples.push(servers.map((s) => processFigures(s.pid)));
      await sleep(1000);
    }
  })();
  const before = servers.map((s) => processFigures(s.pid));

  const pieces = class_.map((_, i) => recordingChunks(chunks, 200, i));
  const started = Date.now();
  await Promise.all(class_.map(async (student, i) => {
    const offset = Math.floor((i / students) * interval);
    for (let seq = 1; seq <= chunks; seq += 1) {
      const due = started + offset + (seq - 1) * interval;
      const wait = due - Date.now();
      if (wait > 0) await sleep(wait);
      await student.send(seq, pieces[i][seq - 1]);
    }
  }));
  const sendingSeconds = (Date.now() - started) / 1000;
  const after = servers.map((s) => processFigures(s.pid));

  // The table catches up with the last chunks.
  const caughtUp = Date.now();
  while (Date.now() - caughtUp < 30000) {
    const table = await teach.table(code);
    if (table.rows.every((r) => r.replayed_chunks === chunks)) break;
    await sleep(200);
  }
  polling = false;
  sampling = false;
  await poller;
  await sampler;

  // Nothing acknowledged is lost: each stored recording is what was sent.
  let lost = 0;
  for (const student of class_) {
    const stored = await teach.recording(student.session);
    const sent = student.sent.join('');
    if (stored !== sent || student.sent.length !== chunks) {
      lost += Math.max(1, chunks - student.sent.length);
      log(`FAIL: ${student.name}: ${student.sent.length} chunks acknowledged, the stored recording ` +
          `${stored === sent ? 'matches' : 'differs'}`);
    }
  }
  const table = await teach.table(code);
  const unreplayed = table.rows.filter((r) => r.replayed_chunks !== chunks || r.error).length;

  const latencies = class_.flatMap((s) => s.latencies);
  const p50 = percentile(latencies, 50);
  const p99 = percentile(latencies, 99);
  const worst = Math.max(...latencies);
  const lag99 = percentile(lags, 99);
  const lagWorst = Math.max(...lags);
  const total = students * chunks;
  const mb = (bytes) => (bytes / 1048576).toFixed(1);
  log(`${total} chunks (${(chunks * 2 / 60).toFixed(1)} min of recording each) sent in ${sendingSeconds.toFixed(1)} s ` +
      `(${(total / sendingSeconds).toFixed(0)} a second), ${lost} lost, ${unreplayed} sessions not replayed to the end, ` +
      `${class_.reduce((n, s) => n + s.failures, 0)} sent again`);
  log(`acknowledgement latency: median ${p50.toFixed(2)} ms, p99 ${p99.toFixed(2)} ms, worst ${worst.toFixed(2)} ms`);
  log(`the teacher's table behind an acknowledged chunk: p99 ${lag99} ms, worst ${lagWorst} ms (polled every 200 ms)`);
  servers.forEach((s, k) => {
    const cpu = after[k].serverCpu - before[k].serverCpu;
    const workerCpu = after[k].workerCpu - before[k].workerCpu;
    const peakRss = Math.max(...samples.map((x) => x[k].serverRss));
    const peakWorkers = Math.max(...samples.map((x) => x[k].workerRss));
    const peakCount = Math.max(...samples.map((x) => x[k].workers));
    log(`server ${k + 1}: CPU ${cpu.toFixed(1)} s (${(100 * cpu / sendingSeconds).toFixed(0)} % of a core), ` +
        `resident ${mb(peakRss)} MB at most; replay workers: CPU ${workerCpu.toFixed(1)} s ` +
        `(${(100 * workerCpu / sendingSeconds).toFixed(0)} % of a core), up to ${peakCount} at once using ${mb(peakWorkers)} MB (proportional set size)`);
  });
  if (!o['no-limits']) {
    if (lost > 0 || unreplayed > 0) status = 1;
    if (!(p99 < 50)) { log(`FAIL: p99 latency ${p99.toFixed(2)} ms is not under 50 ms`); status = 1; }
    if (!(lagWorst < 2000)) { log(`FAIL: the table lagged ${lagWorst} ms behind a chunk`); status = 1; }
  }
  log(status === 0 ? 'passed' : 'FAILED');
} catch (error) {
  console.error(`load_test: FAIL: ${error.stack || error}`);
  status = 1;
} finally {
  for (const s of servers) await s.stop();
}
process.exit(status);
