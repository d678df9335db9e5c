// The student's log ("Logboek") below the picture, in headless Chromium.
//
// A typed session: Shift+S at 47 Hz (refused), Shift+S at a dark moment of
// the lamps at 50.1 Hz (closed, too rough), then power up until the load
// angle trips the machine. The page's list holds a line for each, with its
// time and numbers, exactly the lines of `vonar-headless --report` of the
// page's own recording. Hiding the log with its setting (remembered over a
// reload) or opening the page with ?logboek=uit (no list, no setting)
// leaves the canvas's pixels as they are: at the vector diagram, where the
// program waits, they are vonar-headless's picture of the recording. The
// log takes only the room the picture leaves. KEEP_DIR gets a picture of
// the list (docs/logboek.png is one).
//
//   node tests/web/logboek_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serve } from '../../tools/serve_web.mjs';
import { decodePng } from './png.mjs';
import { canvasPixels, differences, launchChromium, reporter, sleep, type, until } from './page_tools.mjs';

const [headlessTool, siteDir, keepDir] = process.argv.slice(2);
if (!headlessTool || !siteDir) {
  console.error('usage: logboek_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]');
  process.exit(2);
}
const { log, fail } = reporter('logboek_test');

const work = mkdtempSync(join(tmpdir(), 'vonar-logboek-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const server = await serve(siteDir, 0);
const site = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchChromium();
const problems = [];

async function newPage(address) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (entry) => {
    if (entry.type() === 'error') problems.push(`console error: ${entry.text()}`);
  });
  await page.goto(address);
  if (!(await until(async () => (await stats(page)).firstFrameMs !== null, 10))) fail('the program did not start');
  return page;
}
const stats = (page) => page.evaluate(() => VonarPage.stats);
const shownLines = (page) => page.$$eval('#vonar-logboek-lines li', (items) => items.map((item) => item.textContent));
const visible = (page, selector) => page.locator(selector).isVisible();

// The page's recording so far, replayed by vonar-headless: its report and
// the picture after it.
function replayOf(page, name) {
  return page.evaluate(() => VonarPage.recording(true)).then((text) => {
    const file = join(work, `${name}.txt`);
    writeFileSync(file, text);
    execFileSync(headlessTool, ['--report', join(work, `${name}.json`), '--png', join(work, `${name}.png`),
      '--script', file], { stdio: ['ignore', 'ignore', 'inherit'] });
    return {
      report: JSON.parse(readFileSync(join(work, `${name}.json`), 'utf8')),
      picture: decodePng(readFileSync(join(work, `${name}.png`))).rgb,
    };
  });
}

// The lines as the page writes them: the time, then the report's text.
const asShown = (line) => `${Number(line.time_s).toFixed(1).replace('.', ',')} s ${line.text}`;

async function expectCanvas(page, picture, label) {
  const result = differences(await canvasPixels(page), picture);
  if (result.count !== 0) fail(`${label}: ${result.count} pixels differ from vonar-headless, first ${result.first}`);
}

// Waits for the lamps' darkest moment (a beat is about 10 s at 50.1 Hz).
function darkLamps(page) {
  return page.evaluate(() => new Promise((done) => {
    const context = document.getElementById('vonar-screen').getContext('2d');
    const red = () => context.getImageData(120, 260, 1, 1).data[0];
    const start = performance.now();
    let darkest = 255;
    const look = () => {
      const now = red();
      if (performance.now() - start < 10500) {
        darkest = Math.min(darkest, now);
      } else if (now <= darkest) {
        done(now);
        return;
      }
      setTimeout(look, 4);
    };
    look();
  }));
}

try {
  const page = await newPage(`${site}?student=Logboek`);
  if (!(await visible(page, '#vonar-logboek'))) fail('the log is not shown by default');
  if ((await page.textContent('#vonar-logboek h2')) !== 'Logboek') fail('the list is not headed "Logboek"');
  await type(page, 'Space', 'Space', 'n', 'g', ...Array(47).fill(']'), ...Array(36).fill('t'));
  await sleep(1500);
  await type(page, 'Shift+S');
  await sleep(800);
  await type(page, ']', ']', ']', ...Array(10).fill('['));
  await sleep(2000);
  await darkLamps(page);
  await type(page, 'Shift+S');
  await sleep(2500);
  for (let i = 0; i < 40; i += 1) await page.keyboard.press(']');
  if (!(await until(async () => (await stats(page)).logLines >= 3, 20))) {
    fail(`the log shows ${JSON.stringify(await shownLines(page))} after a refusal, a closing and a trip`);
  }
  await sleep(1000);
  await type(page, 'F4');
  await sleep(1000);
  const { report, picture } = await replayOf(page, 'session');
  const expected = report.log.map(asShown);
  const shown = await shownLines(page);
  if (JSON.stringify(shown) !== JSON.stringify(expected)) {
    fail(`the page's log ${JSON.stringify(shown)} is not the report's ${JSON.stringify(expected)}`);
  }
  const kinds = [/^Inschakelen geweigerd: frequentie 47,0 Hz/, /^Ingeschakeld bij \d+,\d\d Hz slip, .*%/,
    /^Uitgeschakeld: \S+ \d+,\d/];
  kinds.forEach((pattern, i) => {
    if (!pattern.test(report.log[i]?.text || '')) fail(`line ${i + 1} of the log is "${report.log[i]?.text}"`);
  });
  log(`a refusal, a closing and a trip: the page lists ${shown.length} lines, those of vonar-headless --report`);
  for (const line of shown) log(`  ${line}`);
  // The log takes the room the picture leaves, never the picture's: a
  // strip below it here, more on a taller page (where KEEP_DIR gets the
  // README's picture of it, docs/logboek.png).
  for (const height of [1024, 1080]) {
    await page.setViewportSize({ width: 1280, height });
    await sleep(300);
    const picture = await page.locator('#vonar-screen').boundingBox();
    const list = await page.locator('#vonar-logboek').boundingBox();
    if (picture.width !== 1280 || list === null || list.height < 20 || list.y < picture.y + picture.height) {
      fail(`on a 1280 x ${height} page the picture is ${JSON.stringify(picture)}, the log ${JSON.stringify(list)}`);
    }
    if (height > 1024 && keepDir) {
      mkdirSync(keepDir, { recursive: true });
      await page.locator('#vonar-logboek').screenshot({ path: join(keepDir, 'logboek.png') });
    }
  }
  await page.setViewportSize({ width: 1280, height: 1024 });
  log('the log stands below the picture shown 2x, in the room it leaves');

  // The picture is the program's, with the log and without it.
  await expectCanvas(page, picture, 'the vector diagram with the log');
  await page.click('#vonar-logboek-option');
  if (await visible(page, '#vonar-logboek')) fail('the setting does not hide the log');
  await sleep(300);
  await expectCanvas(page, picture, 'the vector diagram with the log hidden');
  await page.reload();
  if (!(await until(async () => (await stats(page)).firstFrameMs !== null, 10))) fail('no start after the reload');
  if (await visible(page, '#vonar-logboek')) fail('the hidden log is back after a reload');
  await page.click('#vonar-logboek-option');
  if (!(await visible(page, '#vonar-logboek'))) fail('the setting does not show the log again');
  log('the setting hides and shows the log, and is remembered over a reload; the picture stays the same');
  await page.close();

  // An exam: the address forbids the log, whatever the setting says.
  const exam = await newPage(`${site}?student=Examen&logboek=uit`);
  if (await visible(exam, '#vonar-logboek')) fail('?logboek=uit shows the log');
  if (await visible(exam, '#vonar-logboek-option')) fail('?logboek=uit offers the setting');
  await type(exam, 'Space', 'Space', 'n', 'g', ...Array(47).fill(']'));
  await sleep(1000);
  await type(exam, 'Shift+S');
  await sleep(1000);
  await type(exam, 'F4');
  await sleep(1000);
  const examined = await replayOf(exam, 'exam');
  if (examined.report.log.length !== 1) fail(`the exam's report has ${examined.report.log.length} log lines`);
  if (await visible(exam, '#vonar-logboek')) fail('the log appeared in the exam');
  await expectCanvas(exam, examined.picture, 'the vector diagram with ?logboek=uit');
  log('?logboek=uit: no log and no setting, the same pictures');

  if (problems.length > 0) fail(problems.join('; '));
  log('all checks passed');
} finally {
  await browser.close();
  server.close();
}
