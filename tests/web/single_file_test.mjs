// vonar.html, the browser build in one file, opened from disk (file://) with
// no server: the synchronisation exercise typed, and at each step the
// canvas compared pixel for pixel with vonar-headless, the closing in the
// Logboek below; nothing is fetched but the file itself. In Chromium, and
// in Firefox ESR when it is installed. In Chromium a recording opened from
// disk is watched back in it.
//
//   node tests/web/single_file_test.mjs VONAR_HEADLESS VONAR_HTML
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { findFirefox, headlessPictures, launchChromium, launchFirefox, openPage, reporter,
  sleep, type, until, waitForPicture } from './page_tools.mjs';

const [headlessTool, singleFile] = process.argv.slice(2);
if (!headlessTool || !singleFile) {
  console.error('usage: single_file_test.mjs VONAR_HEADLESS VONAR_HTML');
  process.exit(2);
}
const { log, fail } = reporter('single_file_test');

// idle:4 lets two main-loop passes go by before a shot.
const steps = [
  ['title', []], ['panel', ['Space', 'Space']], ['n_g', ['n', 'g']],
  ['synchronised', [...Array(50).fill(']'), ...Array(33).fill('t'), ...Array(75).fill('r')]],
  ['paralleled', ['Shift+S']], ['loaded', [']']], ['vector', ['F4']], ['back', ['c']],
];
const tokens = [];
for (const [name, keys] of steps) {
  for (const key of keys) tokens.push(key === 'Shift+S' ? 'S' : key);
  tokens.push('idle:4', `shot:${name}`);
}
const reference = headlessPictures(headlessTool, tokens);
const url = `${pathToFileURL(singleFile).href}?student=Test`;

async function exercise(kind, browser) {
  const problems = [];
  const page = await openPage(browser, kind, 'about:blank', problems);
  const fetched = [];
  page.on('request', (request) => {
    const address = request.url();
    if (!/^(file|data|blob|about):/.test(address)) fetched.push(address);
  });
  await page.goto(url);
  const compared = [];
  for (const [name, keys] of steps) {
    if (name === 'panel') await page.focus('#vonar-screen');
    await type(page, ...keys);
    if (name === 'panel') await sleep(200);
    const result = await waitForPicture(page, reference[name]);
    if (result.count !== 0) {
      fail(`${kind}: the canvas does not show the headless picture "${name}": ${result.count}` +
        ` pixels differ, first ${result.first}`);
    }
    compared.push(name);
  }
  const logLines = () => page.evaluate(() =>
    [...document.querySelectorAll('#vonar-logboek-lines li')].map((item) => item.textContent));
  if (!(await until(async () => (await logLines()).some((line) => /s Ingeschakeld bij /.test(line)), 5))) {
    fail(`${kind}: the Logboek shows ${JSON.stringify(await logLines())} after the closing`);
  }
  log(`${kind}: the Logboek: ${(await logLines()).join('; ')}`);
  if (kind === 'chromium') {
    // Watching a recording back, opened from disk.
    const recording = join(dirname(fileURLToPath(import.meta.url)), '../../examples/student_run.txt');
    await Promise.all([page.waitForEvent('load'), page.setInputFiles('#vonar-debrief-file', recording)]);
    const watched = await until(() => page.evaluate(() => VonarPage.stats.debrief !== null &&
      document.querySelectorAll('#vonar-timeline button').length > 0 &&
      /^herhaling /.test(document.getElementById('vonar-debrief-state').textContent)), 10);
    if (!watched) fail(`${kind}: a recording opened from disk is not watched back`);
    log(`${kind}: a recording opened from disk: "${await page.textContent('#vonar-debrief-state')}"`);
  }
  if (fetched.length > 0) fail(`${kind}: the page fetched ${fetched.join(', ')}`);
  if (problems.length > 0) fail(`${kind}: ${problems.join('; ')}`);
  await page.close();
  log(`${kind}: vonar.html from file://, ${compared.length} canvas pictures identical to vonar-headless:` +
    ` ${compared.join(', ')}`);
}

let chromium = null;
let firefox = null;
try {
  chromium = await launchChromium();
  await exercise('chromium', chromium);
  if (findFirefox()) {
    firefox = await launchFirefox();
    await exercise('firefox', firefox);
  } else {
    log('firefox: no Firefox on PATH (set VONAR_FIREFOX), left out');
  }
  log('all checks passed');
} catch (error) {
  if (!process.exitCode) {
    console.error(`single_file_test: FAIL: ${error.stack || error}`);
    process.exitCode = 1;
  }
} finally {
  if (chromium) await chromium.close();
  if (firefox) await firefox.close();
}
