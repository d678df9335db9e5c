// The class server's part of the student's page, loaded first in the head
// of the browser build's own page. Before the program starts it asks for
// the student's name and the class code; once joined, it sends what the
// program records (/session.txt in its memory files) to the server in
// numbered chunks, each kept in the browser's storage until the server has
// acknowledged it, and sent again after a network loss, a reload or a
// server restart. After a reload the program first replays, unseen, the
// session so far (as a lesson), so the student goes on where they were and
// the server's recording stays one recording. At /replay it shows the
// teacher a stored recording to watch back with the debrief keys and its
// timeline, beginning paused at the moment asked for (?until=IDLE_POINTS).
'use strict';

(() => {
  const kStateKey = 'vonar-class';
  // The page plays only lesson files (lesson_*.txt) as lessons.
  const kResumeLesson = 'lesson_class_resume';
  const kReadMs = 1000;
  const params = new URLSearchParams(window.location.search);
  const replay = window.location.pathname === '/replay';

  // ---- What the browser keeps -------------------------------------------------

  const storage = {
    get(key, fallback) {
      try {
        const text = window.localStorage.getItem(key);
        return text === null ? fallback : JSON.parse(text);
      } catch {
        return fallback;
      }
    },
    set(key, value) {
      try {
        window.localStorage.setItem(key, JSON.stringify(value));
        return true;
      } catch {
        return false;  // full: what is not stored here stays in memory
      }
    },
    remove(key) {
      try { window.localStorage.removeItem(key); } catch { /* nothing kept */ }
    },
  };
  const pendingKey = (id) => `vonar-class-pending-${id}`;
  const ackedKey = (id) => `vonar-class-acked-${id}`;

  // The session: {session, token, name, className, code, lesson, next, ended}.
  let state = storage.get(kStateKey, null);
  let pending = state ? storage.get(pendingKey(state.session), []) : [];
  let acked = state ? storage.get(ackedKey(state.session), null) : null;

  function saveState() {
    if (state) storage.set(kStateKey, state);
  }
  function savePending() {
    if (state) storage.set(pendingKey(state.session), pending);
  }

  // ---- Tokens, as the program's script reader cuts them ------------------------

  // The byte offset just after the first `count` tokens of `bytes`
  // (comments skipped), or -1 when it holds fewer.
  function offsetAfterTokens(bytes, count) {
    if (count === 0) return 0;
    let tokens = 0;
    let inToken = false;
    let inComment = false;
    for (let i = 0; i < bytes.length; i += 1) {
      const c = bytes[i];
      const space = c === 32 || c === 10 || c === 13 || c === 9 || c === 11 || c === 12;
      if (inComment) {
        if (c === 10) inComment = false;
      } else if (!inToken && c === 35) {
        inComment = true;
      } else if (space) {
        if (inToken) {
          inToken = false;
          tokens += 1;
          if (tokens === count) return i + 1;
        }
      } else {
        inToken = true;
      }
    }
    return -1;
  }

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // ---- The program's start -------------------------------------------------------

  // The lesson the program plays first, unseen: the session so far after a
  // reload, or the class's lesson at the start. The teacher's replay hands
  // the page the whole recording to watch back instead.
  let lessonText = null;
  let watched = null;
  let skipTokens = 0;  // of the program's new recording: the replayed part

  function fetchNow(url, headers) {
    // Before the program starts, so it waits: only when the browser's own
    // copy is missing.
    const request = new XMLHttpRequest();
    request.open('GET', url, false);
    for (const [name, value] of Object.entries(headers || {})) request.setRequestHeader(name, value);
    try {
      request.send();
    } catch {
      return null;
    }
    return request.status === 200 ? request.responseText : null;
  }

  function setLesson(name) {
    params.set('lesson', name);
    history.replaceState(null, '', `${window.location.pathname}?${params.toString()}`);
  }

  if (replay) {
    watched = fetchNow(`/api/sessions/${encodeURIComponent(params.get('session') || '')}/recording`) || '';
  } else if (state && !state.ended) {
    if (acked === null) {
      acked = fetchNow(`/api/sessions/${state.session}/recording`, { Authorization: `Bearer ${state.token}` }) || '';
    }
    const sofar = acked + pending.map((chunk) => chunk.data).join('');
    const tokens = sofar.split(/\s+/).length;
    const sofarBytes = encoder.encode(sofar);
    // The number of tokens of the session so far, as the program re-records them.
    skipTokens = 0;
    for (let at = 0; at < sofarBytes.length;) {
      const next = offsetAfterTokens(sofarBytes.subarray(at), 1);
      if (next < 0) break;
      skipTokens += 1;
      at += next;
    }
    if (skipTokens > 0 && tokens > 0) {
      lessonText = sofar;
      setLesson(kResumeLesson);
    } else if (state.lesson) {
      setLesson(state.lesson);
    }
  } else if (state && state.ended && state.lesson) {
    setLesson(state.lesson);
  } else {
    params.delete('lesson');
  }

  // The page sets `Module` for the program's script: the lesson goes into
  // the program's memory files before its main() runs.
  let programModule;
  Object.defineProperty(window, 'Module', {
    configurable: true,
    get() { return programModule; },
    set(value) {
      programModule = value;
      if (!value || value.vonarClassReady) return;
      value.vonarClassReady = true;
      // The page asks for no name of its own: the class's join form has it.
      value.vonarStudent = state && state.name ? state.name : '';
      if (replay) {
        // The recording ends in white space, so a last token stands whole.
        value.vonarDebrief = `${watched}\n`;
        value.vonarDebriefStart = Number(params.get('until') || 0);
        return;
      }
      const before = value.preRun ? [].concat(value.preRun) : [];
      value.preRun = before.concat([() => {
        if (lessonText === null) return;
        const fs = value.FS;
        try { fs.mkdir('/examples'); } catch { /* there already */ }
        fs.writeFile(`/examples/${kResumeLesson}.txt`, lessonText);
      }]);
    },
  });

  if (replay) {
    document.addEventListener('DOMContentLoaded', () => {
      const label = document.createElement('div');
      label.id = 'vonar-class-status';
      label.className = 'replay';
      label.textContent = `Terugkijken vanaf ${(Number(params.get('until') || 0) / 100).toFixed(2)} s`;
      document.body.appendChild(label);
    });
    window.VonarClass = { replay: true };
    return;
  }

  // ---- Joining ------------------------------------------------------------------

  let statusBox = null;
  let problem = null;  // {kind: 'offline'|'storage'|'refused', text}

  function showJoinForm() {
    const overlay = document.createElement('div');
    overlay.id = 'vonar-class-join';
    overlay.innerHTML = `
      <form>
        <h1>VONAR in de klas</h1>
        <label>Je naam <input name="name" maxlength="60" autocomplete="name" required></label>
        <label>Klascode <input name="code" maxlength="6" autocomplete="off" required
          autocapitalize="characters" spellcheck="false"></label>
        <button type="submit">Meedoen</button>
        <p class="message" role="alert"></p>
      </form>`;
    document.body.appendChild(overlay);
    const form = overlay.querySelector('form');
    const message = overlay.querySelector('.message');
    if (state) {
      form.elements.name.value = state.name || '';
      form.elements.code.value = state.code || '';
    }
    form.elements.name.focus();
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      message.textContent = 'Even geduld…';
      const result = await join(form.elements.name.value, form.elements.code.value.trim().toUpperCase());
      if (result !== null) message.textContent = result;
    });
  }

  // Joins the class; returns a message when it did not.
  async function join(name, code) {
    let response;
    try {
      response = await fetch('/api/join', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, code }),
      });
    } catch {
      return 'Geen verbinding met de server.';
    }
    const body = await response.json().catch(() => ({}));
    if (response.status !== 201) return body.error || `De server weigert (${response.status}).`;
    state = {
      session: body.session, token: body.token, name: body.name, className: body.class,
      code, lesson: body.lesson || '', next: 1, ended: false,
    };
    saveState();
    storage.set(pendingKey(state.session), []);
    storage.set(ackedKey(state.session), '');
    window.location.replace(body.lesson ? `/?lesson=${encodeURIComponent(body.lesson)}` : '/');
    return null;
  }

  // ---- Sending --------------------------------------------------------------------

  let offset = -1;  // bytes of /session.txt already made into chunks
  let lastRead = 0;

  function readRecording() {
    try {
      return window.Module.FS.readFile('/session.txt');
    } catch {
      return null;
    }
  }

  // New bytes of the program's recording become the next chunk, cut after
  // the last white space (a chunk holds whole tokens).
  function takeNewBytes() {
    if (!state || state.ended) return;
    const bytes = readRecording();
    if (bytes === null) return;
    if (offset < 0) {
      offset = offsetAfterTokens(bytes, skipTokens);
      if (offset < 0) return;  // the session so far is still being replayed
    }
    let end = bytes.length;
    while (end > offset && !isSpace(bytes[end - 1])) end -= 1;
    if (end <= offset) return;
    const limit = state.maxChunk || 60000;
    while (offset < end) {
      let cut = Math.min(end, offset + limit);
      while (cut > offset && cut < end && !isSpace(bytes[cut - 1])) cut -= 1;
      if (cut === offset) cut = end;
      const data = decoder.decode(bytes.subarray(offset, cut));
      pending.push({ seq: state.next, data });
      state.next += 1;
      offset = cut;
      if (/(^|\n)# end( |:|\r?\n|$)/.test(data)) state.ended = true;
    }
    savePending();
    saveState();
    wakeSender();
  }

  function isSpace(c) {
    return c === 32 || c === 10 || c === 13 || c === 9 || c === 11 || c === 12;
  }

  let wake = null;
  function wakeSender() {
    if (wake) wake();
  }
  const pause = (ms) => new Promise((done) => {
    const timer = setTimeout(() => { wake = null; done(); }, ms);
    wake = () => { clearTimeout(timer); wake = null; done(); };
  });

  async function sendLoop() {
    let backoff = 1000;
    for (;;) {
      if (!state || pending.length === 0) {
        showStatus();
        await pause(5000);
        continue;
      }
      const chunk = pending[0];
      let response = null;
      try {
        response = await fetch(`/api/sessions/${state.session}/chunks/${chunk.seq}`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${state.token}`, 'Content-Type': 'text/plain; charset=utf-8' },
          body: chunk.data,
          cache: 'no-store',
        });
      } catch {
        problem = { kind: 'offline' };
      }
      if (response !== null) {
        const body = await response.json().catch(() => ({}));
        if (response.ok) {
          pending.shift();
          acked = (acked || '') + chunk.data;
          if (!storage.set(ackedKey(state.session), acked)) storage.remove(ackedKey(state.session));
          savePending();
          problem = null;
          backoff = 1000;
          showStatus();
          continue;
        }
        if (response.status === 503) {
          problem = { kind: 'storage', text: body.error };
        } else if (response.status === 409 && body.next > chunk.seq) {
          // Stored before under this number with other bytes: nothing to do
          // but say so; the chunk stays here.
          problem = { kind: 'refused', text: body.error };
        } else {
          problem = { kind: 'refused', text: body.error || `de server weigert (${response.status})` };
        }
      }
      showStatus();
      await pause(backoff);
      backoff = Math.min(backoff * 2, 5000);
    }
  }

  // ---- The status line ----------------------------------------------------------

  function showStatus() {
    if (!statusBox || !state) return;
    const waiting = pending.length;
    let text;
    let kind;
    if (problem && problem.kind === 'offline') {
      kind = 'offline';
      text = `Geen verbinding met de server: ${waiting} ${waiting === 1 ? 'stuk wacht' : 'stukken wachten'} ` +
        'in deze browser en worden later ingeleverd.';
    } else if (problem && problem.kind === 'storage') {
      kind = 'storage';
      text = `De server kan nu niet opslaan (${problem.text || 'opslag vol of alleen-lezen'}): ${waiting} ` +
        `${waiting === 1 ? 'stuk wacht' : 'stukken wachten'} in deze browser.`;
    } else if (problem && problem.kind === 'refused') {
      kind = 'refused';
      text = `De server weigert: ${problem.text}`;
    } else if (waiting > 0) {
      kind = 'sending';
      text = `Bezig met inleveren (${waiting} ${waiting === 1 ? 'stuk wacht' : 'stukken wachten'})…`;
    } else {
      kind = 'done';
      text = state.ended ? 'Sessie afgerond en ingeleverd.' : 'Alles ingeleverd.';
    }
    statusBox.dataset.kind = kind;
    statusBox.querySelector('.who').textContent = `${state.name} · ${state.className || state.code}`;
    statusBox.querySelector('.what').textContent = text;
  }

  function start() {
    if (!state || (state.ended && pending.length === 0)) {
      // A session that has ended starts a new one with the same name and
      // class (a new attempt), asked for again only when that fails.
      if (state && state.ended) {
        const { name, code } = state;
        join(name, code).then((message) => {
          if (message !== null) {
            state = null;
            showJoinForm();
          }
        });
        return;
      }
      showJoinForm();
      return;
    }
    statusBox = document.createElement('div');
    statusBox.id = 'vonar-class-status';
    statusBox.setAttribute('role', 'status');
    statusBox.setAttribute('aria-live', 'polite');
    statusBox.innerHTML = '<span class="who"></span> <span class="what"></span>';
    document.body.appendChild(statusBox);
    showStatus();
    setInterval(() => {
      takeNewBytes();
      const ended = window.VonarPage && window.VonarPage.stats && window.VonarPage.stats.ended;
      if (ended && !state.ended) takeNewBytes();
    }, kReadMs);
    window.addEventListener('pagehide', takeNewBytes);
    window.addEventListener('online', wakeSender);
    sendLoop();
  }

  document.addEventListener('DOMContentLoaded', start);

  // What a test or the teacher's tools can read off the page.
  window.VonarClass = {
    get state() { return state; },
    get pending() { return pending.length; },
    get acked() { return acked; },
    get offset() { return offset; },
    get skipTokens() { return skipTokens; },
    statusText: () => (statusBox ? statusBox.textContent : ''),
    flush: takeNewBytes,
  };
})();
