// The class server's faults, on 127.0.0.1 only: students keep sending while
// the server is killed with SIGKILL and started again, while its SQLite
// file's disk turns read-only and back, while that disk is full and freed,
// and (with VONAR_TEST_POSTGRES) while PostgreSQL restarts. Each time the
// clients keep every chunk until it is acknowledged, and afterwards every
// acknowledged chunk is in the stored recording, byte for byte, and the
// reports catch up with the chunks.
//
//   node tests/server/fault_test.mjs --build DIR --site DIR [--only kill|disk|postgres]
//
// The disk faults need root and a mount namespace of the test's own
// (tests/server/run-server-tests runs it under unshare -m); they are
// skipped, and said so, without them.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';

import { recordingChunks, sleep, startServer, Student, teacher, tempDir } from './class_client.mjs';

const { values: o } = parseArgs({
  options: { build: { type: 'string' }, site: { type: 'string' }, only: { type: 'string', default: '' } },
});
let failures = 0;
const log = (message) => console.log(`fault_test: ${message}`);
const fail = (message) => {
  failures += 1;
  console.error(`fault_test: FAIL: ${message}`);
};

// Students sending `chunks` chunks each, one every `gap` ms, whatever
// happens to the server; resolves when all are acknowledged.
async function classSending(base, code, students, chunks, gap) {
  const class_ = [];
  for (let i = 0; i < students; i += 1) class_.push(new Student(base, `Leerling ${i + 1}`, code));
  await Promise.all(class_.map((s) => s.join()));
  const statuses = [];
  const done = Promise.all(class_.map(async (student, i) => {
    const pieces = recordingChunks(chunks, 50, i);
    for (let seq = 1; seq <= chunks; seq += 1) {
      await student.send(seq, pieces[seq - 1], Date.now() + 20000);
      await sleep(gap);
    }
  }));
  return { class_, done, statuses };
}

async function checkNothingLost(label, teach, class_, chunks, code) {
  let lost = 0;
  for (const student of class_) {
    const stored = await teach.recording(student.session);
    if (student.sent.length !== chunks || stored !== student.sent.join('')) lost += 1;
  }
  if (lost > 0) fail(`${label}: ${lost} students' recordings are not what was acknowledged`);
  // The reports catch up with every chunk.
  let behind = -1;
  for (let i = 0; i < 100; i += 1) {
    const table = await teach.table(code);
    behind = table.rows.filter((r) => r.replayed_chunks !== r.chunks).length;
    if (behind === 0) break;
    await sleep(100);
  }
  if (behind !== 0) fail(`${label}: ${behind} reports did not catch up with their chunks`);
  const resent = class_.reduce((n, s) => n + s.failures, 0);
  if (lost === 0 && behind === 0) log(`${label}: nothing acknowledged lost, ${resent} chunks sent again, every report caught up`);
  return resent;
}

async function killTest() {
  const work = tempDir('fault-kill');
  const database = join(work, 'class.sqlite');
  let server = await startServer({ build: o.build, site: o.site, database, work });
  const port = server.port;
  const teach = await teacher(server.url);
  const code = await teach.newClass('SIGKILL');
  const { class_, done } = await classSending(server.url, code, 30, 40, 30);
  await sleep(700);
  const ackedBefore = class_.map((s) => s.sent.length);
  await server.kill();
  log(`killed the server with SIGKILL after ${ackedBefore.reduce((a, b) => a + b, 0)} acknowledged chunks`);
  await sleep(500);
  server = await startServer({ build: o.build, site: o.site, database, port, work });
  await done;
  const teach2 = await teacher(server.url);
  const resent = await checkNothingLost('SIGKILL', teach2, class_, 40, code);
  if (resent === 0) fail('SIGKILL: no chunk had to be sent again: the kill came too late');
  await server.stop();
}

function mount(...args) {
  execFileSync('mount', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

async function diskTest() {
  if (process.getuid() !== 0 || !process.env.VONAR_PRIVATE_MOUNTS) {
    log('the read-only and full disk: skipped (they need root in a mount namespace of their own)');
    return;
  }
  const work = tempDir('fault-disk');
  const disk = join(work, 'disk');
  mkdirSync(disk);
  mount('-t', 'tmpfs', '-o', 'size=8m', 'tmpfs', disk);
  let server = null;
  try {
    // Read-only: the server starts on a database whose disk is read-only
    // (the class's chunks so far stored before); every chunk waits in the
    // client and is answered 503 until the disk can be written again.
    const database = join(disk, 'class.sqlite');
    server = await startServer({ build: o.build, site: o.site, database, work });
    const port = server.port;
    let teach = await teacher(server.url);
    const code = await teach.newClass('Schijf');
    const { class_, done } = await classSending(server.url, code, 10, 40, 30);
    // The probe is a student of its own that sends nothing else, so its
    // chunks never race a sending student's chunk of the same number.
    const prober = new Student(server.url, 'Peiler', code);
    await prober.join();
    await sleep(400);
    await server.stop();
    mount('-o', 'remount,ro', disk);
    server = await startServer({ build: o.build, site: o.site, database, port, work });
    const probe = await fetchChunkStatus(server.url, prober);
    log(`the disk read-only: a chunk is answered ${probe.status} "${probe.message}"`);
    if (probe.status !== 503 || !/opslag/.test(probe.message)) fail('a read-only disk is not answered 503 with a storage message');
    await sleep(1500);
    mount('-o', 'remount,rw', disk);
    await done;
    teach = await teacher(server.url);
    await checkNothingLost('read-only disk', teach, class_, 40, code);

    // Full: the same with a file that fills the disk.
    const second = await classSending(server.url, code, 10, 40, 30);
    const secondProber = new Student(server.url, 'Peiler 2', code);
    await secondProber.join();
    await sleep(400);
    try {
      execFileSync('dd', ['if=/dev/zero', `of=${join(disk, 'filler')}`, 'bs=64k'], { stdio: 'ignore' });
    } catch { /* stops when the disk is full */ }
    const full = await fetchChunkStatus(server.url, secondProber);
    log(`the disk full: a chunk is answered ${full.status} "${full.message}"`);
    if (full.status !== 503) fail('a full disk is not answered 503');
    await sleep(1500);
    execFileSync('rm', ['-f', join(disk, 'filler')]);
    await second.done;
    await checkNothingLost('full disk', teach, second.class_, 40, code);
  } finally {
    if (server) await server.stop();
    try { mount('-o', 'remount,rw', disk); } catch { /* already */ }
    execFileSync('umount', ['-l', disk]);
  }
}

// The answer to the next chunk of `student`, a student who sends nothing
// else (a chunk that went in is counted as sent).
async function fetchChunkStatus(base, student) {
  const { request } = await import('./class_client.mjs');
  for (let i = 0; i < 20; i += 1) {
    const r = await request(base, 'POST', `/api/sessions/${student.session}/chunks/${student.sent.length + 1}`,
      { body: 'idle:1\n', headers: { Authorization: `Bearer ${student.token}` } }).catch(() => null);
    if (r && r.status === 503) return { status: 503, message: r.json.error };
    if (r && r.status === 200) {
      // It went in after all: it is part of the student's recording now.
      student.sent.push('idle:1\n');
      await sleep(50);
      continue;
    }
    await sleep(50);
  }
  return { status: 0, message: 'no 503' };
}

async function postgresTest() {
  const url = process.env.VONAR_TEST_POSTGRES;
  if (!url) {
    log('PostgreSQL restarted under load: skipped (VONAR_TEST_POSTGRES names none)');
    return;
  }
  const server = await startServer({ build: o.build, site: o.site, database: url });
  const teach = await teacher(server.url);
  const code = await teach.newClass('PostgreSQL herstart');
  const { class_, done } = await classSending(server.url, code, 30, 40, 30);
  await sleep(600);
  execFileSync(process.env.VONAR_TEST_POSTGRES_RESTART, { stdio: 'ignore' });
  log('PostgreSQL restarted (pg_ctl restart -m fast) while the class sends');
  await done;
  await checkNothingLost('PostgreSQL restart', teach, class_, 40, code);
  await server.stop();
}

try {
  if (!o.only || o.only === 'kill') await killTest();
  if (!o.only || o.only === 'disk') await diskTest();
  if (!o.only || o.only === 'postgres') await postgresTest();
} catch (error) {
  fail(error.stack || String(error));
}
log(failures === 0 ? 'all checks passed' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
