// The browser page's recording and lessons in headless Chromium: the page
// opened with ?lesson=lesson_on_grid_50kw starts on the grid at 50 kW;
// keys typed there (the vector diagram, a burst, letters with Caps Lock on,
// ] until the machine trips, the end screen) are recorded; the page's
// button downloads the recording, and vonar-headless replays it to the
// same pictures: the vector diagram (photographed just before a marker key
// "a" that changes nothing there) and the last frame. An unknown lesson
// starts the program as usual.
//
//   node tests/web/record_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

import { serve } from '../../tools/serve_web.mjs';
import { decodePng } from './png.mjs';

const [headlessTool, siteDir, keepDir] = process.argv.slice(2);
if (!headlessTool || !siteDir) {
  console.error('usage: record_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]');
  process.exit(2);
}

function fail(message) {
  console.error(`record_test: FAIL: ${message}`);
  process.exitCode = 1;
  throw new Error(message);
}
const log = (message) => console.log(`record_test: ${message}`);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function findChromium() {
  if (process.env.VONAR_CHROMIUM) return process.env.VONAR_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {
        // not here
      }
    }
  }
  return fail('no chromium on PATH (set VONAR_CHROMIUM)');
}

const work = mkdtempSync(join(tmpdir(), 'vonar-record-'));
// The work folder goes however the test ends (a failure before the page is up included).
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const server = await serve(siteDir, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
});

async function canvasRgb(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('vonar-screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) {
      text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    }
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

function expectSame(label, canvas, pngFile) {
  const picture = decodePng(readFileSync(pngFile));
  if (!canvas.equals(picture.rgb)) {
    let differing = 0;
    for (let i = 0; i < canvas.length; i += 1) if (canvas[i] !== picture.rgb[i]) differing += 1;
    fail(`${label}: the canvas and the replay differ in ${differing} colour bytes`);
  }
  log(`${label}: the canvas is the replay's picture`);
}

try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 }, acceptDownloads: true });
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const type = async (...keys) => {
    for (const key of keys) {
      await page.keyboard.press(key);
      await sleep(60);
    }
  };
  const withCapsLock = async (code, key) => {
    await page.evaluate(([c, k]) => {
      document.getElementById('vonar-screen').dispatchEvent(new KeyboardEvent('keydown',
        { code: c, key: k, modifierCapsLock: true, bubbles: true, cancelable: true }));
    }, [code, key]);
    await sleep(60);
  };

  await page.goto(`${url}?lesson=lesson_on_grid_50kw`);
  const stats = () => page.evaluate(() => VonarPage.stats);
  for (let i = 0; i < 100 && (await stats()).firstFrameMs === null; i += 1) await sleep(100);
  await page.focus('#vonar-screen');
  await sleep(500);
  await type('F4');
  await sleep(300);
  for (const key of [']', 'i', 'q', 'r']) await page.keyboard.press(key);  // a burst
  await sleep(600);
  const vector = await canvasRgb(page);
  await type('a');
  await type('c');
  await sleep(300);
  await withCapsLock('KeyN', 'N');
  await withCapsLock('KeyR', 'R');
  await type('n');  // Caps Lock off again
  for (let i = 0; i < 40; i += 1) await page.keyboard.press(']');  // too much power: a trip
  await sleep(1500);
  await type('F1');
  await sleep(1200);
  await type('Space');
  for (let i = 0; i < 100 && !(await stats()).ended; i += 1) await sleep(100);
  if (!(await stats()).ended) fail('the program did not end on the end screen');
  const last = await canvasRgb(page);

  const [download] = await Promise.all([page.waitForEvent('download'),
    page.click('#vonar-recording-end')]);
  const recording = join(work, 'recording.txt');
  await download.saveAs(recording);
  const text = readFileSync(recording, 'utf8');
  if (!/^# vonar \S+ recording, /.test(text)) fail(`no header: ${text.slice(0, 80)}`);
  const keys = text.split('\n').filter((line) => !line.startsWith('#')).join(' ');
  if (!keys.trim().startsWith('Space Space n g ]*50 t*36 [ [ idle:1150 S')) {
    fail(`the recording does not begin with the lesson: ${keys.slice(0, 80)}`);
  }
  if (!/(^|\s)Caps(\s|$)/.test(keys)) fail('the recording has no Caps token');
  if (!/\n# end\n?$/.test(text)) fail('the recording was not finished at the end');
  log(`downloaded ${text.length} bytes, ${keys.trim().split(/\s+/).length} tokens`);

  // The replay, with a shot where the marker came.
  const tokens = keys.trim().split(/\s+/);
  const marker = tokens.indexOf('a');
  if (marker < 0) fail('no marker in the recording');
  tokens.splice(marker, 0, `shot:${join(work, 'replay_vector.png')}`);
  const state = join(work, 'replay_state.json');
  execFileSync(headlessTool, ['--png', join(work, 'replay_last.png'), '--state', state, ...tokens],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  expectSame('the vector diagram', vector, join(work, 'replay_vector.png'));
  expectSame('the last frame', last, join(work, 'replay_last.png'));
  const replayed = JSON.parse(readFileSync(state, 'utf8'));
  if (replayed.restarts < 1) fail('the replay shows no trip');
  if (!replayed.ended) fail('the replay did not end on the end screen');

  // A lesson the site does not have: the title screen as usual.
  const other = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  await other.goto(`${url}?lesson=no_such_lesson`);
  for (let i = 0; i < 100; i += 1) {
    if ((await other.evaluate(() => VonarPage.stats)).unknownLesson) break;
    await sleep(100);
  }
  if ((await other.evaluate(() => VonarPage.stats)).unknownLesson !== 'no_such_lesson') {
    fail('an unknown lesson is not noticed');
  }
  await other.close();
  log('an unknown lesson starts the program as usual');

  if (problems.length > 0) fail(problems.join('; '));
  log('all checks passed');
} catch (error) {
  if (!process.exitCode) {
    console.error(`record_test: FAIL: ${error.stack || error}`);
    process.exitCode = 1;
  }
} finally {
  if (keepDir) {
    mkdirSync(keepDir, { recursive: true });
    for (const file of ['recording.txt', 'replay_vector.png', 'replay_last.png']) {
      try {
        writeFileSync(join(keepDir, file), readFileSync(join(work, file)));
      } catch {
        // not made
      }
    }
  }
  await browser.close();
  server.close();
}
