// What the class server's tests share: a vonar-server started on a free
// port of 127.0.0.1 with a database and a password of the test's own, the
// teacher's requests, and simulated students that keep to the page's chunk
// protocol (every chunk kept until acknowledged, sent again after a
// failure, in order). Only 127.0.0.1 is ever asked.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

export function freePort() {
  return new Promise((done, failed) => {
    const probe = createServer();
    probe.once('error', failed);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

export function tempDir(name) {
  return mkdtempSync(join(tmpdir(), `vonar-${name}-`));
}

const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });

// One HTTP request to 127.0.0.1; resolves {status, headers, text, json}
// or rejects on a network failure.
export function request(base, method, path, { body, headers = {}, timeoutMs = 10000 } = {}) {
  const url = new URL(path, base);
  if (url.hostname !== '127.0.0.1') throw new Error(`only 127.0.0.1 is asked, not ${url.hostname}`);
  const payload = body === undefined ? undefined
    : (typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body));
  const allHeaders = { ...headers };
  if (payload !== undefined && !allHeaders['Content-Type']) {
    allHeaders['Content-Type'] = typeof body === 'object' && !Buffer.isBuffer(body)
      ? 'application/json' : 'text/plain; charset=utf-8';
  }
  if (payload !== undefined) allHeaders['Content-Length'] = Buffer.byteLength(payload);
  return new Promise((done, failed) => {
    const req = http.request(url, { method, headers: allHeaders, agent, timeout: timeoutMs }, (res) => {
      const parts = [];
      res.on('data', (part) => parts.push(part));
      res.on('end', () => {
        const text = Buffer.concat(parts).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        done({ status: res.statusCode, headers: res.headers, text, json });
      });
      res.on('error', failed);
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', failed);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

export const kPassword = 'docent-wachtwoord-1';

// Starts vonar-server; resolves once it listens.
export async function startServer({ build, site, database, port, args = [], work }) {
  const folder = work || tempDir('server');
  const passwordFile = join(folder, 'password');
  writeFileSync(passwordFile, `${kPassword}\n`);
  const listenPort = port || await freePort();
  const child = spawn(join(build, 'vonar-server'), [
    '--port', String(listenPort), '--bind', '127.0.0.1',
    '--database', database || join(folder, 'class.sqlite'),
    '--teacher-password-file', passwordFile, '--site', site, '--lessons', join(sourceDir, 'examples'),
    ...args,
  ], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const collect = (part) => { output += part.toString(); };
  child.stdout.on('data', collect);
  child.stderr.on('data', collect);
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  for (let i = 0; i < 200 && !/listening on/.test(output); i += 1) {
    if (child.exitCode !== null) break;
    await sleep(25);
  }
  if (!/listening on/.test(output)) {
    child.kill('SIGKILL');
    throw new Error(`vonar-server did not start: ${output}`);
  }
  const url = `http://127.0.0.1:${listenPort}`;
  return {
    url, port: listenPort, child, pid: child.pid, folder, exited,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const t = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(t);
    },
    async kill() {
      child.kill('SIGKILL');
      await exited;
    },
  };
}

// The teacher's side, logged in.
export async function teacher(base) {
  const origin = { Origin: base };
  const login = await request(base, 'POST', '/api/teacher/login', { body: { password: kPassword }, headers: origin });
  if (login.status !== 200) throw new Error(`teacher login: ${login.status} ${login.text}`);
  const cookie = login.headers['set-cookie'][0].split(';')[0];
  const headers = { Cookie: cookie, Origin: base };
  const get = (path) => request(base, 'GET', path, { headers });
  return {
    cookie,
    headers,
    async newClass(title, lesson = '') {
      const r = await request(base, 'POST', '/api/classes', { body: { title, lesson }, headers });
      if (r.status !== 201) throw new Error(`new class: ${r.status} ${r.text}`);
      return r.json.code;
    },
    setClass: (code, change) => request(base, 'POST', `/api/classes/${code}`, { body: change, headers }),
    table: async (code) => (await get(`/api/classes/${code}/table`)).json,
    csv: async (code) => (await get(`/api/classes/${code}/table.csv`)).text,
    recording: async (session) => (await get(`/api/sessions/${session}/recording`)).text,
    report: async (session) => (await get(`/api/sessions/${session}/report`)).json,
    get,
  };
}

// Pieces of recording, each `idlePoints` long, that a student might make:
// the exercise's start, then adjustments, closings, openings and trips.
const kSteps = [
  ['[', ']'], ['S'], ['F10'], [']', ']', 'T'], ['I', 'O'], ['S', 'F4', 'c'], ['Q', 'W'], ['n', 'g'],
];

export function recordingChunks(count, idlePoints = 200, seed = 0) {
  const chunks = ['# vonar 2.5.0 recording, load test\nSpace Space n g ]*50 t*36 [ [ idle:100\n'];
  for (let i = 1; i < count; i += 1) {
    const keys = kSteps[(i + seed) % kSteps.length];
    const before = Math.floor((idlePoints - keys.length) / 2);
    chunks.push(`idle:${before} ${keys.join(' ')} idle:${idlePoints - keys.length - before}\n`);
  }
  return chunks;
}

// A student who keeps to the page's protocol.
export class Student {
  constructor(bases, name, code) {
    this.bases = [].concat(bases);  // chunks alternate between these servers
    this.name = name;
    this.code = code;
    this.sent = [];  // acknowledged chunks, in order
    this.latencies = [];
    this.ackTimes = [];  // ms, per seq
    this.failures = 0;
  }

  async join() {
    const base = this.bases[0];
    const r = await request(base, 'POST', '/api/join', { body: { name: this.name, code: this.code }, headers: { Origin: base } });
    if (r.status !== 201) throw new Error(`join ${this.name}: ${r.status} ${r.text}`);
    this.session = r.json.session;
    this.token = r.json.token;
    return r;
  }

  // Sends chunk `seq` (1-based) until it is acknowledged or `deadline`.
  async send(seq, data, deadline = Date.now() + 120000) {
    for (let attempt = 0; ; attempt += 1) {
      const base = this.bases[(seq - 1) % this.bases.length];
      const started = performance.now();
      try {
        const r = await request(base, 'POST', `/api/sessions/${this.session}/chunks/${seq}`,
          { body: data, headers: { Authorization: `Bearer ${this.token}` }, timeoutMs: 5000 });
        if (r.status === 200) {
          if (attempt === 0) this.latencies.push(performance.now() - started);
          this.ackTimes[seq] = Date.now();
          this.sent.push(data);
          return r;
        }
        if (r.status !== 503) throw new Error(`chunk ${seq} of ${this.name}: ${r.status} ${r.text}`);
        this.lastError = r.text;
      } catch (error) {
        if (/chunk \d+ of/.test(error.message)) throw error;
      }
      this.failures += 1;
      if (Date.now() > deadline) throw new Error(`chunk ${seq} of ${this.name} not stored in time: ${this.lastError}`);
      await sleep(Math.min(200 * (attempt + 1), 1000));
    }
  }
}

export function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// CPU seconds and resident memory of a process and of its children (the
// replay workers, their proportional share): live ones from /proc, ended ones from the parent's
// counts of its reaped children.
export function processFigures(pid) {
  const ticks = 100;
  const stat = (p) => {
    const text = readFileSync(`/proc/${p}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / ticks,
      children: (Number(fields[13]) + Number(fields[14])) / ticks };
  };
  const rss = (p) => {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${p}/status`, 'utf8'));
    return match ? Number(match[1]) * 1024 : 0;
  };
  // A worker's own share of memory: its pages shared with the others (the
  // program, its libraries) counted once between them.
  const pss = (p) => {
    const match = /Pss:\s+(\d+) kB/.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
    return match ? Number(match[1]) * 1024 : 0;
  };
  const own = stat(pid);
  let workerCpu = own.children;
  let workerRss = 0;
  let workers = 0;
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
  for (const name of pids) {
    try {
      const s = stat(name);
      if (s.ppid !== pid) continue;
      workers += 1;
      workerCpu += s.cpu;
      workerRss += pss(name);
    } catch { /* ended meanwhile */ }
  }
  return { serverCpu: own.cpu, serverRss: rss(pid), workerCpu, workerRss, workers };
}

