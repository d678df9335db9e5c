// The browser page's recordings, names and lessons in headless Chromium.
//
// A session from a lesson: the page opened with ?lesson=lesson_on_grid_50kw
// asks for the student's name; the keys typed then (the vector diagram, a
// burst, key-downs of a Belgian AZERTY keyboard whose key differs from its
// code, letters with Caps Lock on, ] until the machine trips, "!" typed
// where AZERTY has it, the closing animation and the end screen) are
// recorded; the download's name and header carry the student's name and
// the lesson with its count and checksum, and the recording ends with the
// end state and the picture's checksum. vonar-headless replays it to the
// same pictures and state.
// Storage: a recording survives a reload and "Opnieuw starten" until it is
// saved. Lessons: an unknown name and a screens tour (not a lesson file)
// are refused with a visible message, and the program starts as usual.
//
//   node tests/web/record_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serve } from '../../tools/serve_web.mjs';
import { canvasPixels, cksum, dispatchKey, headlessPictures, holdProgramScript, launchChromium, reporter, sleep,
  type, until, waitForPicture } from './page_tools.mjs';

const [headlessTool, siteDir, keepDir] = process.argv.slice(2);
if (!headlessTool || !siteDir) {
  console.error('usage: record_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]');
  process.exit(2);
}
const { log, fail } = reporter('record_test');

const work = mkdtempSync(join(tmpdir(), 'vonar-record-'));
// The work folder goes however the test ends (a failure before the page is up included).
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const server = await serve(siteDir, 0);
const site = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchChromium();
const problems = [];

async function newPage(context = browser) {
  const page = await context.newPage({ viewport: { width: 1280, height: 1024 }, acceptDownloads: true });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  return page;
}
const stats = (page) => page.evaluate(() => VonarPage.stats);
const started = (page) => until(async () => (await stats(page)).firstFrameMs !== null, 10);

// The recording's lines: its tokens (comments left out) and its comments.
function tokensOf(text) {
  return text.split('\n').filter((line) => !line.startsWith('#')).join(' ').trim().split(/\s+/)
    .filter((t) => t !== '');
}

async function downloadFrom(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const file = join(work, download.suggestedFilename());
  await download.saveAs(file);
  return { name: download.suggestedFilename(), text: readFileSync(file, 'utf8') };
}

try {
  // ---- A session from a lesson, with the student's name -------------------------
  const page = await newPage();
  await page.goto(`${site}?lesson=lesson_on_grid_50kw`);
  await page.locator('#vonar-name-input').waitFor({ state: 'visible', timeout: 10000 });
  await sleep(300);
  if ((await stats(page)).firstFrameMs !== null) fail('the program started before the name was given');
  // The lesson's picture comes first, not the title.
  if ((await stats(page)).titleAhead) fail('the page drew the title ahead of a lesson');
  await page.fill('#vonar-name-input', 'Anna de Vries');
  await page.press('#vonar-name-input', 'Enter');
  if (!(await started(page))) fail('the program did not start after the name');
  if (await page.locator('#vonar-name').isVisible()) fail('the name dialog stays after Enter');
  await sleep(500);
  await type(page, 'F4');
  await sleep(300);
  for (const key of [']', 'i', 'q', 'r']) await page.keyboard.press(key);  // a burst
  await sleep(600);
  // Belgian AZERTY: the key at the US A types "q". On the vector diagram
  // the program reads characters: it gets "q" (less excitation).
  const beforeQ = await canvasPixels(page);
  await dispatchKey(page, { code: 'KeyA', key: 'q' });
  await sleep(600);
  const vector = await canvasPixels(page);
  if (vector.equals(beforeQ)) fail('the AZERTY "q" (code KeyA) changed nothing on the vector diagram');
  await type(page, 'a');  // marker: changes nothing there
  await type(page, 'c');
  await sleep(300);
  // The key at the US Q types "a" on AZERTY: the panel's key table takes
  // physical keys, so it is the less-excitation key still.
  await dispatchKey(page, { code: 'KeyQ', key: 'a' });
  await dispatchKey(page, { code: 'KeyN', key: 'N', modifierCapsLock: true });
  await dispatchKey(page, { code: 'KeyR', key: 'R', modifierCapsLock: true });
  await type(page, 'n');  // Caps Lock off again
  for (let i = 0; i < 40; i += 1) await page.keyboard.press(']');  // too much power: a trip
  await sleep(1500);
  // "!" is unshifted on the 8 key of a Belgian keyboard: the closing
  // animation (the main loop takes it at one of its two reads a pass).
  const panel = await canvasPixels(page);
  let presses = 0;
  while ((await canvasPixels(page)).equals(panel) && presses < 20) {
    presses += 1;
    await dispatchKey(page, { code: 'Digit8', key: '!' });
    await sleep(400);
  }
  if (presses >= 20) fail('the AZERTY "!" (code Digit8) did not start the closing animation');
  await sleep(9000);  // to the animation's hold
  await type(page, 'Space');
  await sleep(1500);
  await type(page, 'Space');
  if (!(await until(async () => (await stats(page)).ended, 10))) fail('the program did not end on the end screen');
  const last = await canvasPixels(page);

  const saved = await downloadFrom(page, '#vonar-recording-end');
  if (!/^vonar-Anna_de_Vries-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.txt$/.test(saved.name)) {
    fail(`the download is called "${saved.name}"`);
  }
  const text = saved.text;
  const lines = text.split('\n');
  if (!/^# vonar \S+ recording, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/.test(lines[0])) fail(`header: ${lines[0]}`);
  if (!lines.includes('# student: Anna de Vries')) fail('the header lacks the student\'s name');
  const lessonLine = lines.find((line) => line.startsWith('# lesson: '));
  const lessonMatch = /^# lesson: lesson_on_grid_50kw, (\d+) tokens, checksum (\d+)$/.exec(lessonLine || '');
  if (!lessonMatch) fail(`the lesson's line reads "${lessonLine}"`);
  const markerAt = text.indexOf("# the student's part begins here\n");
  if (markerAt < 0) fail('no marker of the student\'s part');
  const lessonTokens = tokensOf(text.slice(0, markerAt));
  if (lessonTokens.length !== Number(lessonMatch[1]) ||
      cksum(Buffer.from(lessonTokens.map((t) => `${t}\n`).join(''))) !== Number(lessonMatch[2])) {
    fail('the lesson\'s count or checksum is not that of its tokens in the recording');
  }
  const tokens = tokensOf(text);
  for (const expected of ['key:30,0,113', 'key:16,0,97', 'key:9,0,33', 'Caps']) {
    if (!tokens.includes(expected)) fail(`the recording has no ${expected}: ${tokens.join(' ').slice(0, 300)}`);
  }
  const stateLine = lines.find((line) => line.startsWith('# end state '));
  const pictureLine = lines.find((line) => line.startsWith('# end picture cksum '));
  if (!stateLine || !pictureLine) fail('the recording does not end with the end state and the picture checksum');
  log(`downloaded ${saved.name}: ${text.length} bytes, ${tokens.length} tokens, the lesson's` +
    ` ${lessonMatch[1]} tokens checked`);

  // The replay: the vector diagram where the marker came, the last frame,
  // and the state and picture the recording's end names.
  const marker = tokens.indexOf('a');
  const replayTokens = [...tokens];
  replayTokens.splice(marker, 0, 'shot:vector');
  const pictures = headlessPictures(headlessTool, replayTokens);
  if (!vector.equals(pictures.vector)) fail('the vector diagram after the AZERTY keys is not the replay\'s');
  if (!last.equals(pictures.last)) fail('the last frame is not the replay\'s');
  const stateFile = join(work, 'replay_state.json');
  execFileSync(headlessTool, ['--state', stateFile, ...tokens], { stdio: ['ignore', 'ignore', 'inherit'] });
  const replayed = JSON.parse(readFileSync(stateFile, 'utf8'));
  const recorded = JSON.parse(stateLine.slice('# end state '.length));
  if (JSON.stringify(recorded) !== JSON.stringify(replayed)) {
    fail(`the end state ${stateLine.slice(0, 120)} is not the replay's`);
  }
  if (replayed.restarts < 1 || !replayed.ended) fail('the replay shows no trip or did not end');
  if (Number(pictureLine.slice('# end picture cksum '.length)) !== cksum(last)) {
    fail('the end picture\'s checksum is not that of the last frame');
  }
  log('the replay shows the same vector diagram and last frame; the end state and picture checksum are the replay\'s');
  if (keepDir) {
    mkdirSync(keepDir, { recursive: true });
    writeFileSync(join(keepDir, 'recording.txt'), text);
  }
  await page.close();

  // ---- Kept until saved -----------------------------------------------------------
  const context = await browser.newContext({ viewport: { width: 1280, height: 1024 }, acceptDownloads: true });
  const kept = await newPage(context);
  await kept.goto(`${site}?student=Bea`);
  await started(kept);
  await kept.focus('#vonar-screen');
  // The title and the explanation wait for a key asleep: their idle points
  // are counted out when the key comes, and when the page is left.
  await sleep(3000);
  await type(kept, 'Space');
  await sleep(3000);
  await kept.reload();
  await started(kept);
  if (!(await kept.locator('#vonar-earlier').isVisible())) fail('after a reload the earlier recording is not offered');
  const earlier = await downloadFrom(kept, '#vonar-earlier');
  const earlierTokens = tokensOf(earlier.text);
  const space = earlierTokens.indexOf('Space');
  const idleSum = (list) => list.reduce((sum, t) => sum + Number(t.slice(5)), 0);
  const before = idleSum(earlierTokens.slice(0, space));
  const after = idleSum(earlierTokens.slice(space + 1));
  if (!/^vonar-Bea-/.test(earlier.name) || !earlier.text.includes('# student: Bea') ||
      earlierTokens.filter((t) => !t.startsWith('idle:')).join(' ') !== 'Space') {
    fail(`the recording kept over the reload is ${earlier.name}: ${earlier.text.slice(0, 200)}`);
  }
  // 3 s of 20 ms idle points each: 150, and the page's load before.
  if (before < 140 || before > 175 || after < 140 || after > 175) {
    fail(`3 s on the title and on the explanation were recorded as ${before} and ${after} idle points`);
  }
  if (await kept.locator('#vonar-earlier').isVisible()) fail('a saved recording is still offered');
  // This run ended, then "Opnieuw starten": kept, complete, under the same name.
  await kept.focus('#vonar-screen');
  await type(kept, 'Space');
  await sleep(300);
  await type(kept, 'Space');
  await sleep(300);
  await type(kept, 'F1');
  await sleep(1500);
  await type(kept, 'Space');
  if (!(await until(async () => (await stats(kept)).ended, 10))) fail('the second run did not end');
  await kept.click('#vonar-restart');
  await started(kept);
  if (await kept.locator('#vonar-name').isVisible()) fail('"Opnieuw starten" asks for the name again');
  const ended = await downloadFrom(kept, '#vonar-earlier');
  if (!ended.text.includes('# student: Bea') || !/^# end state /m.test(ended.text) ||
      !tokensOf(ended.text).includes('F1')) {
    fail(`the recording kept over "Opnieuw starten" is ${ended.text.slice(0, 200)}`);
  }
  await kept.reload();
  await started(kept);
  if (await kept.locator('#vonar-earlier').isVisible()) fail('saved recordings are offered again after a reload');
  await context.close();
  log('a recording survives a reload and "Opnieuw starten" until it is saved, and is not offered after;' +
    ` 3 s asleep on the title and on the explanation were ${before} and ${after} idle points of 20 ms`);

  // ---- A key typed on the title drawn ahead, then the name asked ----------------------
  // With the program's script held back, Space on the title the page drew;
  // the name dialog that follows is a question in between: the key does
  // not reach past it, and the title stays after the name.
  const title = headlessPictures(headlessTool, ['shot:title']).title;
  const asked = await newPage(await browser.newContext());
  const release = await holdProgramScript(asked);
  await asked.goto(site, { waitUntil: 'commit' });
  if (!(await until(() => asked.evaluate(() => typeof VonarPage === 'object' && VonarPage.stats.titleAhead &&
    document.activeElement?.id === 'vonar-screen'), 10))) fail('no title drawn ahead before the name is asked');
  await asked.keyboard.press('Space');
  await sleep(200);
  release();
  await asked.locator('#vonar-name-input').waitFor({ state: 'visible', timeout: 10000 });
  await asked.fill('#vonar-name-input', 'Daan');
  await asked.press('#vonar-name-input', 'Enter');
  await started(asked);
  await sleep(1000);
  const stillTitle = await waitForPicture(asked, title, { seconds: 2 });
  if (stillTitle.count !== 0) fail(`a key typed before the name was asked reached the program (${stillTitle.first})`);
  await asked.close();
  log('a key typed on the title drawn ahead does not reach past the name dialog');

  // ---- Lessons that are none -------------------------------------------------------
  for (const [asked, shown] of [['no_such_lesson', 'no_such_lesson'], ['screens_tour', 'screens_tour'],
    ['..%2Fscreens_tour', '../screens_tour']]) {
    const other = await newPage();
    await other.goto(`${site}?student=C&lesson=${asked}`);
    await started(other);
    await sleep(1500);
    const notice = other.locator('#vonar-notice');
    if (!(await notice.isVisible()) || !(await notice.innerText()).includes(`"${shown}" bestaat niet`)) {
      fail(`?lesson=${asked} shows no message`);
    }
    if ((await stats(other)).ended) fail(`?lesson=${asked} ended the program`);
    const result = await waitForPicture(other, title, { seconds: 2 });
    if (result.count !== 0) fail(`?lesson=${asked}: the title screen is not shown (${result.first})`);
    await other.close();
  }
  log('an unknown lesson and a screens tour are refused with a message; the program starts as usual');

  if (problems.length > 0) fail(problems.join('; '));
  log('all checks passed');
} catch (error) {
  if (!process.exitCode) {
    console.error(`record_test: FAIL: ${error.stack || error}`);
    process.exitCode = 1;
  }
} finally {
  await browser.close();
  server.close();
}
