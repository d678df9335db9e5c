// The teacher's page: the classes, the live table of one class (polled every
// second), and for one student the chart of the trace (uPlot), the event
// log of the report and the recording watched back in the browser build's
// debrief view, paused at the moment asked for. Every text a student typed
// is put in with textContent, never as markup.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const kPlaces = {
    title: 'titelscherm', panel: 'paneel', vector: 'vectorbeeld', on_grid: 'op het net', ended: 'beëindigd',
  };
  const kOutcomes = { closed: 'gesloten', refused: 'geweigerd', tripped: 'uitgeschakeld' };
  const kCauses = {
    over_voltage: 'overspanning', over_frequency: 'overtoeren', over_current: 'overstroom',
    overload: 'overbelasting', reverse_power: 'terugwatt', load_angle: 'lasthoek',
    switching_current: 'inschakelstroom',
  };
  let lessons = [];
  let currentClass = null;
  let currentSession = null;
  let tableTimer = null;
  let chart = null;

  async function api(path, options = {}) {
    const init = { credentials: 'same-origin', cache: 'no-store', ...options };
    if (init.body !== undefined && typeof init.body !== 'string') {
      init.body = JSON.stringify(init.body);
      init.headers = { 'Content-Type': 'application/json' };
    }
    const response = await fetch(path, init);
    if (response.status === 401 && path !== '/api/teacher/login') {
      showLogin();
      throw new Error('log eerst in');
    }
    return response;
  }

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function minutes(seconds) {
    if (typeof seconds !== 'number') return '';
    const s = Math.floor(seconds);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  function counts(object, names) {
    if (!object) return '';
    return Object.entries(object).map(([key, n]) => `${names[key] || key} ${n}`).join(', ');
  }

  function fillLessons() {
    for (const select of document.querySelectorAll('select.lessons')) {
      const chosen = select.value;
      select.textContent = '';
      for (const name of [''].concat(lessons)) {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = name === '' ? '(geen: vanaf het titelscherm)' : name;
        select.appendChild(option);
      }
      select.value = chosen;
    }
  }

  // ---- Logging in ---------------------------------------------------------------

  function showLogin() {
    for (const id of ['classes', 'class', 'student']) $(id).hidden = true;
    $('logout').hidden = true;
    $('login').hidden = false;
    if (tableTimer) clearInterval(tableTimer);
    tableTimer = null;
  }

  $('login-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const message = event.target.querySelector('.message');
    const response = await api('/api/teacher/login', {
      method: 'POST', body: { password: event.target.elements.password.value },
    });
    const body = await response.json().catch(() => ({}));
    if (!response.ok) {
      message.textContent = body.error || 'inloggen mislukt';
      return;
    }
    message.textContent = '';
    event.target.reset();
    start();
  });

  $('logout').addEventListener('click', async () => {
    await api('/api/teacher/logout', { method: 'POST', body: {} });
    showLogin();
  });

  // ---- Classes ------------------------------------------------------------------

  async function loadClasses() {
    const body = await (await api('/api/classes')).json();
    const tbody = $('class-list').querySelector('tbody');
    tbody.textContent = '';
    for (const c of body.classes) {
      const row = document.createElement('tr');
      row.dataset.code = c.code;
      cell(row, c.code);
      cell(row, c.title);
      cell(row, c.lesson || '—');
      cell(row, c.open ? 'open' : 'gesloten');
      cell(row, String(c.sessions), 'number');
      row.addEventListener('click', () => openClass(c.code));
      if (currentClass && currentClass.code === c.code) row.classList.add('selected');
      tbody.appendChild(row);
    }
  }

  $('new-class').addEventListener('submit', async (event) => {
    event.preventDefault();
    const form = event.target;
    const response = await api('/api/classes', {
      method: 'POST', body: { title: form.elements.title.value, lesson: form.elements.lesson.value },
    });
    const body = await response.json().catch(() => ({}));
    form.querySelector('.message').textContent = response.ok ? '' : (body.error || 'mislukt');
    if (response.ok) {
      form.reset();
      await loadClasses();
      openClass(body.code);
    }
  });

  async function changeClass(change) {
    const response = await api(`/api/classes/${currentClass.code}`, { method: 'POST', body: change });
    if (response.ok) {
      currentClass = await response.json();
      showClass();
      loadClasses();
    }
  }

  $('class-lesson').addEventListener('change', (event) => changeClass({ lesson: event.target.value }));
  $('class-open-close').addEventListener('click', () => changeClass({ open: !currentClass.open }));

  function showClass() {
    $('class').hidden = false;
    $('class-title').textContent = currentClass.title;
    $('class-code').textContent = currentClass.code;
    $('student-address').textContent = `${window.location.origin}/`;
    $('class-lesson').value = currentClass.lesson;
    $('class-open-close').textContent = currentClass.open ? 'Klas sluiten' : 'Klas openen';
    $('class-csv').href = `/api/classes/${currentClass.code}/table.csv`;
  }

  async function openClass(code) {
    const body = await (await api(`/api/classes/${code}/table`)).json();
    currentClass = body.class;
    showClass();
    showTable(body);
    for (const row of $('class-list').querySelectorAll('tbody tr')) {
      row.classList.toggle('selected', row.dataset.code === code);
    }
    if (tableTimer) clearInterval(tableTimer);
    tableTimer = setInterval(refreshTable, 1000);
  }

  async function refreshTable() {
    if (!currentClass) return;
    try {
      showTable(await (await api(`/api/classes/${currentClass.code}/table`)).json());
    } catch {
      $('class-updated').textContent = 'geen verbinding met de server';
    }
  }

  // ---- The live table -------------------------------------------------------------

  function showTable(body) {
    const tbody = $('live').querySelector('tbody');
    tbody.textContent = '';
    for (const r of body.rows) {
      const s = r.summary || {};
      const row = document.createElement('tr');
      row.dataset.session = r.session;
      if (r.session === currentSession) row.classList.add('selected');
      cell(row, r.name);
      cell(row, minutes(s.duration), 'number');
      cell(row, r.error ? `fout: ${r.error}` : (kPlaces[s.place] || s.place || '—'));
      cell(row, counts(s.closings, kOutcomes));
      cell(row, counts(s.trips, kCauses));
      cell(row, s.best_closing ? (kOutcomes[s.best_closing] || s.best_closing) : '—');
      const idle = cell(row, `${r.idle_seconds} s geleden`, 'number');
      if (r.idle_seconds > 30 && !r.finished) idle.classList.add('stale');
      const behind = r.chunks - r.replayed_chunks;
      cell(row, `${r.chunks} ${r.chunks === 1 ? 'stuk' : 'stukken'}${r.finished ? ', afgerond' : ''}${behind > 0 ? ` (${behind} nog na te spelen)` : ''}`);
      row.addEventListener('click', () => openStudent(r.session, r.name));
      tbody.appendChild(row);
    }
    $('class-updated').textContent = `bijgewerkt ${new Date(body.now * 1000).toLocaleTimeString('nl-NL')}`;
  }

  // ---- One student ------------------------------------------------------------------

  async function openStudent(session, name) {
    currentSession = session;
    $('student').hidden = false;
    $('student-name').textContent = name;
    $('student-error').textContent = '';
    for (const row of $('live').querySelectorAll('tbody tr')) {
      row.classList.toggle('selected', row.dataset.session === session);
    }
    const [report, trace] = await Promise.all([
      api(`/api/sessions/${session}/report`).then((r) => r.json()),
      api(`/api/sessions/${session}/trace`).then(async (r) => (r.ok ? r.text() : Promise.reject(await r.json()))),
    ].map((p) => p.catch((error) => ({ failed: error }))));
    showEvents(report);
    if (typeof trace === 'string') {
      drawChart(trace);
    } else {
      $('student-error').textContent = (trace.failed && trace.failed.error) || 'geen grafiek';
    }
    const form = $('replay-form');
    form.elements.seconds.value = (report.recorded_seconds || 0).toFixed(2);
  }

  function showEvents(body) {
    const tbody = $('events').querySelector('tbody');
    tbody.textContent = '';
    if (body.error) $('student-error').textContent = `Naspelen: ${body.error}`;
    for (const e of body.events || []) {
      const row = document.createElement('tr');
      cell(row, Number(e.time).toFixed(2), 'number');
      cell(row, e.kind === 'closing' ? `sluiting: ${kOutcomes[e.what] || e.what}` : `uitschakeling: ${kCauses[e.what] || e.what}`);
      cell(row, e.verdict ? (kOutcomes[e.verdict] || e.verdict) : '');
      const values = Object.entries(e.values || {})
        .filter(([key, value]) => key !== 'time' && typeof value === 'number')
        .map(([key, value]) => `${key} ${Number(value).toPrecision(4)}`).join(', ');
      cell(row, values);
      tbody.appendChild(row);
    }
  }

  // The trace CSV: the columns of vonar-headless --trace.
  function drawChart(csv) {
    const lines = csv.trim().split('\n');
    const header = lines[0].split(',');
    const column = (name) => header.indexOf(name);
    const wanted = ['time', 'gen_frequency', 'grid_frequency', 'gen_voltage', 'grid_voltage', 'active_power'];
    const data = wanted.map(() => []);
    for (let i = 1; i < lines.length; i += 1) {
      const fields = lines[i].split(',');
      wanted.forEach((name, k) => {
        const text = fields[column(name)];
        data[k].push(text === '' || text === undefined ? null : Number(text));
      });
    }
    if (chart) chart.destroy();
    $('chart').textContent = '';
    chart = new uPlot({
      width: 900,
      height: 320,
      scales: { x: { time: false }, Hz: {}, V: {}, kW: {} },
      axes: [
        { label: 's' },
        { scale: 'Hz', label: 'Hz' },
        { scale: 'V', label: 'V', side: 1, grid: { show: false } },
      ],
      series: [
        { label: 'tijd (s)' },
        { label: 'f generator (Hz)', scale: 'Hz', stroke: '#c22' },
        { label: 'f net (Hz)', scale: 'Hz', stroke: '#c88', dash: [6, 4] },
        { label: 'U generator (V)', scale: 'V', stroke: '#22c' },
        { label: 'U net (V)', scale: 'V', stroke: '#88c', dash: [6, 4] },
        { label: 'P (kW)', scale: 'kW', stroke: '#2a2' },
      ],
    }, data, $('chart'));
  }

  // Watching back: the browser build replays the session's recording with
  // the debrief keys and its timeline, beginning paused at that moment
  // (played to it unseen), so it shows where the student was then.
  $('replay-form').addEventListener('submit', (event) => {
    event.preventDefault();
    if (!currentSession) return;
    const idlePoints = Math.round(Number(event.target.elements.seconds.value) * 100);
    const view = $('replay-view');
    view.textContent = '';
    const frame = document.createElement('iframe');
    frame.id = 'replay-frame';
    frame.title = 'Terugkijken';
    frame.src = `/replay?session=${encodeURIComponent(currentSession)}&until=${idlePoints}`;
    view.appendChild(frame);
  });

  // ---- Start ----------------------------------------------------------------------

  async function start() {
    const response = await fetch('/api/teacher', { credentials: 'same-origin', cache: 'no-store' });
    if (!response.ok) {
      showLogin();
      return;
    }
    lessons = (await response.json()).lessons || [];
    fillLessons();
    $('login').hidden = true;
    $('logout').hidden = false;
    $('classes').hidden = false;
    await loadClasses();
  }

  window.VonarTeacher = { openClass, openStudent, get chart() { return chart; } };
  start();
})();
