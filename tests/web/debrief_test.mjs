// Watching a recording back on the browser page, in headless Chromium.
//
// examples/student_run.txt opened with "Opname terugkijken" replays with
// the window replay's keys: paused with Space after some play, 10 s back
// with PageUp, on to the next event with N, to the trip by a click on the
// timeline. Wherever it stops (the page's console says where), the canvas
// is vonar-headless's picture after as many idle points of the recording,
// pixel for pixel, and the words beside the canvas say where it stands.
// A recording too long to replay, handed in by VonarPage.debrief, is
// refused with a message in a moment.
//
//   node tests/web/debrief_test.mjs VONAR_HEADLESS SITE_DIR
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { serve } from '../../tools/serve_web.mjs';
import { decodePng } from './png.mjs';
import { canvasPixels, differences, firstIdlePoints, launchChromium, reporter, sleep, type, until } from './page_tools.mjs';

const [headlessTool, siteDir] = process.argv.slice(2);
if (!headlessTool || !siteDir) {
  console.error('usage: debrief_test.mjs VONAR_HEADLESS SITE_DIR');
  process.exit(2);
}
const { log, fail } = reporter('debrief_test');
const recordingFile = join(dirname(fileURLToPath(import.meta.url)), '../../examples/student_run.txt');
const recording = readFileSync(recordingFile, 'utf8');

const work = mkdtempSync(join(tmpdir(), 'vonar-debrief-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const server = await serve(siteDir, 0);
const site = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchChromium();
const problems = [];
const stops = [];

function headlessPicture(idlePoints) {
  const script = join(work, `part_${idlePoints}.txt`);
  writeFileSync(script, `${firstIdlePoints(recording, idlePoints).join('\n')}\n`);
  execFileSync(headlessTool, ['--png', join(work, `stop_${idlePoints}.png`), '--script', script],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return decodePng(readFileSync(join(work, `stop_${idlePoints}.png`))).rgb;
}

const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
page.on('console', (entry) => {
  if (entry.type() === 'error') problems.push(`console error: ${entry.text()}`);
  const stop = /^vonar: replay stopped after (\d+) idle points/.exec(entry.text());
  if (stop) stops.push(Number(stop[1]));
});
const stats = () => page.evaluate(() => VonarPage.stats);

// Waits for the replay's stop number `number` and checks its picture.
async function expectStop(number, label) {
  if (!(await until(() => stops.length >= number, 20))) fail(`${label}: the replay did not stop a ${number}th time`);
  const idlePoints = stops[number - 1];
  const expected = headlessPicture(idlePoints);
  let result;
  const shown = await until(async () => {
    result = differences(await canvasPixels(page), expected);
    return result.count === 0;
  }, 10);
  if (!shown) {
    fail(`${label}, after ${idlePoints} idle points: ${result.count} pixels differ from vonar-headless, first ${result.first}`);
  }
  const state = await page.textContent('#vonar-debrief-state');
  if (!/gepauzeerd|einde/.test(state)) fail(`${label}: beside the canvas "${state}"`);
  log(`${label}: after ${idlePoints} idle points, the picture of vonar-headless; "${state}"`);
  return idlePoints;
}

try {
  await page.goto(`${site}?student=Docent`);
  if (!(await until(async () => (await stats()).firstFrameMs !== null, 10))) fail('the program did not start');
  await Promise.all([page.waitForEvent('load'), page.setInputFiles('#vonar-debrief-file', recordingFile)]);
  if (!(await until(async () => (await stats()).debrief !== null, 20))) fail('the recording opened is not watched back');
  const { overview } = (await stats()).debrief;
  const kinds = overview.events.map((e) => `${e.kind}:${e.what}`);
  for (const wanted of ['closing:refused', 'closing:tripped', 'closing:closed', 'trip:load_angle']) {
    if (!kinds.includes(wanted)) fail(`the recording's events ${kinds.join(', ')} lack ${wanted}`);
  }
  const marks = await page.$$eval('#vonar-timeline button', (buttons) => buttons.map((b) => b.title));
  const places = new Set(overview.events.map((e) => e.idle_point));
  if (marks.length !== places.size) fail(`the timeline has ${marks.length} marks for ${places.size} moments`);
  log(`the timeline: ${marks.join('; ')}`);
  if (await page.locator('#vonar-logboek').isVisible()) fail('the live log is shown while watching back');
  // Beside the picture, never taking its scale: 2x on 1280 x 1024 still.
  const box = await page.locator('#vonar-screen').boundingBox();
  const row = await page.locator('#vonar-debrief').boundingBox();
  if (box.width !== 1280 || row === null || row.y < box.y + box.height) {
    fail(`watching back, the picture is ${JSON.stringify(box)} and the replay's row ${JSON.stringify(row)}`);
  }

  // Into the good synchronisation at 12.4 s, then paused.
  await sleep(15000);
  await page.focus('#vonar-screen');
  await type(page, 'Space');
  const paused = await expectStop(1, 'paused');
  if (paused < 1300) fail(`paused after only ${paused} idle points`);
  await type(page, 'PageUp');
  const back = await expectStop(2, '10 s back');
  if (!(back < paused - 900 && back > paused - 1100)) fail(`10 s back from ${paused} idle points stopped after ${back}`);
  // N twice: the generator switched in again, then the closing.
  let at = back;
  for (const [number, label] of [[3, 'the next event'], [4, 'the next event again']]) {
    await type(page, 'n');
    const next = await expectStop(number, label);
    const event = overview.events.find((e) => e.idle_point > at);
    if (next !== event.idle_point) fail(`N went to ${next} idle points, the next event is at ${event.idle_point}`);
    at = next;
  }
  if (!overview.events.some((e) => e.idle_point === at && e.what === 'closed')) fail('the second N is not at the closing');
  const trip = overview.events.find((e) => e.what === 'load_angle');
  await page.click(`#vonar-timeline button[data-idle-point="${trip.idle_point}"]`);
  const clicked = await expectStop(5, 'the trip clicked on the timeline');
  if (clicked !== trip.idle_point) fail(`the click went to ${clicked} idle points, the trip is at ${trip.idle_point}`);
  await page.focus('#vonar-screen');
  await type(page, 'Escape');
  if (!(await until(async () => (await stats()).ended, 10))) fail('Esc did not end the watching back');
  if (!/terugkijken is beëindigd/.test(await page.textContent('#vonar-message-text'))) fail('no end message');
  log('Esc ends it; the page says so');

  // A recording too long to replay: refused at once, nothing played.
  await page.goto(`${site}?student=Docent`);
  if (!(await until(async () => (await stats()).firstFrameMs !== null, 10))) fail('the program did not start again');
  const started = Date.now();
  await Promise.all([page.waitForEvent('load'), page.evaluate(() => VonarPage.debrief('Space idle:100000000\n'))]);
  if (!(await until(() => page.locator('#vonar-notice').isVisible(), 10))) fail('a recording of 11 days is not refused');
  log(`a recording of 11 days: "${await page.textContent('#vonar-notice-text')}" after ${Date.now() - started} ms`);

  if (problems.length > 0) fail(problems.join('; '));
  log('all checks passed');
} finally {
  await browser.close();
  server.close();
}
