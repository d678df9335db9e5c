// The page around the simulator: the canvas scaled with sharp pixels to the
// largest whole multiple of 640 x 480 that fits, full-screen on request,
// the lock states of the keyboard, the waits of the program, the tone, the
// messages when the program has ended or failed, the student's name asked
// before the start, the lesson named in the address, the recordings,
// kept in the browser's storage until they are saved, the student's log
// ("Logboek") below the picture, and a recording watched back (the
// debrief: where the replay stands and a timeline of its events beside the
// picture). The program reaches
// it as `VonarPage` (platform/web/web_backend.cpp, tools/vonar_web_main.cpp).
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
  const earlierButton = document.getElementById('vonar-earlier');
  const notice = document.getElementById('vonar-notice');
  const nameDialog = document.getElementById('vonar-name');
  const nameInput = document.getElementById('vonar-name-input');
  const params = new URLSearchParams(window.location.search);
  // Desynchronized: the canvas's updates reach the screen without a full
  // pass of the page's compositor each, which halves what a frame costs.
  const context = canvas.getContext('2d', { alpha: false, desynchronized: true });

  // What a test or an instructor's script can read off the page:
  // firstFrameMs when the program first put its picture on the canvas,
  // firstPictureMs when the canvas first showed one (the title the page
  // draws ahead of the program, titleAhead, or else the program's).
  const stats = {
    firstFrameMs: null, firstPictureMs: null, titleAhead: false, frames: 0, pixelsSent: 0, beeps: 0,
    ended: false, failed: false, unknownLesson: null, runs: 0, logLines: 0, debrief: null,
  };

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
      if (stats.firstPictureMs === null) stats.firstPictureMs = stats.firstFrameMs;
      showFocusHint();
      // What is not needed for the first frame comes after it.
      setTimeout(showEarlier, 0);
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
    const left = centred(width - shownWidth, ratio);
    const top = centred(height - shownHeight, ratio);
    canvas.style.left = `${left}px`;
    canvas.style.top = `${top}px`;
    placeLogBeside(ratio, shownWidth, shownHeight, left, top);
  }

  // The log takes the room the picture leaves, below it (a line at least)
  // or else right of it, the two centred together; it never makes the
  // picture smaller. On a page smaller than the picture it has none.
  const kLogLine = 18;
  const kLogLeastBelow = 2 + kLogLine;
  const kLogTallest = 2 + 12 * kLogLine;
  const kLogNarrowest = 200;
  const kLogWidest = 480;
  function placeLogBeside(ratio, shownWidth, shownHeight, left, top) {
    const logArea = document.getElementById('vonar-logboek');
    if (logArea === null || logArea.hidden) return;
    const pictureWidth = shownWidth / ratio;
    const pictureHeight = shownHeight / ratio;
    const below = stage.clientHeight - pictureHeight;
    const right = stage.clientWidth - pictureWidth;
    let box = null;
    if (below >= kLogLeastBelow) {
      const tall = Math.floor(Math.min(below, kLogTallest) * ratio) / ratio;
      const up = centred(stage.clientHeight * ratio - shownHeight - tall * ratio, ratio);
      canvas.style.top = `${up}px`;
      box = { left, top: up + pictureHeight, width: pictureWidth, height: tall };
    } else if (right >= kLogNarrowest) {
      const wide = Math.floor(Math.min(right, kLogWidest) * ratio) / ratio;
      const along = centred(stage.clientWidth * ratio - shownWidth - wide * ratio, ratio);
      canvas.style.left = `${along}px`;
      box = { left: along + pictureWidth, top, width: wide, height: pictureHeight };
    }
    logArea.classList.toggle('none', box === null);
    logArea.classList.toggle('below', below >= kLogLeastBelow);
    if (box === null) return;
    for (const [side, value] of Object.entries(box)) logArea.style[side] = `${value}px`;
    // The newest line in sight (reading the height lays the page out: not
    // before there is a line, so not before the first frame).
    if (logArea.querySelector('li') !== null) logArea.scrollTop = logArea.scrollHeight;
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
    if (document.activeElement !== canvas) {
      hint.textContent = 'Klik op het scherm om VONAR met het toetsenbord te bedienen.';
    } else if (debriefing) {
      hint.textContent = 'Spatie pauze/spelen · → een rustpunt, Shift+→ een ronde · PageUp/PageDown 10 s ' +
        'terug/verder · P/N vorige/volgende gebeurtenis · −/+ langzamer/sneller · Esc einde';
      hint.title = hint.textContent;
    } else {
      hint.textContent = 'Caps Lock en Num Lock moeten uit staan.';
    }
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
  // Runs `then` at the browser's next turn: a message comes back without
  // the delay that repeated timers get.
  function atNextTurn(then) {
    turnQueue.push(then);
    turnChannel.port2.postMessage(0);
  }

  function waitForKeyOrTimeout(resolve, ms) {
    // The program has just run: the recording may have grown, and the log.
    keepRecordingWhenDue();
    if (logDirty) atNextTurn(showLog);
    // Run when the timer fires (a key press clears it, wake()).
    const done = () => {
      if (waiter !== null && waiter.resolve === resolve) waiter = null;
      resolve();
    };
    if (ms > 0) {
      waiter = { resolve, timer: setTimeout(done, ms) };
    } else {
      // Just the browser's turn.
      waiter = { resolve, timer: null };
      atNextTurn(done);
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

  // ---- Listeners ---------------------------------------------------------------

  // Other parts of the page (the learning environment's bridge) hear when
  // a run starts and ends, and before the page is left.
  const listeners = { started: [], ended: [], leaving: [] };
  function on(what, listener) {
    listeners[what].push(listener);
  }
  function tell(what, ...values) {
    for (const listener of listeners[what]) {
      try {
        listener(...values);
      } catch (error) {
        console.error('vonar:', error);
      }
    }
  }

  // ---- A learning environment -------------------------------------------------------

  // SCORM 2004's search for its run-time: the API_1484_11 object of this
  // window's parent frames, then of the window that opened the top one. A
  // frame of another origin cannot be asked.
  function findScormApi() {
    const search = (start) => {
      let win = start;
      for (let depth = 0; win && depth < 500; depth += 1) {
        try {
          if (win.API_1484_11) return win.API_1484_11;
        } catch {
          return null;
        }
        if (!win.parent || win.parent === win) break;
        win = win.parent;
      }
      return null;
    };
    let found = search(window);
    if (!found) {
      try {
        if (window.top && window.top.opener) found = search(window.top.opener);
      } catch {
        found = null;
      }
    }
    return found;
  }
  const scormApi = findScormApi();

  // Only in a learning environment: its bridge (vonar_scorm.js) and the
  // compression it needs (pako), loaded beside the page when vonar.html
  // does not carry them already.
  function loadScript(source) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = source;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`cannot load ${source}`));
      document.head.appendChild(script);
    });
  }
  function learningEnvironment() {
    if (scormApi === null || typeof VonarScorm === 'object') return Promise.resolve();
    return loadScript('pako.min.js').then(() => loadScript('vonar_scorm.js')).catch((error) => {
      console.error('vonar:', error);
    });
  }

  // ---- The start ---------------------------------------------------------------

  // Decided before the program's first run: the student's name, the
  // lesson and the criteria set. Another part of the page may take over
  // the start (VonarPage.takeOverLaunch) and supply the name, the criteria
  // set and a recording to resume.
  const launchValues = { student: '', lesson: '', criteria: '' };
  let launchProvider = null;
  let launched = null;

  function takeOverLaunch(provider) {
    launchProvider = provider;
  }

  // The lesson the address names (?lesson=NAME): letters, digits and _ only.
  function lessonName() {
    const name = params.get('lesson') || '';
    return /^[A-Za-z0-9_]{1,40}$/.test(name) ? name : '';
  }

  function askForName() {
    return new Promise((resolve) => {
      let remembered = '';
      try {
        remembered = window.localStorage.getItem('vonar-student') || '';
      } catch {
        // no storage
      }
      nameInput.value = remembered;
      // Keys typed on the title drawn ahead do not reach past the question.
      if (earlyKeys !== null) earlyKeys = [];
      nameDialog.classList.add('shown');
      hint.textContent = '';
      nameInput.focus();
      nameInput.select();
      document.getElementById('vonar-name-form').addEventListener('submit', (event) => {
        event.preventDefault();
        const name = nameInput.value.trim();
        try {
          window.localStorage.setItem('vonar-student', name);
        } catch {
          // no storage: asked again next time
        }
        nameDialog.classList.remove('shown');
        canvas.focus();
        resolve(name);
      }, { once: true });
    });
  }

  // Where the name comes from, first found first: a page that embeds VONAR
  // (Module.vonarStudent), the address (?student=NAME), the learning
  // environment, a restart on this tab, or the student asked.
  async function findStudent() {
    if (typeof Module === 'object' && typeof Module.vonarStudent === 'string') return Module.vonarStudent;
    if (params.has('student')) return params.get('student');
    if (launchProvider && typeof launchProvider.student === 'function') {
      const name = await launchProvider.student();
      if (typeof name === 'string') return name;
    }
    try {
      const again = window.sessionStorage.getItem('vonar-restart-student');
      if (again !== null) {
        window.sessionStorage.removeItem('vonar-restart-student');
        return again;
      }
    } catch {
      // no storage
    }
    return askForName();
  }

  // The program waits for this before each run.
  function launch() {
    if (launched === null) {
      const watched = handedInRecording();
      if (watched !== null) {
        // Watching a recording back: no name asked, nothing recorded.
        launched = Promise.resolve();
        return launched.then(() => {
          startDebrief(watched);
          stats.runs += 1;
          stats.ended = false;
          tell('started');
          canvas.focus();
        });
      }
      launched = (async () => {
        await learningEnvironment();
        launchValues.student = await findStudent();
        // The criteria set closings are judged by: ?criteria=NAME, or the
        // learning environment's.
        launchValues.criteria = (launchProvider && typeof launchProvider.criteria === 'function'
          ? launchProvider.criteria() : '') || params.get('criteria') || '';
        const asked = params.get('lesson');
        launchValues.lesson = lessonName();
        if (asked !== null && launchValues.lesson === '') unknownLesson(asked, 'not a lesson name');
      })();
    }
    return launched.then(async () => {
      const resume = launchProvider && typeof launchProvider.resume === 'function'
        ? await launchProvider.resume() : null;
      if (typeof resume === 'string' && resume.length > 0) Module.FS.writeFile('/resume.txt', resume);
      stats.runs += 1;
      stats.ended = false;
      newRecording();
      clearLog();
      tell('started');
      // The first run's focus comes with the page's first frame (below):
      // focusing lays the page out, which would delay the first picture.
      if (stats.firstFrameMs !== null) canvas.focus();
    });
  }

  function launchValue(name) {
    return String(launchValues[name] || '');
  }

  // A lesson the site does not have: a visible message; the program starts
  // without it.
  function unknownLesson(name, why) {
    console.warn('vonar: no lesson', name, why || '');
    stats.unknownLesson = name;
    const known = lessonsOnSite();
    showNotice(`De les "${name.slice(0, 60)}" bestaat niet; VONAR begint zonder les.` +
      (known.length > 0 ? ` Lessen: ${known.join(', ')}.` : ''));
  }

  function lessonsOnSite() {
    try {
      return Module.FS.readdir('/examples')
        .filter((file) => /^lesson_[A-Za-z0-9_]+\.txt$/.test(file))
        .map((file) => file.slice(7, -4));
    } catch {
      return [];
    }
  }

  function showNotice(text) {
    document.getElementById('vonar-notice-text').textContent = text;
    notice.classList.add('shown');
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
    keepRecording();
    tell('ended');
    if (debriefing) {
      showMessage('Het terugkijken is beëindigd.');
      document.getElementById('vonar-recording-end').hidden = true;
      return;
    }
    showLog();
    showMessage('VONAR is beëindigd.');
  }

  function failed(what) {
    stats.failed = true;
    console.error('vonar:', what);
    showMessage('VONAR is door een fout gestopt.');
  }

  // "Opnieuw starten": the page is loaded again, with the same name, or,
  // where the page must not be reloaded (in a learning environment), the
  // program starts again on it.
  let restartInPage = false;
  let restartWaiter = null;

  function restartWanted() {
    return new Promise((resolve) => {
      restartWaiter = resolve;
    });
  }

  function restart() {
    keepRecording();
    if (restartInPage && restartWaiter !== null) {
      message.classList.remove('shown');
      const resume = restartWaiter;
      restartWaiter = null;
      resume();
      return;
    }
    try {
      // After watching a recording back the name is asked for the run.
      if (!debriefing) window.sessionStorage.setItem('vonar-restart-student', launchValues.student);
    } catch {
      // asked again
    }
    window.location.reload();
  }

  // ---- Recordings ----------------------------------------------------------------

  // The session's key script as the program has written it so far (at
  // least every second, and whole once the program has ended); `now`:
  // written up to the last idle point first.
  function recording(now = false) {
    if (now && typeof Module === 'object' && typeof Module._vonar_flush_recording === 'function') {
      Module._vonar_flush_recording();
    }
    try {
      return new TextDecoder().decode(Module.FS.readFile('/session.txt'));
    } catch (error) {
      return null;
    }
  }

  // A recording in which the student pressed no key (after the lesson's, if
  // it began with one) is no session of theirs.
  function hasKeys(text) {
    const marker = text.indexOf("\n# the student's part begins here\n");
    return (marker < 0 ? text : text.slice(marker + 1)).split('\n')
      .some((line) => !line.startsWith('#') && line.split(/\s+/).some((t) => t !== '' && !/^idle:\d+$/.test(t)));
  }

  // The browser keeps every recording not yet saved, under one key, until
  // it is saved: across reloads, "Opnieuw starten" and a closed tab. Each is
  // {id, name, text, saved} with `saved` the length already downloaded.
  const kStoreKey = 'vonar-recordings';
  const kStoreEveryMs = 2000;
  let useStorage = true;
  let current = null;  // this run's entry
  let lastStoredSize = -1;
  let currentHasKeys = false;  // a recording only grows: once it has a key, it keeps it

  function storedRecordings() {
    if (!useStorage) return [];
    try {
      const list = JSON.parse(window.localStorage.getItem(kStoreKey) || '[]');
      return Array.isArray(list) ? list.filter((r) => r && typeof r.text === 'string') : [];
    } catch {
      return [];
    }
  }

  function storeRecordings(list) {
    if (!useStorage) return;
    const unsaved = list.filter((r) => r.text.length > r.saved);
    try {
      if (unsaved.length === 0) {
        window.localStorage.removeItem(kStoreKey);
      } else {
        window.localStorage.setItem(kStoreKey, JSON.stringify(unsaved));
      }
    } catch {
      hint.textContent = 'De opslag van de browser is vol: sla de opname op.';
    }
  }

  function newRecording() {
    const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-');
    current = { id: `${Date.now()}-${Math.random().toString(36).slice(2, 8)}`,
      name: fileName(launchValues.student, stamp), text: '', saved: 0 };
    lastStoredSize = -1;
    currentHasKeys = false;
    if (stats.firstFrameMs !== null) showEarlier();
  }

  // At most every kStoreEveryMs, when the program gives the browser its
  // turn: a page waiting for a key wakes for nothing else.
  let lastKept = 0;
  function keepRecordingWhenDue() {
    const now = Date.now();
    if (now - lastKept < kStoreEveryMs) return;
    lastKept = now;
    keepRecording();
  }

  // The recording as it stands goes into the browser's storage, if it
  // changed and holds a key of the student's.
  function keepRecording() {
    if (current === null) return;
    let size = -1;
    try {
      size = Module.FS.stat('/session.txt').size;
    } catch {
      return;
    }
    if (size === lastStoredSize) return;
    const text = recording();
    if (text === null || !(currentHasKeys || hasKeys(text))) return;
    currentHasKeys = true;
    lastStoredSize = size;
    current.text = text;
    const list = storedRecordings().filter((r) => r.id !== current.id);
    list.push(current);
    storeRecordings(list);
  }

  // vonar-NAME-DATE.txt, or vonar-session-DATE.txt without a name: letters
  // and digits of any script, the rest one "_", nothing that could leave
  // the download folder or break a line.
  function fileName(student, stamp) {
    const safe = String(student || '').normalize('NFC')
      .replace(/[^\p{L}\p{N}]+/gu, '_').replace(/^_+|_+$/g, '').slice(0, 60);
    return `vonar-${safe || 'session'}-${stamp}.txt`;
  }

  function download(name, text) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // Downloads this run's recording.
  function saveRecording() {
    const text = recording();
    if (text === null || current === null) return;
    download(current.name, text);
    current.text = text;
    current.saved = text.length;
    lastStoredSize = -1;
    storeRecordings(storedRecordings().filter((r) => r.id !== current.id));
    if (!stats.ended) canvas.focus();
  }

  // Recordings of earlier runs not yet saved: one download each click,
  // the oldest first.
  function earlierRecordings() {
    return storedRecordings().filter((r) => current === null || r.id !== current.id);
  }

  function showEarlier() {
    const earlier = earlierRecordings();
    earlierButton.hidden = earlier.length === 0;
    earlierButton.textContent = earlier.length > 1
      ? `Eerdere opname opslaan (${earlier.length})` : 'Eerdere opname opslaan';
  }

  function saveEarlier() {
    const earlier = earlierRecordings();
    if (earlier.length > 0) {
      const oldest = earlier[0];
      download(oldest.name, oldest.text);
      storeRecordings(storedRecordings().filter((r) => r.id !== oldest.id));
    }
    showEarlier();
    if (!stats.ended) canvas.focus();
  }

  // ---- Logboek -----------------------------------------------------------------

  // The student's log below the picture, from the report's `log`: read
  // again when the program says a line was made, at the program's next
  // turn (no timer of its own). Hidden by the page's setting, remembered
  // in the browser, or for an exam by ?logboek=uit, which also hides the
  // setting. The picture's pixels are the same either way.
  const logSection = document.getElementById('vonar-logboek');
  const logList = document.getElementById('vonar-logboek-lines');
  const logOption = document.getElementById('vonar-logboek-option');
  const logCheckbox = document.getElementById('vonar-logboek-shown');
  const kLogKey = 'vonar-logboek';
  const logForbidden = params.get('logboek') === 'uit';
  let logMade = 0;  // lines the program said it made this run
  let logDirty = false;
  let logShown = 0;  // lines on the page

  let logChoice = (() => {
    try {
      return window.localStorage.getItem(kLogKey) !== 'uit';
    } catch {
      return true;
    }
  })();

  function logWanted() {
    return logChoice && !logForbidden && !debriefing;
  }

  function placeLog() {
    logOption.hidden = logForbidden || debriefing;
    logCheckbox.checked = logWanted();
    const hidden = !logWanted();
    if (logSection.hidden !== hidden) {
      logSection.hidden = hidden;
      fit();
    }
  }

  function logChanged() {
    logMade += 1;
    logDirty = true;
  }

  // "12,4 s" as the log's lines are timed.
  function logTime(seconds) {
    return `${Number(seconds).toFixed(1).replace('.', ',')} s`;
  }

  function showLog() {
    if (!logDirty) return;
    const now = report();
    const lines = now && Array.isArray(now.log) ? now.log : [];
    // A closing's line comes once its outcome is known: until the report
    // has it, the next turn reads again.
    if (lines.length < logMade) return;
    logDirty = false;
    for (; logShown < lines.length; logShown += 1) {
      const item = document.createElement('li');
      const time = document.createElement('time');
      time.textContent = logTime(lines[logShown].time_s);
      item.append(time, ' ', String(lines[logShown].text));
      logList.appendChild(item);
    }
    stats.logLines = logShown;
    logSection.scrollTop = logSection.scrollHeight;
  }

  function clearLog() {
    logMade = 0;
    logShown = 0;
    logDirty = false;
    logList.textContent = '';
    stats.logLines = 0;
  }

  logCheckbox.addEventListener('change', () => {
    logChoice = logCheckbox.checked;
    try {
      window.localStorage.setItem(kLogKey, logChoice ? 'aan' : 'uit');
    } catch {
      // no storage: for this page only
    }
    placeLog();
    canvas.focus();
  });

  // ---- Watching a recording back --------------------------------------------------

  // A recording opened from disk ("Opname terugkijken"), or handed in by a
  // page that embeds VONAR (VonarPage.debrief(TEXT), or before the start
  // Module.vonarDebrief, with Module.vonarDebriefStart the moment to begin at),
  // is replayed instead of a run, with the window replay's keys. A page
  // already running goes through a reload: its recording is kept first.
  const kDebriefKey = 'vonar-debrief';
  const kLargestRecording = 16 * 1024 * 1024;
  const debriefPanel = document.getElementById('vonar-debrief');
  const debriefStateText = document.getElementById('vonar-debrief-state');
  const timeline = document.getElementById('vonar-timeline');
  const timelineNow = document.getElementById('vonar-timeline-now');
  let debriefing = false;
  let debriefText = null;  // handed in before the program's start
  let debriefLength = 0;  // the recording's time, microseconds
  let lastDebriefTitle = '';

  function debrief(text) {
    if (typeof text !== 'string' || text.length === 0) return;
    if (text.length > kLargestRecording) {
      showNotice('Deze opname is te groot om terug te kijken.');
      return;
    }
    if (launched === null) {
      debriefText = text;
      return;
    }
    try {
      window.sessionStorage.setItem(kDebriefKey, text);
    } catch {
      showNotice('De browser kan de opname niet vasthouden om hem terug te kijken.');
      return;
    }
    recording(true);
    keepRecording();
    window.location.reload();
  }

  function handedInRecording() {
    if (debriefText !== null) return debriefText;
    if (typeof Module === 'object' && typeof Module.vonarDebrief === 'string') return Module.vonarDebrief;
    try {
      const kept = window.sessionStorage.getItem(kDebriefKey);
      if (kept !== null) {
        window.sessionStorage.removeItem(kDebriefKey);
        return kept;
      }
    } catch {
      // no storage
    }
    return null;
  }

  function debriefOverview(json) {
    const overview = JSON.parse(json);
    debriefLength = overview.microseconds;
    stats.debrief = { overview, title: '', microseconds: 0, idlePoints: 0 };
    // Events of one idle point (a closing and the trip it caused) share
    // a mark, coloured by the weightiest.
    const weight = (e) => (e.kind === 'trip' ? 3 : e.what === 'refused' ? 2 : e.kind === 'closing' ? 1 : 0);
    const marks = new Map();
    for (const event of overview.events) {
      const at = marks.get(event.idle_point);
      if (at) {
        at.texts.push(event.text);
        if (weight(event) > weight(at.event)) at.event = event;
      } else {
        marks.set(event.idle_point, { event, first: event, texts: [event.text] });
      }
    }
    for (const [idlePoint, { event, first, texts }] of marks) {
      const mark = document.createElement('button');
      mark.type = 'button';
      mark.tabIndex = -1;
      mark.className = event.what === 'refused' ? 'refused' : event.kind;
      const at = debriefLength > 0 ? Math.min(1, first.time_s * 1e6 / debriefLength) : 0;
      mark.style.left = `${(at * 100).toFixed(3)}%`;
      mark.title = `${first.clock} ${texts.join(', ')}`;
      mark.dataset.idlePoint = String(idlePoint);
      mark.addEventListener('click', () => {
        Module._vonar_debrief_go_to(idlePoint, 0);
        wake();
        canvas.focus();
      });
      timeline.appendChild(mark);
    }
    // An embedding page may ask to begin at a moment (Module.vonarDebriefStart,
    // idle points of the recording), paused there.
    const start = typeof Module === 'object' ? Number(Module.vonarDebriefStart) : NaN;
    if (Number.isSafeInteger(start) && start > 0) Module._vonar_debrief_go_to(start, 1);
  }

  // Where the replay stands, at every idle point it shows: the page
  // changes only when the words do.
  function debriefState(title, microseconds, idlePoints) {
    if (stats.debrief !== null) {
      stats.debrief.title = title;
      stats.debrief.microseconds = microseconds;
      stats.debrief.idlePoints = idlePoints;
    }
    if (title === lastDebriefTitle) return;
    lastDebriefTitle = title;
    debriefStateText.textContent = title.replace(/^VONAR /, '');
    document.title = title;
    const at = debriefLength > 0 ? Math.min(1, microseconds / debriefLength) : 0;
    timelineNow.style.left = `${(at * 100).toFixed(3)}%`;
  }

  function debriefRefused(problem) {
    showNotice(`Deze opname kan niet worden teruggekeken: ${problem}`);
  }

  function startDebrief(text) {
    debriefing = true;
    Module.FS.writeFile('/debrief.txt', text);
    debriefPanel.hidden = false;
    document.getElementById('vonar-recording').hidden = true;
    placeLog();
    fit();
    showFocusHint();
  }

  document.getElementById('vonar-debrief-file').addEventListener('change', (event) => {
    const file = event.target.files && event.target.files[0];
    event.target.value = '';
    if (!file) return;
    if (file.size > kLargestRecording) {
      showNotice('Deze opname is te groot om terug te kijken.');
      return;
    }
    file.text().then(debrief, () => showNotice('De opname kan niet worden gelezen.'));
  });

  // ---- Report ------------------------------------------------------------------

  // The report of the run so far, as vonar-headless --report makes it of
  // the recording, or null before the program runs.
  function report() {
    if (typeof Module !== 'object' || typeof Module._vonar_report_json !== 'function') return null;
    try {
      const text = Module.UTF8ToString(Module._vonar_report_json());
      return text === '' ? null : JSON.parse(text);
    } catch (error) {
      console.error('vonar: report', error);
      return null;
    }
  }

  // A learning environment's page keeps its own record: nothing goes into
  // the browser's storage, and the program starts again without a reload.
  function inLearningEnvironment() {
    useStorage = false;
    restartInPage = true;
    // Watching a recording back reloads the page, which a learning
    // environment's must not.
    document.getElementById('vonar-debrief-option').hidden = true;
  }

  restartButton.addEventListener('click', restart);
  document.getElementById('vonar-recording').addEventListener('click', saveRecording);
  document.getElementById('vonar-recording-end').addEventListener('click', saveRecording);
  earlierButton.addEventListener('click', saveEarlier);
  document.getElementById('vonar-notice-close').addEventListener('click', () => {
    notice.classList.remove('shown');
    canvas.focus();
  });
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
  // What was recorded since the last time is kept before the page goes.
  const leaving = () => {
    recording(true);
    keepRecording();
    tell('leaving');
  };
  window.addEventListener('pagehide', leaving);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'hidden') return;
    recording(true);
    keepRecording();
  });
  if (typeof WebAssembly !== 'object') {
    hint.textContent = 'Deze browser kan VONAR niet uitvoeren (geen WebAssembly).';
  }
  // ---- The title ahead of the program ---------------------------------------------

  // The page drew the program's title before this script ran, where the
  // program's first picture is the title (index.html, VonarTitleAhead).
  const titleAhead = typeof VonarTitleAhead === 'object' && VonarTitleAhead !== null ? VonarTitleAhead : null;

  // Keys typed on the title before the program listens wait here, and are
  // handed to it as typed when it does (programListens, from the browser
  // backend's start). As the program does (browser_keys.cpp), the page
  // leaves the browser its own keys (with Ctrl, Alt or the system key, F11,
  // F12) and keeps it from acting on the others; Alt+Enter is full-screen
  // at once, which only a key being handled may ask for.
  let earlyKeys = null;
  function keepEarlyKey(event) {
    if (earlyKeys === null) return;
    event.stopImmediatePropagation();
    const altGraph = event.getModifierState('AltGraph');
    if (event.altKey && !event.ctrlKey && !event.metaKey && !altGraph &&
        (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullScreen();
      return;
    }
    if (!(event.metaKey || ((event.ctrlKey || event.altKey) && !altGraph) ||
          event.code === 'F11' || event.code === 'F12')) event.preventDefault();
    // No more than the program's own queue holds (web_backend.h): a key
    // held down through a slow load does not pile up.
    if (earlyKeys.length >= 64) return;
    earlyKeys.push({
      key: event.key, code: event.code, location: event.location, repeat: event.repeat,
      shiftKey: event.shiftKey, ctrlKey: event.ctrlKey, altKey: event.altKey, metaKey: event.metaKey,
      modifierCapsLock: event.getModifierState('CapsLock'),
      modifierNumLock: event.getModifierState('NumLock'), modifierAltGraph: altGraph,
      bubbles: true, cancelable: true,
    });
  }
  // Before the program's own handler, which also listens in the capture phase.
  canvas.addEventListener('keydown', keepEarlyKey, true);

  // The program's key handler is on the canvas: the keys that waited go to
  // it at the browser's next turn, in order, and none overtakes them.
  function programListens() {
    if (earlyKeys === null) return;
    atNextTurn(() => {
      const waiting = earlyKeys;
      earlyKeys = null;
      for (const init of waiting) canvas.dispatchEvent(new KeyboardEvent('keydown', init));
    });
  }

  if (titleAhead !== null) {
    stats.titleAhead = true;
    stats.firstPictureMs = titleAhead.shownMs;
    earlyKeys = [];
  }

  // Sized and given the keys before the page is first painted, without
  // making the browser lay the page out while it still loads (the first
  // paint waits for the program's script, index.html, unless the title was
  // drawn ahead of it).
  placeLog();
  requestAnimationFrame(() => {
    fit();
    if (document.activeElement === document.body || document.activeElement === null) canvas.focus();
  });

  return {
    present, programListens, lockState, toggleFullScreen, waitForKeyOrTimeout, wake, beep, audioState, ended, failed,
    launch, launchValue, takeOverLaunch, restartWanted, scormApi: () => scormApi, unknownLesson, recording, saveRecording,
    saveEarlier, report, fileName, on, inLearningEnvironment, stats,
    logChanged, debrief, debriefOverview, debriefState, debriefRefused,
  };
})();
