// The page around the simulator: the canvas scaled with sharp pixels to the
// largest whole multiple of 640 x 480 that fits, full-screen on request,
// the lock states of the keyboard, the waits of the program, the tone, and
// the messages when the program has ended or failed. The program reaches
// it as `VonarPage` (platform/web/web_backend.cpp).
'use strict';

var VonarPage = (() => {
  const kWidth = 640;
  const kHeight = 480;
  const stage = document.getElementById('vonar-stage');
  const canvas = document.getElementById('vonar-screen');
  const bar = document.getElementById('vonar-bar');
  const hint = document.getElementById('vonar-hint');
  const fullScreenButton = document.getElementById('vonar-full-screen');
  const message = document.getElementById('vonar-message');
  const messageText = document.getElementById('vonar-message-text');
  const restartButton = document.getElementById('vonar-restart');
  // Desynchronized: the canvas's updates reach the screen without a full
  // pass of the page's compositor each, which halves what a frame costs.
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });

  // What a test or an instructor's script can read off the page.
  const stats = { firstFrameMs: null, frames: 0, pixelsSent: 0, beeps: 0, ended: false, failed: false };

  // ---- Picture ---------------------------------------------------------------

  let image = null;
  let imageBuffer = null;
  let imageOffset = -1;

  // The program's RGBA picture lies in its own memory: the canvas copies
  // the rectangle (x, y, w, h) of it that changed.
  function present(buffer, offset, width, height, x, y, w, h) {
    if (image === null || imageBuffer !== buffer || imageOffset !== offset) {
      image = new ImageData(new Uint8ClampedArray(buffer, offset, width * height * 4), width, height);
      imageBuffer = buffer;
      imageOffset = offset;
    }
    context.putImageData(image, 0, 0, x, y, w, h);
    stats.frames += 1;
    stats.pixelsSent += w * h;
    if (stats.firstFrameMs === null) {
      stats.firstFrameMs = performance.now();
      showFocusHint();
    }
  }

  // Whole device pixels per screen pixel, as many as fit, and the picture
  // centred on a whole device pixel, so every screen pixel is an equal
  // sharp square. A page too small for even one device pixel a screen
  // pixel shows the picture at that size from the top left corner and
  // scrolls: shrunk, its one-pixel lines would disappear.
  function fit() {
    const full = document.fullscreenElement === stage;
    bar.style.display = full ? 'none' : '';
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth * ratio;
    const height = stage.clientHeight * ratio;
    const scale = Math.max(1, Math.floor(Math.min(width / kWidth, height / kHeight)));
    const shownWidth = kWidth * scale;
    const shownHeight = kHeight * scale;
    canvas.style.width = `${shownWidth / ratio}px`;
    canvas.style.height = `${shownHeight / ratio}px`;
    canvas.style.left = `${centred(width - shownWidth, ratio)}px`;
    canvas.style.top = `${centred(height - shownHeight, ratio)}px`;
  }

  // The CSS offset that centres the picture in `room` spare device pixels,
  // or comes closest below: one that lands on a whole device pixel and that
  // the browser's layout, in 1/64 CSS pixels, holds exactly.
  function centred(room, ratio) {
    for (let device = Math.floor(room / 2); device > 0; device -= 1) {
      const css = device / ratio;
      if (Math.abs(css * 64 - Math.round(css * 64)) < 1e-6) return css;
    }
    return 0;
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  }

  // ---- Keyboard ----------------------------------------------------------------

  let lockBits = 0;

  // Seen before the program's own handler on the canvas: the lock states
  // and AltGr at the moment of the key, which the program's event lacks.
  window.addEventListener('keydown', (event) => {
    if (typeof event.getModifierState === 'function') {
      lockBits = (event.getModifierState('CapsLock') ? 1 : 0) |
                 (event.getModifierState('NumLock') ? 2 : 0) |
                 (event.getModifierState('AltGraph') ? 4 : 0);
    }
    startAudio();
  }, true);

  function lockState() {
    return lockBits;
  }

  function showFocusHint() {
    if (stats.ended || stats.failed || stats.firstFrameMs === null) return;
    hint.textContent = document.activeElement === canvas
      ? 'Caps Lock en Num Lock moeten uit staan.'
      : 'Klik op het scherm om VONAR met het toetsenbord te bedienen.';
  }

  // ---- Waiting -----------------------------------------------------------------

  // The program waits for one of these at a time: a timer, or a key press.
  let waiter = null;
  const turnChannel = new MessageChannel();
  let turnQueue = [];
  turnChannel.port1.onmessage = () => {
    const due = turnQueue;
    turnQueue = [];
    for (const resume of due) resume();
  };

  function waitForKeyOrTimeout(resolve, ms) {
    const done = () => {
      if (waiter !== null && waiter.resolve === resolve) {
        clearTimeout(waiter.timer);
        waiter = null;
      }
      resolve();
    };
    if (ms > 0) {
      waiter = { resolve, timer: setTimeout(done, ms) };
    } else {
      // Just the browser's turn: a message comes back without the delay
      // that repeated timers get.
      waiter = { resolve, timer: null };
      turnQueue.push(done);
      turnChannel.port2.postMessage(0);
    }
  }

  // A key press arrived: the waiting program goes on once the browser has
  // finished handling the key.
  function wake() {
    if (waiter === null) return;
    const current = waiter;
    waiter = null;
    clearTimeout(current.timer);
    current.resolve();
  }

  // ---- Tone ------------------------------------------------------------------

  let audio = null;
  let sounding = 0;  // tones started and not yet ended

  // Browsers allow sound only after the user has done something: the first
  // key press makes the audio context. It is suspended whenever no tone
  // sounds, so that the browser's audio thread rests.
  function startAudio() {
    if (audio !== null) return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    try {
      audio = new AudioContextClass();
      if (sounding === 0) audio.suspend().catch(() => {});
    } catch (error) {
      audio = null;
    }
  }

  // 880 Hz for 0.15 s with 5 ms fades, as on the desktop.
  function beep() {
    stats.beeps += 1;
    if (audio === null || audio.state === 'closed') return;
    sounding += 1;
    audio.resume().then(() => {
      const start = audio.currentTime;
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.type = 'sine';
      oscillator.frequency.value = 880;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(0.27, start + 0.005);
      gain.gain.setValueAtTime(0.27, start + 0.145);
      gain.gain.linearRampToValueAtTime(0, start + 0.15);
      oscillator.connect(gain).connect(audio.destination);
      oscillator.onended = toneEnded;
      oscillator.start(start);
      oscillator.stop(start + 0.16);
    }).catch(toneEnded);
  }

  function toneEnded() {
    sounding = Math.max(0, sounding - 1);
    if (sounding === 0 && audio !== null) audio.suspend().catch(() => {});
  }

  function audioState() {
    return audio === null ? 'none' : audio.state;
  }

  // ---- The end -----------------------------------------------------------------

  function showMessage(text) {
    messageText.textContent = text;
    message.classList.add('shown');
    hint.textContent = '';
    restartButton.focus();
  }

  function ended() {
    stats.ended = true;
    showMessage('VONAR is beëindigd.');
  }

  function failed(what) {
    stats.failed = true;
    console.error('vonar:', what);
    showMessage('VONAR is door een fout gestopt.');
  }

  // ---- Recording and lessons ---------------------------------------------------

  // The session's key script as the program has written it so far (at
  // least every second, and whole once the program has ended).
  function recording() {
    try {
      return new TextDecoder().decode(Module.FS.readFile('/session.txt'));
    } catch (error) {
      return null;
    }
  }

  // Downloads the recording as vonar-session-DATE.txt.
  function saveRecording() {
    const text = recording();
    if (text === null) return;
    const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    link.download = `vonar-session-${stamp}.txt`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    if (!stats.ended) canvas.focus();
  }

  // The lesson the address names (?lesson=NAME): letters, digits and _ only.
  function lessonName() {
    const name = new URLSearchParams(window.location.search).get('lesson') || '';
    return /^[A-Za-z0-9_]{1,40}$/.test(name) ? name : '';
  }

  function unknownLesson(name) {
    console.warn('vonar: no lesson', name);
    stats.unknownLesson = name;
  }

  restartButton.addEventListener('click', () => window.location.reload());
  document.getElementById('vonar-recording').addEventListener('click', saveRecording);
  document.getElementById('vonar-recording-end').addEventListener('click', saveRecording);
  fullScreenButton.addEventListener('click', toggleFullScreen);
  canvas.addEventListener('focus', showFocusHint);
  canvas.addEventListener('blur', showFocusHint);
  canvas.addEventListener('mousedown', () => canvas.focus());
  window.addEventListener('resize', fit);
  // Moving to a monitor of another pixel density, or zooming, changes it.
  const watchPixelRatio = () => {
    window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
      .addEventListener('change', () => { fit(); watchPixelRatio(); }, { once: true });
  };
  watchPixelRatio();
  document.addEventListener('fullscreenchange', () => {
    fit();
    canvas.focus();
  });
  if (typeof WebAssembly !== 'object') {
    hint.textContent = 'Deze browser kan VONAR niet uitvoeren (geen WebAssembly).';
  }
  fit();
  canvas.focus();

  return {
    present, lockState, toggleFullScreen, waitForKeyOrTimeout, wake, beep, audioState, ended, failed,
    recording, saveRecording, lessonName, unknownLesson, stats,
  };
})();
