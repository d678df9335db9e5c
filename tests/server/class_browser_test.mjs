// A class in headless Chromium against a real vonar-server: the teacher
// logs in and opens a class that starts from a lesson; two students join
// and play; one goes offline for a minute (Chromium's offline emulation)
// and comes back, the other reloads the page mid-session and goes on where
// they were. The teacher's page shows both live. At the end each stored
// recording replays in vonar-headless to the student's last picture and
// report, whose log lines are those of the student's Logboek, and
// the teacher's view of a recording watched back, begun at a moment in the
// vector diagram, is vonar-headless's picture at the same idle point, as
// it is at the lesson's closing, reached from the start with the debrief's
// N (the next event).
//
//   node tests/server/class_browser_test.mjs --build DIR --site DIR [--keep DIR]
//
// VONAR_OFFLINE_SECONDS shortens the minute offline (for trying it out).
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { parseArgs } from 'node:util';

import { kPassword, sleep, startServer, tempDir } from './class_client.mjs';

const { chromium } = await import(new URL('../web/node_modules/playwright-core/index.mjs', import.meta.url));
const { decodePng } = await import('../web/png.mjs');
const { firstIdlePoints } = await import('../web/page_tools.mjs');

const { values: o } = parseArgs({
  options: { build: { type: 'string' }, site: { type: 'string' }, keep: { type: 'string' } },
});
const offlineSeconds = Number(process.env.VONAR_OFFLINE_SECONDS || 60);
const work = tempDir('class-browser');
const log = (message) => console.log(`class_browser_test: ${message}`);
function fail(message) {
  console.error(`class_browser_test: FAIL: ${message}`);
  process.exitCode = 1;
  throw new Error(message);
}

function findChromium() {
  if (process.env.VONAR_CHROMIUM) return process.env.VONAR_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch { /* not here */ }
    }
  }
  return fail('no chromium on PATH (set VONAR_CHROMIUM)');
}

async function waitFor(what, test, ms = 20000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > until) fail(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

async function canvasRgb(frame) {
  const base64 = await frame.evaluate(() => {
    const canvas = document.getElementById('vonar-screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

function expectSame(label, canvas, pngFile) {
  const picture = decodePng(readFileSync(pngFile));
  if (!canvas.equals(picture.rgb)) {
    let differing = 0;
    for (let i = 0; i < canvas.length; i += 1) if (canvas[i] !== picture.rgb[i]) differing += 1;
    fail(`${label}: the canvas and vonar-headless differ in ${differing} colour bytes`);
  }
  log(`${label}: the canvas is vonar-headless's picture`);
}

// The idle points a recording's tokens take, as the server counts them.
function idlePointsOf(tokens) {
  let n = 0;
  for (const t of tokens) {
    const idle = /^idle:(\d+)$/.exec(t);
    const times = /^(.+)\*(\d+)$/.exec(t);
    if (idle) n += Number(idle[1]);
    else if (times) n += Number(times[2]);
    else n += 1;
  }
  return n;
}
const tokensOf = (text) => text.split('\n').filter((l) => !l.startsWith('#')).join(' ').trim().split(/\s+/).filter(Boolean);

const server = await startServer({ build: o.build, site: o.site, work });
const browser = await chromium.launch({
  executablePath: findChromium(), headless: true, chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--force-color-profile=srgb'],
});
const problems = [];

try {
  // ---- The teacher opens a class that starts on the grid at 50 kW ----------------
  const teacherContext = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const teacherPage = await teacherContext.newPage();
  teacherPage.on('pageerror', (error) => problems.push(`teacher page: ${error.message}`));
  await teacherPage.goto(`${server.url}/docent`);
  await teacherPage.fill('#login-form input[name=password]', kPassword);
  await teacherPage.click('#login-form button');
  await teacherPage.waitForSelector('#classes:not([hidden])');
  await teacherPage.fill('#new-class input[name=title]', 'Klas 3A');
  await teacherPage.selectOption('#new-class select[name=lesson]', 'lesson_on_grid_50kw');
  await teacherPage.click('#new-class button');
  await teacherPage.waitForSelector('#class:not([hidden])');
  const code = await teacherPage.textContent('#class-code');
  log(`the teacher opened class ${code}`);

  // ---- Two students join ------------------------------------------------------------
  async function student(name) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 1024 } });
    const page = await context.newPage();
    page.on('pageerror', (error) => problems.push(`${name}: ${error.message}`));
    await page.goto(`${server.url}/`);
    await page.fill('#vonar-class-join input[name=name]', name);
    await page.fill('#vonar-class-join input[name=code]', code);
    await Promise.all([page.waitForNavigation(), page.click('#vonar-class-join button')]);
    await waitFor(`${name}'s first frame`, () => page.evaluate(() => VonarPage.stats.firstFrameMs !== null));
    await waitFor(`${name}'s lesson played`, () => page.evaluate(() => VonarClass.offset >= 0));
    await page.focus('#vonar-screen');
    return { name, context, page };
  }
  const anna = await student('Anna');
  const bert = await student('Bert <b>&amp;</b>');
  const status = (s) => s.page.evaluate(() => VonarClass.statusText());
  const type = async (s, ...keys) => {
    for (const key of keys) {
      await s.page.keyboard.press(key);
      await sleep(60);
    }
  };
  await type(anna, ']', 'T', 'T');
  await type(bert, 'I', 'O', 'O');
  await waitFor('both handed in', async () => /ingeleverd/.test(await status(anna)) && /ingeleverd/.test(await status(bert)));
  log(`both students play; Anna's page says "${await status(anna)}"`);

  // ---- The teacher's table shows both, live -------------------------------------------
  const rows = async () => teacherPage.$$eval('#live tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  await waitFor('both rows in the teacher table', async () => (await rows()).length === 2);
  const firstRows = await rows();
  if (!firstRows.some((r) => r[0] === 'Bert <b>&amp;</b>')) fail(`the typed name is not shown as text: ${JSON.stringify(firstRows)}`);
  log(`the teacher's table: ${JSON.stringify(firstRows)}`);

  // ---- Anna goes offline for a minute ------------------------------------------------------
  await anna.context.setOffline(true);
  const offlineUntil = Date.now() + offlineSeconds * 1000;
  await type(anna, 'F4');
  await sleep(1500);
  await waitFor('Anna offline', async () => /Geen verbinding/.test(await status(anna)), 15000);
  log(`Anna offline: "${await status(anna)}"`);
  // Bert reloads mid-session meanwhile and goes on where he was.
  await type(bert, ']', 'Q');
  await sleep(1500);
  const bertBefore = await canvasRgb(bert.page);
  await bert.page.reload();
  await waitFor("Bert's page again", () => bert.page.evaluate(() => VonarPage.stats.firstFrameMs !== null));
  await waitFor("Bert's session replayed", () => bert.page.evaluate(() => VonarClass.offset >= 0));
  await sleep(500);
  const bertAfter = await canvasRgb(bert.page);
  if (!bertBefore.equals(bertAfter)) fail('after the reload Bert does not see the panel he left');
  log('Bert reloaded the page and sees the panel he left');
  await bert.page.focus('#vonar-screen');
  await type(bert, 'W', ']');
  while (Date.now() < offlineUntil) await sleep(500);
  await type(anna, 'c');
  const pendingOffline = await anna.page.evaluate(() => VonarClass.pending);
  if (pendingOffline < 1) fail('Anna kept no chunk while offline');
  await anna.context.setOffline(false);
  await waitFor('Anna handed in after coming back', async () => /Alles ingeleverd/.test(await status(anna)), 30000);
  log(`Anna back online after ${offlineSeconds} s: ${pendingOffline} chunks waited, now "${await status(anna)}"`);

  // ---- Both end the program -----------------------------------------------------------
  for (const s of [anna, bert]) {
    await s.page.focus('#vonar-screen');
    await type(s, 'F1');
    await sleep(1200);
    await type(s, 'Space');
    await waitFor(`${s.name}'s program ended`, () => s.page.evaluate(() => VonarPage.stats.ended));
  }
  await waitFor('both sessions handed in', async () =>
    /afgerond en ingeleverd/.test(await status(anna)) && /afgerond en ingeleverd/.test(await status(bert)), 20000);
  log('both pages say "Sessie afgerond en ingeleverd"');

  // ---- Each stored recording replays to the student's last picture -------------------
  const api = teacherContext.request;
  const sessions = {};
  for (const s of [anna, bert]) {
    const state = await s.page.evaluate(() => VonarClass.state);
    sessions[s.name] = state.session;
    const recording = await (await api.get(`${server.url}/api/sessions/${state.session}/recording`)).text();
    const file = join(work, `${state.session}.txt`);
    writeFileSync(file, recording);
    const png = join(work, `${state.session}.png`);
    const report = join(work, `${state.session}.json`);
    execFileSync(join(o.build, 'vonar-headless'), ['--script', file, '--png', png, '--report', report],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    expectSame(`${s.name}'s stored recording`, await canvasRgb(s.page), png);
    // The student's page keeps its Logboek: the lines of the recording's report.
    const expectedLog = JSON.parse(readFileSync(report, 'utf8')).log
      .map((line) => `${Number(line.time_s).toFixed(1).replace('.', ',')} s ${line.text}`);
    const shownLog = await s.page.$$eval('#vonar-logboek-lines li', (items) => items.map((item) => item.textContent));
    if (expectedLog.length === 0 || JSON.stringify(shownLog) !== JSON.stringify(expectedLog)) {
      fail(`${s.name}'s Logboek ${JSON.stringify(shownLog)} is not the report's ${JSON.stringify(expectedLog)}`);
    }
    log(`${s.name}'s Logboek: ${shownLog.join('; ')}`);
    const local = await s.page.evaluate(() => VonarClass.acked);
    if (local !== recording) fail(`${s.name}: the page's acknowledged chunks and the stored recording differ`);
  }
  await waitFor('the table shows both finished', async () => (await rows()).every((r) => /afgerond/.test(r[7])));
  const lastRows = await rows();
  log(`the teacher's table at the end: ${JSON.stringify(lastRows)}`);

  // ---- The teacher's replay up to a moment in Anna's vector diagram -----------------
  const annaRecording = readFileSync(join(work, `${sessions.Anna}.txt`), 'utf8');
  const tokens = tokensOf(annaRecording);
  const f4 = tokens.lastIndexOf('F4');
  if (f4 < 0) fail("no F4 in Anna's recording");
  const until = idlePointsOf(tokens.slice(0, f4 + 1)) + 100;
  await teacherPage.click(`#live tbody tr[data-session="${sessions.Anna}"]`);
  await teacherPage.waitForSelector('#chart canvas', { timeout: 20000 });
  const events = await teacherPage.$$eval('#events tbody tr', (trs) => trs.length);
  log(`Anna's chart is drawn, her event log has ${events} rows`);
  // Watching back from the moment: played to it unseen, paused there.
  const openView = async (seconds) => {
    await teacherPage.fill('#replay-form input[name=seconds]', seconds);
    await teacherPage.click('#replay-form button');
    const frame = await (await teacherPage.waitForSelector('#replay-frame')).contentFrame();
    await waitFor('the recording watched back', () => frame.evaluate(() =>
      window.VonarPage && VonarPage.stats.debrief !== null && VonarPage.stats.firstFrameMs !== null));
    return frame;
  };
  const where = (frame) => frame.evaluate(() => ({ ...VonarPage.stats.debrief, overview: undefined }));
  const headlessAt = (idlePoints, name) => {
    writeFileSync(join(work, `${name}.txt`), `${firstIdlePoints(annaRecording, idlePoints).join('\n')}\n`);
    execFileSync(join(o.build, 'vonar-headless'), ['--script', join(work, `${name}.txt`), '--png', join(work, `${name}.png`)],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    return join(work, `${name}.png`);
  };
  let frame = await openView((until / 100).toFixed(2));
  await waitFor('the view paused at the moment', async () => {
    const at = await where(frame);
    return at.idlePoints === until && /gepauzeerd/.test(at.title);
  });
  await sleep(500);
  const cut = await (await api.get(`${server.url}/api/sessions/${sessions.Anna}/recording?until=${until}`)).text();
  if (idlePointsOf(tokensOf(cut)) !== until) fail(`the replay's recording is not cut at idle point ${until}`);
  writeFileSync(join(work, 'replay.txt'), cut);
  execFileSync(join(o.build, 'vonar-headless'), ['--script', join(work, 'replay.txt'), '--png', join(work, 'replay.png')],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  expectSame(`the teacher's view paused at idle point ${until}`, await canvasRgb(frame), join(work, 'replay.png'));
  log(`beside it: "${await frame.textContent('#vonar-debrief-state')}"`);

  // From the start, N to the next event until the lesson's closing.
  frame = await openView('0');
  const { overview } = await frame.evaluate(() => VonarPage.stats.debrief);
  const closing = overview.events.find((e) => e.kind === 'closing');
  if (!closing) fail(`Anna's recording has no closing: ${JSON.stringify(overview.events)}`);
  await frame.focus('#vonar-screen');
  await teacherPage.keyboard.press('Space');
  let presses = 0;
  let at = await where(frame);
  while (at.idlePoints !== closing.idle_point && presses < 10) {
    await teacherPage.keyboard.press('n');
    presses += 1;
    await sleep(400);
    at = await where(frame);
  }
  if (at.idlePoints !== closing.idle_point) fail(`N stopped at ${at.idlePoints} idle points, not the closing's ${closing.idle_point}`);
  await sleep(300);
  expectSame(`the teacher's view at the lesson's closing after ${presses} N`, await canvasRgb(frame),
    headlessAt(closing.idle_point, 'closing'));
  log(`beside it: "${await frame.textContent('#vonar-debrief-state')}", ${overview.events.length} events on the timeline`);
  if (o.keep) {
    mkdirSync(o.keep, { recursive: true });
    await teacherPage.screenshot({ path: join(o.keep, 'docent.png'), fullPage: true });
    await anna.page.screenshot({ path: join(o.keep, 'anna.png') });
  }
  if (problems.length > 0) fail(problems.join('; '));
  log('all checks passed');
} catch (error) {
  if (!process.exitCode) {
    console.error(`class_browser_test: FAIL: ${error.stack || error}`);
    process.exitCode = 1;
  }
} finally {
  await browser.close();
  await server.stop();
}
