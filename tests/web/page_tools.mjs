// What the browser tests share: starting Debian's Chromium (through
// playwright-core) or Firefox ESR (through puppeteer-core's WebDriver BiDi),
// reading the canvas, comparing it with a picture of vonar-headless,
// pressing keys the same way in both browsers, waiting for a condition, and
// the part of a recording its first idle points play.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

import { decodePng } from './png.mjs';

export const kWidth = 640;
export const kHeight = 480;
export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A test's messages and its failure: the first failure ends the test.
export function reporter(name) {
  return {
    log: (message) => console.log(`${name}: ${message}`),
    fail: (message) => {
      console.error(`${name}: FAIL: ${message}`);
      process.exitCode = 1;
      throw new Error(message);
    },
  };
}

function onPath(names, setting) {
  if (process.env[setting]) return process.env[setting];
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of names) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch {
        // not here
      }
    }
  }
  return null;
}

export function findChromium() {
  const found = onPath(['chromium', 'chromium-browser', 'google-chrome'], 'VONAR_CHROMIUM');
  if (!found) throw new Error('no chromium on PATH (set VONAR_CHROMIUM to a Chromium or Chrome executable)');
  return found;
}

export function findFirefox() {
  return onPath(['firefox-esr', 'firefox'], 'VONAR_FIREFOX');
}

// Headless Chromium as the tests and the measurements run it.
export async function launchChromium(extraArgs = []) {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--force-color-profile=srgb', ...extraArgs],
  });
}

// Headless Firefox ESR with a profile (and a home) of its own, removed
// when it closes.
export async function launchFirefox() {
  const executable = findFirefox();
  if (!executable) return null;
  const { default: puppeteer } = await import('puppeteer-core');
  const home = mkdtempSync(join(tmpdir(), 'vonar-firefox-'));
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: executable, headless: true, userDataDir: join(home, 'profile'),
    env: { ...process.env, HOME: home },
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(home, { recursive: true, force: true });
  };
  return browser;
}

// A page of either browser at 1280 x 1024, its problems collected.
export async function openPage(browser, kind, url, problems) {
  const page = kind === 'firefox' ? await browser.newPage()
    : await browser.newPage({ viewport: { width: 1280, height: 1024 }, acceptDownloads: true });
  if (kind === 'firefox') await page.setViewport({ width: 1280, height: 1024 });
  page.vonarBrowser = kind;
  page.on('pageerror', (error) => problems.push(`page error: ${error.message || error}`));
  page.on('console', (entry) => {
    const type = typeof entry.type === 'function' ? entry.type() : entry.type;
    if (type === 'error') problems.push(`console error: ${entry.text()}`);
  });
  await page.goto(url);
  return page;
}

// Keys by playwright's names ("Space", "Shift+S", "F4", "]"), pressed in
// either browser.
const kPuppeteerNames = { Space: ' ' };
export async function press(page, key) {
  if (page.vonarBrowser !== 'firefox') {
    await page.keyboard.press(key);
    return;
  }
  const parts = key.split('+');
  const last = parts.pop();
  for (const modifier of parts) await page.keyboard.down(modifier);
  await page.keyboard.press(kPuppeteerNames[last] || last);
  for (const modifier of parts.reverse()) await page.keyboard.up(modifier);
}

// 60 ms between keys: a press that arrives while the same key still has one
// waiting is dropped, as on the real keyboard.
export async function type(page, ...keys) {
  for (const key of keys) {
    await press(page, key);
    await sleep(60);
  }
}

// A key-down made on the canvas with the properties given (code, key, the
// lock state), as a keyboard layout or a lock the test cannot set makes it.
export async function dispatchKey(page, properties) {
  await page.evaluate((p) => {
    document.getElementById('vonar-screen').dispatchEvent(new KeyboardEvent('keydown',
      { bubbles: true, cancelable: true, ...p }));
  }, properties);
  await sleep(60);
}

// Holds the program's script (vonar.js) back from `page` until the
// function returned is called: the page as it stands while the program
// still loads.
export async function holdProgramScript(page) {
  let release = null;
  const held = new Promise((done) => { release = done; });
  await page.route('**/vonar.js', async (route) => {
    await held;
    await route.continue();
  });
  return release;
}

// The canvas as RGB bytes, row by row.
export async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById('vonar-screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = new Uint8Array((rgba.length / 4) * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    let text = '';
    for (let i = 0; i < rgb.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    }
    return btoa(text);
  });
  return Buffer.from(base64, 'base64');
}

// Pixels that differ, rows from..to (inclusive) left out.
export function differences(actual, expected, ignoreRows) {
  let count = 0;
  let first = null;
  for (let i = 0; i < kWidth * kHeight; i += 1) {
    const y = Math.floor(i / kWidth);
    if (ignoreRows && y >= ignoreRows[0] && y <= ignoreRows[1]) continue;
    if (actual[i * 3] !== expected[i * 3] || actual[i * 3 + 1] !== expected[i * 3 + 1] ||
        actual[i * 3 + 2] !== expected[i * 3 + 2]) {
      count += 1;
      if (first === null) {
        first = `(${i % kWidth}, ${y}) is ${[...actual.subarray(i * 3, i * 3 + 3)]}` +
          ` where vonar-headless has ${[...expected.subarray(i * 3, i * 3 + 3)]}`;
      }
    }
  }
  return { count, first };
}

// vonar-headless's pictures for key tokens with shot:NAME steps among
// them: {NAME: rgb} for every shot:NAME, read from a folder of its own.
export function headlessPictures(headlessTool, tokens) {
  const work = mkdtempSync(join(tmpdir(), 'vonar-references-'));
  try {
    const names = [];
    const steps = tokens.map((token) => {
      if (!token.startsWith('shot:')) return token;
      names.push(token.slice(5));
      return `shot:${join(work, `${token.slice(5)}.png`)}`;
    });
    execFileSync(headlessTool, ['--png', join(work, 'last.png'), ...steps],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    const pictures = {};
    for (const name of [...names, 'last']) {
      const picture = decodePng(readFileSync(join(work, `${name}.png`)));
      if (picture.width !== kWidth || picture.height !== kHeight) throw new Error(`${name} is not 640 x 480`);
      pictures[name] = picture.rgb;
    }
    return pictures;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// Waits until `condition` holds, for at most `seconds`.
export async function until(condition, seconds) {
  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    if (await condition()) return true;
    await sleep(50);
  }
  return condition();
}

// Waits until the canvas shows `expected` (the program may still be
// drawing when we first look); the differences of the last look.
export async function waitForPicture(page, expected, { ignoreRows = null, seconds = 10 } = {}) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const result = differences(await canvasPixels(page), expected, ignoreRows);
    if (result.count === 0 || Date.now() > deadline) return result;
    await sleep(100);
  }
}

// The lamps at 49 Hz against the grid's 50 beat once a second when the
// main loop makes its 50 passes a second. A lamp's colour on the canvas is
// sampled for `seconds`; the moments it falls through the middle of its
// range are the beats: {period (s, or null for fewer than two), beats, span}.
export async function lampBeat(page, seconds) {
  const samples = await page.evaluate((ms) => new Promise((done) => {
    const context = document.getElementById('vonar-screen').getContext('2d');
    const found = [];
    const end = performance.now() + ms;
    const sample = () => {
      const now = performance.now();
      found.push([now, context.getImageData(120, 260, 1, 1).data[0]]);
      if (now < end) setTimeout(sample, 5); else done(found);
    };
    sample();
  }), seconds * 1000);
  const reds = samples.map(([, red]) => red);
  const middle = (Math.min(...reds) + Math.max(...reds)) / 2;
  const beats = [];
  for (let i = 1; i < samples.length; i += 1) {
    const [t0, r0] = samples[i - 1];
    const [t1, r1] = samples[i];
    if (r0 >= middle && r1 < middle) beats.push(t0 + ((t1 - t0) * (r0 - middle)) / (r0 - r1));
  }
  if (beats.length < 2) return { period: null, beats: beats.length, span: 0 };
  const span = (beats[beats.length - 1] - beats[0]) / 1000;
  return { period: span / (beats.length - 1), beats: beats.length, span };
}

// The tokens of a recording's text that its first `count` idle points
// play: the last one cut to the idle points left.
export function firstIdlePoints(text, count) {
  const tokens = text.split('\n').map((line) => line.replace(/#.*/, '')).join(' ').split(/\s+/)
    .filter((t) => t !== '');
  const played = [];
  let left = count;
  for (const token of tokens) {
    if (left <= 0) break;
    let lasting = 1;
    let stem = '';
    const star = /^(.+\*)(\d+)$/.exec(token);
    if (/^idle:\d+$/.test(token)) {
      lasting = Number(token.slice(5));
      stem = 'idle:';
    } else if (token.startsWith('shot:')) {
      lasting = 0;
    } else if (star) {
      lasting = Number(star[2]);
      stem = star[1];
    }
    if (lasting <= left) {
      played.push(token);
      left -= lasting;
    } else {
      played.push(`${stem}${left}`);
      left = 0;
    }
  }
  return played;
}

// POSIX cksum of bytes, as `cksum` prints it.
export function cksum(bytes) {
  return Number(execFileSync('cksum', { input: bytes, encoding: 'utf8' }).split(' ')[0]);
}
