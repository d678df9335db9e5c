// The browser build's costs in headless Chromium, each beside a bare page
// that does the least the same job needs, measured in turns (A, B, A, B,
// ...) so that the machine's load falls on both alike; for scripts/measure.
//
// - Title: CPU of the renderer and GPU processes, in % of one core, while
//   the title screen waits for a key, against a static canvas page (one
//   canvas drawn once).
// - Panel: the same with the lamps beating (grid and generator in, 49 Hz
//   against the grid's 50), against a bare page with the same waits (two
//   10 ms pauses a pass, kept to deadlines) and the same putImageData of
//   the frame's changed area at 25 frames a second.
// - First frame: from the start of the page's load until its first frame
//   is drawn, in a fresh browser context each time, against a bare page
//   whose only script draws a whole canvas once.
// - The lamps' beat period on the panel, from the canvas.
// - How long a session's recording fits in SCORM's suspend_data (64,000
//   characters) as the page stores it (deflate at level 9, base64): a
//   student on the panel pressing a key at random moments, 1, 2 or 5 keys
//   a second, the idle points between written as the recorder writes them.
//
// Prints one JSON line: for each figure the medians of both and the median
// of the ratios of the turns.
//
//   node tests/web/measure_browser.mjs SITE_DIR [SECONDS] [TURNS] [LOADS]
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import { serve } from '../../tools/serve_web.mjs';
import { lampBeat, launchChromium, sleep } from './page_tools.mjs';

const [siteDir, secondsArg, turnsArg, loadsArg] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: measure_browser.mjs SITE_DIR [SECONDS] [TURNS] [LOADS]');
  process.exit(2);
}
const seconds = Number(secondsArg || 10);
const turns = Number(turnsArg || 3);
const loads = Number(loadsArg || 11);

// ---- The bare pages ---------------------------------------------------------------

const bare = mkdtempSync(join(tmpdir(), 'vonar-bare-'));
const canvasPage = (script) => `<!doctype html><html><head><meta charset="utf-8">
<link rel="icon" href="data:,"><style>html, body { margin: 0; background: #000; }
canvas { width: 1280px; height: 960px; image-rendering: pixelated; }</style></head>
<body><canvas id="c" width="640" height="480"></canvas><script>
const context = document.getElementById('c').getContext('2d', { alpha: false, desynchronized: true });
const image = new ImageData(640, 480);
for (let i = 0; i < image.data.length; i += 4) { image.data[i] = (i >> 2) % 640 & 255; image.data[i + 3] = 255; }
${script}
</script></body></html>`;
// Drawn once: what a page that shows a still picture costs.
writeFileSync(join(bare, 'static.html'), canvasPage(`context.putImageData(image, 0, 0);
window.firstFrameMs = performance.now();`));
// The panel's work and nothing else: a pass every 20 ms in two pauses kept
// to deadlines, a changed area of W x H put on the canvas every second pass.
writeFileSync(join(bare, 'panel.html'), canvasPage(`context.putImageData(image, 0, 0);
const params = new URLSearchParams(location.search);
const w = Number(params.get('w') || 97), h = Number(params.get('h') || 215);
let deadline = performance.now(), pauses = 0;
function pause() {
  deadline += 10;
  pauses += 1;
  if (pauses % 4 === 0) {
    image.data[(pauses * 4) % (w * 4)] = pauses & 255;
    context.putImageData(image, 0, 0, 100, 200, w, h);
  }
  setTimeout(pause, Math.max(0, Math.ceil(deadline - performance.now())));
}
pause();`));

// ---- CPU of Chromium's processes ----------------------------------------------------

function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry), ...children(Number(entry)));
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
}

function processesOfType(type) {
  return children(process.pid).filter((pid) => {
    try {
      // Chromium rewrites its command line into one string of words.
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/).includes(`--type=${type}`);
    } catch {
      return false;
    }
  });
}

// CPU time of the processes' threads so far, in nanoseconds
// (/proc/PID/task/TID/schedstat: far finer than the 10 ms clock ticks
// of /proc/PID/stat, which a page that sleeps uses a few of a minute).
function cpuNanoseconds(pids) {
  let total = 0;
  for (const pid of pids) {
    let threads = [];
    try {
      threads = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;  // the process ended meanwhile
    }
    for (const tid of threads) {
      try {
        total += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return total;
}

// % of one core each kind of process used over `seconds` of wall time.
async function cpuUse() {
  const renderer = processesOfType('renderer');
  const gpu = processesOfType('gpu-process');
  const before = [cpuNanoseconds(renderer), cpuNanoseconds(gpu)];
  const start = Date.now();
  await sleep(seconds * 1000);
  const elapsed = (Date.now() - start) / 1000;
  const [r, g] = [cpuNanoseconds(renderer) - before[0], cpuNanoseconds(gpu) - before[1]];
  const renderer_ = (100 * r) / 1e9 / elapsed;
  const gpu_ = (100 * g) / 1e9 / elapsed;
  return { renderer: renderer_, gpu: gpu_, both: renderer_ + gpu_ };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const round = (value, digits = 2) => Number(value.toFixed(digits));

// The medians of both sides' turns and of their ratios.
function compare(ours, theirs, key) {
  const ratios = ours.map((o, i) => o[key] / Math.max(theirs[i][key], 1e-9));
  return {
    vonar: round(median(ours.map((o) => o[key]))),
    reference: round(median(theirs.map((t) => t[key]))),
    ratio: round(median(ratios)),
    turns: ours.length,
    vonarParts: ours.map((o) => ({ renderer: round(o.renderer ?? 0), gpu: round(o.gpu ?? 0) })),
    referenceParts: theirs.map((t) => ({ renderer: round(t.renderer ?? 0), gpu: round(t.gpu ?? 0) })),
  };
}

// ---- suspend_data ---------------------------------------------------------------------

// A recording of `minutes` on the panel (100 idle points a second) with a
// key at random moments, `rate` a second: 16 tokens a line, idle:N before
// each key and at least once a second, as SessionRecorder writes it.
function typicalRecording(minutes, rate, random) {
  const keys = [']', ']', '[', 't', 'r', 'w', 'q', 'i', 'o', 'S', 'F4', 'c', 'n', 'g', 'F8', 'F10'];
  const lines = ['# vonar 2.5.0 recording, 2026-12-25 21:06:53 UTC',
    '# Replay: vonar --replay FILE (in the window) or vonar-headless --script FILE',
    '# student: Anna de Vries'];
  let line = [];
  let idle = 0;
  const put = (token) => {
    line.push(token);
    if (line.length === 16) {
      lines.push(line.join(' '));
      line = [];
    }
  };
  for (let point = 0; point < minutes * 6000; point += 1) {
    if (random() < rate / 100) {
      if (idle > 0) put(`idle:${idle}`);
      idle = 0;
      put(keys[Math.floor(random() * keys.length)]);
    } else if (++idle === 100) {
      put(`idle:${idle}`);
      idle = 0;
    }
  }
  return `${lines.join('\n')}\n${line.join(' ')}\n`;
}

// The longest session, in whole minutes, whose stored form fits.
function minutesThatFit(rate) {
  let seed = 20261225;
  const random = () => {  // mulberry32: the same keys every run
    seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const stored = (minutes) => {
    const json = JSON.stringify({ recording: typicalRecording(minutes, rate, random), runs: 1,
      seconds: minutes * 60, best: 0.6333333 });
    return 'VONAR1:'.length + Math.ceil(deflateRawSync(Buffer.from(json), { level: 9 }).length / 3) * 4;
  };
  let minutes = 0;
  while (minutes < 600 && stored(minutes + 5) <= 64000) minutes += 5;
  return minutes;
}

// ---- The pages in turns -------------------------------------------------------------------

const site = await serve(siteDir, 0);
const bareServer = await serve(bare, 0);
const siteUrl = `http://127.0.0.1:${site.address().port}/?student=Meting`;
const bareUrl = `http://127.0.0.1:${bareServer.address().port}/`;
const browser = await launchChromium();

async function openVonar() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
  await page.goto(siteUrl);
  await page.waitForFunction(() => VonarPage.stats.firstFrameMs !== null);
  await page.focus('#vonar-screen');
  return page;
}

async function press(page, key, count = 1) {
  for (let i = 0; i < count; i += 1) {
    await page.keyboard.press(key);
    await sleep(60);
  }
}

async function toBeatingPanel(page) {
  await press(page, 'Space');
  await sleep(200);
  await press(page, 'Space');
  await press(page, 'n');
  await press(page, 'g');
  await press(page, ']', 49);
  await press(page, 't', 36);
  await sleep(1000);
}

try {
  const titleOurs = [], titleTheirs = [], panelOurs = [], panelTheirs = [];
  let framesPerSecond = 0, pixelsPerFrame = 0, beat = null, area = { w: 97, h: 215 };
  for (let turn = 0; turn < turns; turn += 1) {
    // The title.
    let page = await openVonar();
    await sleep(1500);
    titleOurs.push(await cpuUse());
    // The beating panel, and the size of what each of its frames puts.
    await toBeatingPanel(page);
    const before = await page.evaluate(() => ({ ...VonarPage.stats }));
    panelOurs.push(await cpuUse());
    const after = await page.evaluate(() => ({ ...VonarPage.stats }));
    framesPerSecond = (after.frames - before.frames) / seconds;
    pixelsPerFrame = (after.pixelsSent - before.pixelsSent) / Math.max(1, after.frames - before.frames);
    if (turn === 0) beat = (await lampBeat(page, 6)).period;
    await page.close();
    // The bare pages.
    page = await browser.newPage({ viewport: { width: 1280, height: 1024 } });
    await page.goto(`${bareUrl}static.html`);
    await sleep(1500);
    titleTheirs.push(await cpuUse());
    await page.goto(`${bareUrl}panel.html?w=${area.w}&h=${area.h}`);
    await sleep(1000);
    panelTheirs.push(await cpuUse());
    await page.close();
  }

  // First frames, each in a fresh context, in turns: when the picture was
  // put on the canvas, and when the page was first painted (the browser's
  // first contentful paint); for VONAR also when the program drew its own
  // first frame.
  const firstOurs = [], firstTheirs = [];
  const painted = () => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return paint ? paint.startTime : null;
  };
  for (let i = 0; i < loads; i += 1) {
    for (const [url, into, ready] of [
      [siteUrl, firstOurs, () => VonarPage.stats.firstFrameMs !== null && VonarPage.stats.firstFrameMs],
      [`${bareUrl}static.html`, firstTheirs, () => window.firstFrameMs]]) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 1024 } });
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(ready);
      const paint = await (await page.waitForFunction(painted)).jsonValue();
      const times = await page.evaluate(() => (typeof VonarPage === 'object'
        ? { ms: VonarPage.stats.firstPictureMs, program: VonarPage.stats.firstFrameMs }
        : { ms: window.firstFrameMs, program: window.firstFrameMs }));
      into.push({ ...times, paint });
      await context.close();
    }
  }

  console.log(JSON.stringify({
    seconds, turns, loads,
    title: compare(titleOurs, titleTheirs, 'both'),
    panel: { ...compare(panelOurs, panelTheirs, 'both'), framesPerSecond: round(framesPerSecond, 1),
      pixelsPerFrame: Math.round(pixelsPerFrame), referenceArea: `${area.w} x ${area.h}` },
    firstFrame: { ...compare(firstOurs, firstTheirs, 'ms'), vonarParts: undefined, referenceParts: undefined,
      vonarLoads: firstOurs.map((o) => round(o.ms, 1)), referenceLoads: firstTheirs.map((t) => round(t.ms, 1)) },
    firstPaint: { ...compare(firstOurs, firstTheirs, 'paint'), vonarParts: undefined, referenceParts: undefined },
    programFirstFrame: { ...compare(firstOurs, firstTheirs, 'program'), vonarParts: undefined,
      referenceParts: undefined },
    beatPeriod: beat === null ? null : round(beat, 3),
    suspendDataMinutes: Object.fromEntries([1, 2, 5].map((rate) => [`${rate}_keys_a_second`, minutesThatFit(rate)])),
  }));
} finally {
  await browser.close();
  site.close();
  bareServer.close();
  rmSync(bare, { recursive: true, force: true });
}
