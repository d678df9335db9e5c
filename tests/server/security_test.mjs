// Every bad input the class server meets gets a clear answer and loses
// nothing acknowledged: a table of requests with the status and message
// each must get, then checks that the session's stored recording is still
// exactly what was acknowledged and that the teacher's answers carry what
// students typed only as data (JSON, CSV quoted and defused).
//
//   node tests/server/security_test.mjs --build DIR --site DIR
import { parseArgs } from 'node:util';

import { request, startServer, Student, teacher, kPassword } from './class_client.mjs';

const { values: o } = parseArgs({ options: { build: { type: 'string' }, site: { type: 'string' } } });
const server = await startServer({ build: o.build, site: o.site, args: ['--join-limit', '40', '--session-hours', '1'] });
const base = server.url;
const evil = 'http://evil.example';
let failures = 0;
const log = (message) => console.log(`security_test: ${message}`);
const fail = (message) => {
  failures += 1;
  console.error(`security_test: FAIL: ${message}`);
};

try {
  const teach = await teacher(base);
  const code = await teach.newClass('Beveiliging', 'lesson_on_grid_50kw');
  const closedCode = await teach.newClass('Gesloten klas');
  await teach.setClass(closedCode, { open: false });
  const anna = new Student(base, 'Anna', code);
  await anna.join();
  const bert = new Student(base, 'Bert', code);
  await bert.join();
  const formula = new Student(base, '=HYPERLINK("http://evil.example","klik")', code);
  await formula.join();
  const good = 'Space Space n g idle:20\n';
  await anna.send(1, good);
  const chunk = (student, seq, body, headers = {}) => ({
    method: 'POST', path: `/api/sessions/${student.session}/chunks/${seq}`, body,
    headers: { Authorization: `Bearer ${student.token}`, ...headers },
  });
  const join = (name, extra = {}) => ({ method: 'POST', path: '/api/join', body: { name, code, ...extra } });
  const asTeacher = (method, path, body, headers = {}) => ({ method, path, body, headers: { ...teach.headers, ...headers } });

  // name, request, status, a word the answer's message holds
  const cases = [
    ['name with markup and script', join('<img src=x onerror=alert(1)><script>alert(2)</script>'), 201, ''],
    ['name with a right-to-left override', join('Eva\u202egnp.exe'), 400, 'onzichtbare'],
    ['name with a left-to-right mark', join('Eva\u200e'), 400, 'onzichtbare'],
    ['name of 10 kB', join('x'.repeat(10240)), 400, 'te lang'],
    ['empty name', join('   '), 400, 'naam'],
    ['name with a control character', join('Gijs\u0007'), 400, 'stuurtekens'],
    ['unknown class code', join('Anna', { code: 'ZZZZZZ' }), 404, 'klascode'],
    ['closed class', { method: 'POST', path: '/api/join', body: { name: 'Anna', code: closedCode } }, 403, 'gesloten'],
    ['join that is not JSON', { method: 'POST', path: '/api/join', body: 'name=Anna', headers: { 'Content-Type': 'application/json' } }, 400, 'JSON'],
    ['join from another origin', { ...join('Mallory'), headers: { Origin: evil } }, 403, 'andere site'],
    ['chunk out of order', chunk(anna, 3, 'idle:5\n'), 409, 'ontbreekt'],
    ['chunk repeated with the same bytes', chunk(anna, 1, good), 200, ''],
    ['chunk repeated with other bytes', chunk(anna, 1, 'idle:99\n'), 409, 'ander stuk'],
    ["chunk with another session's token", { ...chunk(anna, 2, 'idle:5\n'), headers: { Authorization: `Bearer ${bert.token}` } }, 403, 'hoort niet'],
    ['chunk without a token', { ...chunk(anna, 2, 'idle:5\n'), headers: {} }, 401, 'ontbreekt'],
    ['chunk of an unknown session', { ...chunk(anna, 2, 'idle:5\n'), path: `/api/sessions/${'0'.repeat(32)}/chunks/2` }, 404, 'bestaat niet'],
    ['chunk too large', chunk(anna, 2, `${'idle:1 '.repeat(20000)}\n`), 413, 'ten hoogste'],
    ['chunk that is not a key script', chunk(anna, 2, '<script>alert(1)</script>\n'), 422, 'key script'],
    ['chunk with a shot: token', chunk(anna, 2, 'shot:/tmp/x.png\n'), 422, 'shot:'],
    ['chunk cut inside a token', chunk(anna, 2, 'idle:5'), 422, 'token'],
    ['chunk numbered 0', chunk(anna, 0, 'idle:5\n'), 409, 'vanaf 1'],
    ['chunk past the session time bound', chunk(anna, 2, 'idle:400000\n'), 422, 'langer'],
    ['chunk from another origin', chunk(anna, 2, 'idle:5\n', { Origin: evil }), 403, 'andere site'],
    ['teacher page without login', { method: 'GET', path: '/api/classes', headers: {} }, 401, 'log eerst in'],
    ['teacher with a made-up cookie', { method: 'GET', path: '/api/classes', headers: { Cookie: `vonar_docent=${'a'.repeat(64)}` } }, 401, 'log eerst in'],
    ['wrong teacher password', { method: 'POST', path: '/api/teacher/login', body: { password: 'raden' }, headers: { Origin: base } }, 401, 'onjuist'],
    ['missing teacher password', { method: 'POST', path: '/api/teacher/login', body: {}, headers: { Origin: base } }, 401, 'onjuist'],
    ['teacher login from another origin', { method: 'POST', path: '/api/teacher/login', body: { password: kPassword }, headers: { Origin: evil } }, 403, 'andere site'],
    ['CSRF: new class from another origin', asTeacher('POST', '/api/classes', { title: 'x' }, { Origin: evil }), 403, 'andere site'],
    ['CSRF: closing a class without an Origin', asTeacher('POST', `/api/classes/${code}`, { open: false }, { Origin: '' }), 403, 'andere site'],
    ['CSRF: a cross-site fetch', asTeacher('POST', `/api/classes/${code}`, { open: false }, { 'Sec-Fetch-Site': 'cross-site' }), 403, 'andere site'],
    ['a student reads the report', { method: 'GET', path: `/api/sessions/${anna.session}/report`, headers: { Authorization: `Bearer ${anna.token}` } }, 401, 'log eerst in'],
    ["a student reads another's recording", { method: 'GET', path: `/api/sessions/${bert.session}/recording`, headers: { Authorization: `Bearer ${anna.token}` } }, 403, 'hoort niet'],
    ['class with an unknown lesson', asTeacher('POST', '/api/classes', { title: 'x', lesson: '../../etc/passwd' }), 400, 'les'],
  ];
  for (const [name, c, status, word] of cases) {
    const headers = { ...(c.headers || {}) };
    if (headers.Origin === '') delete headers.Origin;
    const r = await request(base, c.method, c.path, { body: c.body, headers });
    const message = (r.json && r.json.error) || '';
    if (r.status !== status) fail(`${name}: status ${r.status}, not ${status} (${r.text.slice(0, 120)})`);
    else if (word && !message.includes(word)) fail(`${name}: the message "${message}" does not say "${word}"`);
    else log(`${name}: ${r.status}${message ? ` "${message}"` : ''}`);
  }

  // A flood of joins from one address: the first 40 in, the rest asked to wait.
  const flood = await Promise.all(Array.from({ length: 60 }, (_, i) =>
    request(base, 'POST', '/api/join', { body: { name: `Flood ${i}`, code }, headers: { Origin: base } })));
  const limited = flood.filter((r) => r.status === 429);
  if (limited.length === 0) fail('a flood of 60 joins was not rate limited');
  else if (!limited.every((r) => Number(r.headers['retry-after']) >= 1)) fail('a rate-limited join has no Retry-After');
  else log(`a flood of 60 joins: ${flood.length - limited.length} joined, ${limited.length} answered 429 with Retry-After`);

  // Nothing acknowledged was lost, nothing refused was kept.
  await anna.send(2, 'idle:30 ]\n');
  const stored = await teach.recording(anna.session);
  if (stored !== `${good}idle:30 ]\n`) fail(`the stored recording is not what was acknowledged: ${JSON.stringify(stored)}`);
  else log('the stored recording holds exactly the acknowledged chunks');

  // What students typed reaches the teacher only as data.
  const table = await teach.get(`/api/classes/${code}/table`);
  if (!/^application\/json/.test(table.headers['content-type']) || table.headers['x-content-type-options'] !== 'nosniff') {
    fail('the table is not served as JSON with nosniff');
  }
  const names = table.json.rows.map((r) => r.name);
  if (!names.includes('<img src=x onerror=alert(1)><script>alert(2)</script>')) fail('the markup name is not kept as typed');
  const csv = await teach.csv(code);
  if (!csv.includes('"\'=HYPERLINK(""http://evil.example"",""klik"")"')) fail(`the CSV does not defuse a formula: ${csv}`);
  else log('the CSV quotes every name and defuses a formula');
  const page = await teach.get('/docent');
  if (!/script-src|default-src 'self'/.test(page.headers['content-security-policy'] || '')) fail('the teacher page has no content security policy');
  const login = await request(base, 'POST', '/api/teacher/login', { body: { password: kPassword }, headers: { Origin: base } });
  const cookie = login.headers['set-cookie'][0];
  if (!/HttpOnly/.test(cookie) || !/SameSite=Strict/.test(cookie)) fail(`the teacher's cookie: ${cookie}`);
  else log("the teacher's cookie is HttpOnly and SameSite=Strict");
} catch (error) {
  fail(error.stack || String(error));
} finally {
  await server.stop();
}
log(failures === 0 ? 'all checks passed' : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
