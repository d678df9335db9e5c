// The browser build in headless Chromium, compared pixel for pixel with the
// headless program. The page is served from this machine, keys are typed
// into it, and at moments when nothing on the screen depends on timing (the
// lamps dark or standing still) the canvas is read and compared with what
// vonar-headless draws for the same keys.
//
// First run: title; panel; keys while the page lacks the focus (ignored);
// Caps Lock on and G (no event); N and G; exactly 50 Hz and 380 V (the
// lamps stand still); Shift+S (paralleled); loaded with ]; F4 (vector
// diagram); C (panel); Alt+Enter full-screen and back; Caps Lock on and K:
// the hidden "K" ends the program, the page says so and starts it again.
// Second run: "!" (the closing animation, compared during its hold), a key
// (the end screen, its colour-cycling row left out), a key: the end.
// Third run: the lamps at 49 Hz beat once a second; nothing is drawn while
// nothing changes; a storm of the program's keys must neither fail nor end
// the program, and the audio context rests after its beeps. Before the
// first run: the page's scaling at 1 and 1.5 device pixels a CSS pixel, and
// on a page smaller than the picture.
//
//   node tests/web/browser_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]
//
// Chromium is the one on PATH (or VONAR_CHROMIUM). KEEP_DIR keeps the
// references, the canvas pictures and a screenshot of the page.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { serve } from '../../tools/serve_web.mjs';
import { canvasPixels, differences, dispatchKey, holdProgramScript, kHeight, kWidth, lampBeat, launchChromium,
  press, reporter, sleep, type as typeOn, until, waitForPicture } from './page_tools.mjs';
import { decodePng } from './png.mjs';

const [headlessTool, siteDir, keepDir] = process.argv.slice(2);
if (!headlessTool || !siteDir) {
  console.error('usage: browser_test.mjs VONAR_HEADLESS SITE_DIR [KEEP_DIR]');
  process.exit(2);
}
const { log, fail } = reporter('browser_test');

const work = mkdtempSync(join(tmpdir(), 'vonar-browser-'));
// The work folder goes however the test ends (a failure before the page is up included).
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// ---- The references: vonar-headless with the same keys ---------------------

function references(name, tokens) {
  execFileSync(headlessTool, ['--png', join(work, `${name}_last.png`), ...tokens],
    { stdio: ['ignore', 'ignore', 'inherit'] });
}
const shot = (name) => `shot:${join(work, `ref_${name}.png`)}`;
// idle:4 lets two main-loop passes go by before a shot.
references('first', [
  shot('title'), 'Space', 'Space', 'idle:4', shot('panel'),
  'Caps', 'g', 'idle:4', shot('caps_g'), 'Caps',
  'n', 'g', 'idle:4', shot('n_g'),
  ']*50', 't*33', 'r*75', 'idle:4', shot('synchronised'),
  'S', 'idle:4', shot('paralleled'),
  ']', 'idle:4', shot('loaded'),
  'F4', 'idle:4', shot('vector'),
  'c', 'idle:4', shot('back'),
]);
// The closing animation's hold begins after about 230 pauses and lasts 300.
references('second', ['Space', 'Space', '!', 'idle:300', shot('closing'), 'Space', 'idle:350',
  shot('end')]);
const reference = {};
for (const file of readdirSync(work).filter((f) => f.startsWith('ref_'))) {
  const picture = decodePng(readFileSync(join(work, file)));
  if (picture.width !== kWidth || picture.height !== kHeight) fail(`${file} is not 640 x 480`);
  reference[file.slice(4, -4)] = picture.rgb;
}
if (!reference.panel.equals(reference.caps_g)) fail('headless: G with Caps Lock on changed the panel');

// ---- The page ---------------------------------------------------------------

const server = await serve(siteDir, 0);
// The name given in the address: the page asks for none.
const url = `http://127.0.0.1:${server.address().port}/?student=Test`;
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
const problems = [];
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
page.on('response', (response) => {
  if (response.status() >= 400) problems.push(`${response.url()}: status ${response.status()}`);
});
page.on('console', (entry) => {
  if (entry.type() === 'error') problems.push(`console error: ${entry.text()}`);
});

const compared = [];

async function saveCanvas(name) {
  if (!keepDir) return;
  const dataUrl = await page.evaluate(() => document.getElementById('vonar-screen').toDataURL());
  writeFileSync(join(keepDir, `canvas_${name}.png`), Buffer.from(dataUrl.split(',')[1], 'base64'));
}

async function shows(name, ignoreRows) {
  return differences(await canvasPixels(page), reference[name], ignoreRows).count === 0;
}

// Waits until the canvas shows reference `name`: the program may still be
// drawing when we first look.
async function expectPicture(name, { label = name, ignoreRows = null, seconds = 10 } = {}) {
  const deadline = Date.now() + seconds * 1000;
  let result;
  for (;;) {
    result = differences(await canvasPixels(page), reference[name], ignoreRows);
    if (result.count === 0 || Date.now() > deadline) break;
    await sleep(100);
  }
  await saveCanvas(name);
  if (result.count !== 0) {
    fail(`the canvas does not show the headless picture "${label}": ${result.count} pixels differ,` +
      ` first ${result.first}`);
  }
  compared.push(label);
  log(`${label}: identical to vonar-headless`);
}

const type = (...keys) => typeOn(page, ...keys);
async function repeat(key, count) {
  await type(...Array(count).fill(key));
}

// The browser cannot be made to hold Caps Lock on from outside, so these
// key-downs carry the lock state themselves, as the browser reports it.
async function typeWithCapsLock(code, key) {
  await dispatchKey(page, { code, key, modifierCapsLock: true });
}

const stats = () => page.evaluate(() => VonarPage.stats);

// The page shows every screen pixel as a sharp square of `scale` x `scale`
// device pixels, placed on whole device pixels: a screenshot of the canvas
// is the canvas scaled exactly.
async function expectSharpScale(onPage, scale) {
  const ratio = await onPage.evaluate(() => window.devicePixelRatio);
  const box = await onPage.locator('#vonar-screen').boundingBox();
  const [width, height] = [kWidth * scale, kHeight * scale];
  const device = [box.x, box.y, box.width, box.height].map((v) => v * ratio);
  if (device.some((v) => Math.abs(v - Math.round(v)) > 1e-6) || device[2] !== width ||
      device[3] !== height) {
    fail(`at ${ratio} device pixels a CSS pixel the canvas covers device pixels ` +
      `${device.join(', ')}, not ${width} x ${height} on whole pixels`);
  }
  const shot = decodePng(await onPage.screenshot({ clip: box, scale: 'device' }));
  const pixels = await canvasPixels(onPage);
  if (shot.width !== width || shot.height !== height) fail(`the screenshot is ${shot.width} x ${shot.height}`);
  let blurred = 0;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const s = (y * width + x) * 3;
      const c = (Math.floor(y / scale) * kWidth + Math.floor(x / scale)) * 3;
      if (shot.rgb[s] !== pixels[c] || shot.rgb[s + 1] !== pixels[c + 1] ||
          shot.rgb[s + 2] !== pixels[c + 2]) blurred += 1;
    }
  }
  if (blurred !== 0) fail(`${blurred} device pixels are not their screen pixel scaled ${scale}x`);
  log(`at ${ratio} device pixels a CSS pixel the page shows the canvas ${scale}x, every pixel sharp`);
}

// On a page smaller than 640 x 480 CSS pixels the picture stays 1x, from
// the top left corner, and the page scrolls: scrolled to either end, what
// shows is the canvas pixel for pixel, so no line of it is lost.
async function expectScrollingAtOneToOne(onBrowser, pageUrl) {
  const small = await onBrowser.newPage({ viewport: { width: 600, height: 400 } });
  await small.goto(pageUrl);
  await until(() => small.evaluate(() => VonarPage.stats.firstFrameMs !== null), 10);
  const box = await small.locator('#vonar-screen').boundingBox();
  if (box.width !== kWidth || box.height !== kHeight) {
    fail(`on a 600 x 400 page the canvas is ${box.width} x ${box.height} CSS pixels, not 640 x 480`);
  }
  const pixels = await canvasPixels(small);
  for (const end of ['start', 'end']) {
    const view = await small.evaluate((toEnd) => {
      const stage = document.getElementById('vonar-stage');
      stage.scrollLeft = toEnd === 'end' ? stage.scrollWidth : 0;
      stage.scrollTop = toEnd === 'end' ? stage.scrollHeight : 0;
      return { left: stage.scrollLeft, top: stage.scrollTop, width: stage.clientWidth,
        height: stage.clientHeight };
    }, end);
    if (end === 'end' && (view.left + view.width !== kWidth || view.top + view.height !== kHeight)) {
      fail(`scrolled to the end, the 600 x 400 page shows up to (${view.left + view.width},` +
        ` ${view.top + view.height}), not the picture's corner (640, 480)`);
    }
    const shotPng = decodePng(await small.screenshot({
      clip: { x: 0, y: 0, width: view.width, height: view.height } }));
    let wrong = 0;
    for (let y = 0; y < view.height; y += 1) {
      for (let x = 0; x < view.width; x += 1) {
        const s = (y * view.width + x) * 3;
        const c = ((y + view.top) * kWidth + x + view.left) * 3;
        if (shotPng.rgb[s] !== pixels[c] || shotPng.rgb[s + 1] !== pixels[c + 1] ||
            shotPng.rgb[s + 2] !== pixels[c + 2]) wrong += 1;
      }
    }
    if (wrong !== 0) fail(`on a 600 x 400 page scrolled to the ${end}, ${wrong} pixels are not the canvas 1x`);
  }
  await small.close();
  log('on a 600 x 400 page the canvas shows 1x and scrolls; both ends pixel for pixel');
}

// The title the page draws ahead of the program, with the program's script
// held back: vonar-headless's title at once and "VONAR wordt geladen…" in
// the bar; the program's own first frame then puts the same pixels. Keys
// typed meanwhile reach the program, in order, when it starts: Space and
// Enter, the panel.
async function expectTitleAhead() {
  for (const keys of [[], ['Space', 'Enter']]) {
    const early = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
    early.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    await early.addInitScript(() => {
      window.wholePuts = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (image, ...place) {
        const whole = place.length === 2 || (place[4] === image.width && place[5] === image.height);
        if (whole && image.width === 640 && image.height === 480) window.wholePuts.push(image.data.slice());
        return put.call(this, image, ...place);
      };
    });
    const release = await holdProgramScript(early);
    await early.goto(url, { waitUntil: 'commit' });
    const ahead = await until(() => early.evaluate(() => typeof VonarPage === 'object' &&
      VonarPage.stats.titleAhead && document.activeElement?.id === 'vonar-screen'), 10);
    if (!ahead) fail('the page did not draw the title ahead of the program, with the canvas focused');
    const before = differences(await canvasPixels(early), reference.title);
    if (before.count !== 0) fail(`the title drawn ahead is not vonar-headless's: ${before.count} pixels differ, first ${before.first}`);
    const waiting = await early.evaluate(() => ({ program: VonarPage.stats.firstFrameMs,
      hint: document.getElementById('vonar-hint').textContent }));
    if (waiting.program !== null || waiting.hint !== 'VONAR wordt geladen…') {
      fail(`before the program's script, the page says "${waiting.hint}" (first frame ${waiting.program})`);
    }
    for (const key of keys) await press(early, key);
    await sleep(300);
    release();
    if (keys.length === 0) {
      if (!(await until(() => early.evaluate(() => VonarPage.stats.firstFrameMs !== null), 10))) {
        fail('the program did not start after its script came');
      }
      const [pageCopy, programs] = await early.evaluate(() => {
        const [first, second] = window.wholePuts;
        let differ = 0;
        for (let i = 0; second && i < first.length; i += 1) differ += first[i] !== second[i] ? 1 : 0;
        return [window.wholePuts.length, differ];
      });
      if (pageCopy !== 2 || programs !== 0) {
        fail(`the program's first frame is not the page's title: ${pageCopy} whole puts, ${programs} bytes differ`);
      }
    } else if ((await waitForPicture(early, reference.panel)).count !== 0) {
      fail('Space and Enter typed on the title drawn ahead did not reach the program');
    }
    await early.close();
  }
  log('the title drawn ahead is the program\'s, and the keys typed on it reach the program when it starts');
}

// Space on the title screen, Space on the explanation: the panel.
async function toThePanel(label) {
  await type('Space');
  await sleep(200);
  await type('Space');
  await expectPicture('panel', { label });
}

// "Opnieuw starten" on the end message: the title screen, then the panel.
async function startAgain(run) {
  await page.click('#vonar-restart');
  await expectPicture('title', { label: `title, ${run}` });
  await page.focus('#vonar-screen');
  await toThePanel(`panel, ${run}`);
}

async function expectEndedMessage() {
  if (!(await until(async () => (await stats()).ended, 5))) fail('the page does not say that VONAR ended');
  const text = await page.locator('#vonar-message').innerText();
  if (!text.includes('VONAR is beëindigd.') || !text.includes('Opnieuw starten')) {
    fail(`the end message reads "${text}"`);
  }
  if (!(await page.locator('#vonar-message').isVisible())) fail('the end message is not shown');
}

try {
  // ---- First run ----------------------------------------------------------
  const loadStart = Date.now();
  await page.goto(url);
  await expectPicture('title');
  const { firstPictureMs, firstFrameMs } = await stats();
  log(`the title shown ${firstPictureMs.toFixed(1)} ms after the page was opened, the program's first` +
    ` frame ${firstFrameMs.toFixed(1)} ms (${Date.now() - loadStart} ms to the compared title screen)`);

  // The canvas at the largest whole scale that fits: 2 on 1280 x 1024 with
  // the bar below; 3 device pixels a screen pixel on a monitor of 1.5
  // device pixels a CSS pixel.
  await expectSharpScale(page, 2);
  const densePage = await browser.newPage({ viewport: { width: 1280, height: 1024 }, deviceScaleFactor: 1.5 });
  await densePage.goto(url);
  await until(() => densePage.evaluate(() => VonarPage.stats.firstFrameMs !== null), 10);
  await expectSharpScale(densePage, 3);
  await densePage.close();
  await expectScrollingAtOneToOne(browser, url);
  await expectTitleAhead();

  await toThePanel('panel');

  // Without the focus the page takes no keys: N does nothing.
  await page.focus('#vonar-full-screen');
  await type('n');
  await sleep(300);
  await expectPicture('panel', { label: 'panel, N typed without the focus', seconds: 0 });
  await page.focus('#vonar-screen');

  // Caps Lock on: G is defined without any shift state and raises no event.
  await typeWithCapsLock('KeyG', 'G');
  await sleep(300);
  await expectPicture('caps_g', { label: 'panel, Caps Lock and G' });

  await type('n', 'g');
  await expectPicture('n_g');
  // Exactly 50 Hz (the lamps stand still) and 380.4 V.
  await repeat(']', 50);
  await repeat('t', 33);
  await repeat('r', 75);
  await expectPicture('synchronised');
  await type('Shift+S');
  await expectPicture('paralleled');
  await type(']');
  await expectPicture('loaded');
  await type('F4');
  await expectPicture('vector');
  await type('c');
  await expectPicture('back');
  if ((await stats()).beeps !== 0) fail('a beep sounded on the way: something tripped');

  // Alt+Enter: the page full-screen, the same picture, and back.
  await type('Alt+Enter');
  if (!(await until(() => page.evaluate(() => document.fullscreenElement?.id === 'vonar-stage'), 5))) {
    fail('Alt+Enter did not make the page full-screen');
  }
  await expectPicture('back', { label: 'back, full-screen' });
  await type('Alt+Enter');
  if (!(await until(() => page.evaluate(() => document.fullscreenElement === null), 5))) {
    fail('Alt+Enter did not leave full-screen');
  }
  if (keepDir) await page.screenshot({ path: join(keepDir, 'page_panel.png') });

  // Caps Lock on: K gives "K", which ends the program when the main loop's
  // read for it takes it (the other read of each pass drops it).
  let attempts = 0;
  while (!(await stats()).ended && attempts < 40) {
    attempts += 1;
    await typeWithCapsLock('KeyK', 'K');
    await until(async () => (await stats()).ended, 0.5);
  }
  await expectEndedMessage();
  log(`Caps Lock and K ended VONAR at press ${attempts}; the page says so`);

  // ---- Second run, after "Opnieuw starten" ----------------------------------
  await startAgain('second run');
  attempts = 0;
  while (await shows('panel') && attempts < 40) {
    attempts += 1;
    await type('Shift+Digit1');
    await until(async () => !(await shows('panel')), 1);
  }
  log(`"!" read by the main loop at press ${attempts}`);
  await expectPicture('closing');
  await type('Space');
  // The department line (row 11) changes colour on its own.
  await expectPicture('end', { label: 'end, row 11 left out', ignoreRows: [160, 175] });
  await type('Space');
  await expectEndedMessage();
  log('a key on the end screen ended VONAR; the page says so');

  // ---- Third run: the pace, then a key storm -----------------------------------
  await startAgain('third run');
  await type('n', 'g');
  await repeat(']', 49);
  await repeat('t', 36);
  await sleep(1000);
  const beat = await lampBeat(page, 12);
  if (beat.beats < 3) fail(`the lamps beat ${beat.beats} times in 12 s`);
  if (Math.abs(beat.period - 1) > 0.02) {
    fail(`at 49 Hz against 50 the lamps beat every ${beat.period.toFixed(3)} s, not 1.00 s within 2 %`);
  }
  log(`at 49 Hz against 50 the lamps beat every ${beat.period.toFixed(3)} s` +
    ` (${beat.beats} beats over ${beat.span.toFixed(1)} s)`);
  const framesBefore = (await stats()).frames;
  await type('F8');  // the generator out: the lamps go dark and stay so
  await sleep(500);
  const quietFrames = (await stats()).frames;
  await sleep(1000);
  if ((await stats()).frames !== quietFrames) {
    fail(`the page drew ${(await stats()).frames - quietFrames} frames in 1 s while nothing changed`);
  }
  if (quietFrames <= framesBefore) fail('F8 changed nothing on the canvas');
  log('nothing drawn while nothing changes');

  // Bursts of the program's keys (repeats among them) with no pause between
  // the presses of a burst: handlers nest, trips restart the run, and the
  // program must neither fail nor end (F1, "!" and K are left out).
  const stormKeys = [
    ['KeyN', 'n'], ['KeyG', 'g'], ['KeyS', 'S', true], ['BracketRight', ']'], ['BracketLeft', '['],
    ['KeyT', 't'], ['KeyR', 'r'], ['KeyW', 'w'], ['KeyQ', 'q'], ['KeyO', 'o'], ['KeyI', 'i'],
    ['F4', 'F4'], ['KeyC', 'c'], ['F5', 'F5'], ['F6', 'F6'], ['F8', 'F8'], ['F9', 'F9'],
    ['F10', 'F10'], ['Enter', 'Enter'], ['Escape', 'Escape'], ['KeyE', 'e'], ['KeyA', 'a'],
  ];
  const before = await stats();
  let stormed = 0;
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  for (const stormEnd = Date.now() + 5000; Date.now() < stormEnd;) {
    const burst = Array.from({ length: 40 }, () => {
      const [code, key, shift] = stormKeys[Math.floor(random() * stormKeys.length)];
      return { code, key, shiftKey: Boolean(shift), repeat: random() < 0.3 };
    });
    await page.evaluate((presses) => {
      const canvas = document.getElementById('vonar-screen');
      for (const press of presses) {
        canvas.dispatchEvent(new KeyboardEvent('keydown', { ...press, bubbles: true, cancelable: true }));
      }
    }, burst);
    stormed += burst.length;
    await sleep(Math.floor(random() * 40));
  }
  await sleep(500);
  const after = await stats();
  if (after.failed || after.ended) fail(`the key storm ${after.failed ? 'made VONAR fail' : 'ended VONAR'}`);
  if (after.frames <= before.frames) fail('the page showed no new frame during the key storm');
  log(`${stormed} keys in 5 s: VONAR still runs (${after.frames - before.frames} frames,` +
    ` ${after.beeps - before.beeps} beeps)`);
  // The beeps have ended: the audio context rests until the next one.
  await sleep(1000);
  const audioState = await page.evaluate(() => VonarPage.audioState());
  if (audioState === 'running') fail('the audio context still runs a second after the last beep');
  log(`a second after the last beep the audio context is ${audioState}`);

  if (problems.length > 0) fail(problems.join('; '));
  const sizes = readdirSync(siteDir).map((f) => `${f} ${statSync(join(siteDir, f)).size} bytes`);
  log(`built files: ${sizes.join(', ')}`);
  log(`${compared.length} canvas pictures identical: ${compared.join('; ')}`);
  log('all checks passed');
} catch (error) {
  if (!process.exitCode) {
    console.error(`browser_test: FAIL: ${error.stack || error}`);
    process.exitCode = 1;
  }
  if (problems.length > 0) console.error(`browser_test: ${problems.join('; ')}`);
} finally {
  if (keepDir) {
    mkdirSync(keepDir, { recursive: true });
    for (const file of readdirSync(work).filter((f) => f.startsWith('ref_'))) {
      writeFileSync(join(keepDir, file), readFileSync(join(work, file)));
    }
  }
  await browser.close();
  server.close();
}
