// The page in a learning environment (Brightspace, Canvas, Moodle,
// itslearning, ...) through SCORM 2004, 4th edition: with the run-time the
// page found the way SCORM content finds it (the API_1484_11 object of a
// parent frame or of the window that opened this one), it reports what the
// page's own
// report of the run says: completion (the machine paralleled and loaded
// without a trip), success and score from the best closing, the session's
// time, one interaction for each closing attempt and trip, and the
// recording, compressed, in cmi.suspend_data so that a student who comes
// back continues where they stopped. Without a run-time the page is as it
// always is, and nothing is sent anywhere.
//
// The mapping from a report to the run-time's values (scormValues) is one
// function of its own, with the score rule in one place (closingScore).
'use strict';

var VonarScorm = (() => {
  // suspend_data holds at most this many characters.
  const kSuspendLimit = 64000;
  const kSuspendPrefix = 'VONAR1:';
  // How often the report is read while the program runs, and how often
  // the values reach the learning environment (and at every new event,
  // at the end of a run and when the page is left).
  const kReadEveryMs = 1000;
  const kCommitEveryMs = 30000;

  // ---- The score rule -------------------------------------------------------

  // The criteria a closing is judged by (slip, voltage difference, phase
  // angle), in every set.
  const kCriteria = 3;

  // The score of a closing from its assessment (the report's verdict), from
  // 0 to 1: 1 within practice (every criterion of the set met); from 0.5 up
  // by the share of the criteria met, to 0.77 for two of three, when it
  // closed inside the simulator's windows only; 0 when it tripped the
  // machine, was refused or ignored. The session's score is that of its
  // best closing as the report ranks them (summary.best_closing).
  function closingScore(assessment) {
    if (!assessment) return 0;
    if (assessment.verdict === 'within_practice') return 1;
    if (assessment.verdict !== 'simulator_only') return 0;
    const met = Math.max(0, Math.min(kCriteria, Number(assessment.criteria_met) || 0));
    return Math.round((0.5 + (0.4 * met) / kCriteria) * 1e7) / 1e7;
  }

  // Passed: the goal reached (paralleled and loaded with no trip since the
  // closing) and a best closing worth at least this.
  const kPassingScore = 0.5;

  // ---- From a report to SCORM values -------------------------------------------

  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }

  // SCORM's time: seconds with two decimals at most, then the zone.
  function scormTime(date) {
    return `${date.getUTCFullYear()}-${twoDigits(date.getUTCMonth() + 1)}-${twoDigits(date.getUTCDate())}` +
      `T${twoDigits(date.getUTCHours())}:${twoDigits(date.getUTCMinutes())}:${twoDigits(date.getUTCSeconds())}` +
      `.${twoDigits(Math.floor(date.getUTCMilliseconds() / 10))}Z`;
  }

  // SCORM's time interval: PT1H2M3.45S.
  function scormInterval(seconds) {
    const hundredths = Math.max(0, Math.round(seconds * 100));
    const hours = Math.floor(hundredths / 360000);
    const minutes = Math.floor((hundredths % 360000) / 6000);
    const rest = (hundredths % 6000) / 100;
    return `PT${hours > 0 ? `${hours}H` : ''}${minutes > 0 ? `${minutes}M` : ''}${rest.toFixed(2)}S`;
  }

  const kOutcomeText = {
    closed: 'gesloten', refused: 'geweigerd', tripped: 'uitgevallen', ignored: 'genegeerd',
  };
  const kVerdictText = {
    within_practice: 'binnen de grenzen uit de praktijk',
    simulator_only: 'binnen de grenzen van de simulator, buiten die uit de praktijk',
  };
  const kCauseText = {
    over_voltage: 'maximale lijnspanning', over_frequency: 'maximale frequentie',
    over_current: 'maximale statorstroom', overload: 'maximaal turbinevermogen',
    reverse_power: 'terugwattage', load_angle: 'maximale lasthoek',
    switching_current: 'inschakelstroom',
  };

  function seconds(value) {
    return Number(value || 0).toFixed(2).replace('.', ',');
  }

  // One interaction a closing attempt: its verdict and score.
  function closingInteraction(closing, index) {
    const verdict = closing.assessment && closing.assessment.verdict
      ? closing.assessment.verdict : closing.outcome;
    const why = closing.refused_because || closing.ignored_because || closing.trip_cause || '';
    return {
      id: `closing-${index + 1}`,
      type: 'other',
      time_s: Number(closing.time_s || 0),
      learner_response: why ? `${verdict}:${why}` : verdict,
      result: closing.outcome === 'closed' ? String(closingScore(closing.assessment))
        : closing.outcome === 'ignored' ? 'neutral' : 'incorrect',
      description: `Parallel schakelen om ${seconds(closing.time_s)} s: ` +
        `${kOutcomeText[closing.outcome] || closing.outcome}${why ? ` (${why})` : ''}` +
        (closing.outcome === 'closed' && closing.assessment
          ? `, ${kVerdictText[closing.assessment.verdict] || closing.assessment.verdict}` +
            ` (${closing.assessment.criteria_met} van ${kCriteria} criteria, ${closing.assessment.criteria})`
          : ''),
    };
  }

  // One interaction a trip: its cause.
  function tripInteraction(trip, index) {
    return {
      id: `trip-${index + 1}`,
      type: 'other',
      time_s: Number(trip.time_s || 0),
      learner_response: `trip:${trip.cause}`,
      result: 'incorrect',
      description: `Uitval om ${seconds(trip.time_s)} s: ${kCauseText[trip.cause] || trip.cause}`,
    };
  }

  // The values a report gives: {completed, passed, tried, score (or null),
  // seconds (the student's part), clock, interactions in the order of
  // their moments}.
  function scormValues(report) {
    const summary = report.summary || {};
    const closings = Array.isArray(report.closings) ? report.closings : [];
    const trips = Array.isArray(report.trips) ? report.trips : [];
    const best = summary.best_closing || null;
    const score = best === null ? null : closingScore(best);
    const completed = summary.reached_goal === true;
    const interactions = closings.map(closingInteraction).concat(trips.map(tripInteraction));
    interactions.sort((a, b) => a.time_s - b.time_s);
    return {
      completed,
      passed: completed && score !== null && score >= kPassingScore,
      tried: Number(summary.closings) > 0,
      score,
      seconds: Number(summary.duration_s || 0),
      // The recording's clock now (the events' times are on it).
      clock: Number(summary.student_part_start_s || 0) + Number(summary.duration_s || 0),
      interactions,
    };
  }

  const exported = { closingScore, scormValues, scormTime, scormInterval, kPassingScore };
  if (typeof window !== 'object' || typeof document !== 'object') return exported;

  // ---- The run-time ------------------------------------------------------------

  const api = VonarPage.scormApi();
  if (!api || !String(api.Initialize('')).startsWith('true')) return exported;

  const get = (element) => String(api.GetValue(element));
  const set = (element, value) => String(api.SetValue(element, String(value))) === 'true';
  const params = new URLSearchParams(window.location.search);
  const launchData = new URLSearchParams(get('cmi.launch_data'));
  const criteria = params.get('criteria') || launchData.get('criteria') || '';
  VonarPage.inLearningEnvironment();

  // What this attempt already holds: the interactions written, whether it
  // was completed or passed, its best score.
  const written = new Set();
  const count = Number(get('cmi.interactions._count')) || 0;
  for (let i = 0; i < count; i += 1) written.add(get(`cmi.interactions.${i}.id`));
  let completed = get('cmi.completion_status') === 'completed';
  let passed = get('cmi.success_status') === 'passed';
  let bestScore = null;  // from the stored session below
  // Runs of the program in this attempt ("Opnieuw starten" makes a new
  // one): each numbers its own events.
  let runs = 0;

  // The recording in suspend_data: base64 of the text compressed with
  // deflate (pako), after a prefix that names the form.
  function packed(text) {
    const bytes = pako.deflateRaw(new TextEncoder().encode(text), { level: 9 });
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return kSuspendPrefix + btoa(binary);
  }

  function unpacked(data) {
    if (!data.startsWith(kSuspendPrefix)) return null;
    try {
      const binary = atob(data.slice(kSuspendPrefix.length));
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
      return JSON.parse(new TextDecoder().decode(pako.inflateRaw(bytes)));
    } catch {
      return null;
    }
  }

  // The stored session: {recording, runs, seconds, best}. Its recording is
  // resumed when it was left part-way (it has no end state); one that ended
  // is not, and the next run starts afresh. (A first attempt has no
  // suspend_data to ask for.)
  const stored = get('cmi.entry') === 'resume' ? unpacked(get('cmi.suspend_data')) : null;
  if (stored && Number(stored.runs) > 0) runs = Number(stored.runs);
  if (stored && typeof stored.best === 'number') bestScore = stored.best;
  let resumeText = stored && typeof stored.recording === 'string' &&
    !/^# end state /m.test(stored.recording) ? stored.recording : null;
  const state = { suspendFits: null, recordingChars: 0, resumed: resumeText !== null };

  // The time of this launch: the runs before the present one, and the
  // present run's time beyond what its resumed recording already held.
  let earlierRunsSeconds = 0;
  let runBaseSeconds = 0;
  let runSeconds = 0;
  let continuing = false;

  VonarPage.takeOverLaunch({
    student: () => get('cmi.learner_name'),
    criteria: () => criteria,
    resume: () => {
      const text = resumeText;
      resumeText = null;
      continuing = text !== null;
      return text;
    },
  });

  let lastCommit = 0;
  let lastSave = 0;
  const kSaveEveryMs = 5000;
  let finished = false;

  // The report's values into the run-time; a commit when something new
  // came, or when asked.
  function update(commit) {
    if (finished) return;
    const report = VonarPage.report();
    if (!report) return;
    const values = scormValues(report);
    runSeconds = values.seconds;
    let changed = false;
    const now = Date.now();
    for (const interaction of values.interactions) {
      const id = `run${runs}-${interaction.id}`;
      if (written.has(id)) continue;
      const n = written.size;
      const at = new Date(now - Math.max(0, values.clock - interaction.time_s) * 1000);
      set(`cmi.interactions.${n}.id`, id);
      set(`cmi.interactions.${n}.type`, interaction.type);
      set(`cmi.interactions.${n}.timestamp`, scormTime(at));
      set(`cmi.interactions.${n}.learner_response`, interaction.learner_response);
      set(`cmi.interactions.${n}.result`, interaction.result);
      set(`cmi.interactions.${n}.description`, interaction.description);
      written.add(id);
      changed = true;
    }
    if (values.completed && !completed) {
      completed = true;
      changed = true;
    }
    if (values.score !== null && (bestScore === null || values.score > bestScore)) {
      bestScore = values.score;
      changed = true;
    }
    if (values.passed && !passed) {
      passed = true;
      changed = true;
    }
    set('cmi.completion_status', completed ? 'completed' : 'incomplete');
    if (passed) {
      set('cmi.success_status', 'passed');
    } else if (values.tried || bestScore !== null) {
      set('cmi.success_status', 'failed');
    }
    if (bestScore !== null) {
      set('cmi.score.scaled', bestScore);
      set('cmi.score.raw', Math.round(bestScore * 100));
      set('cmi.score.min', 0);
      set('cmi.score.max', 100);
    }
    set('cmi.session_time',
      scormInterval(earlierRunsSeconds + Math.max(0, values.seconds - runBaseSeconds)));
    set('cmi.exit', 'suspend');
    if (changed || commit || now - lastSave >= kSaveEveryMs) {
      saveRecording(values.seconds);
      lastSave = now;
    }
    if (changed || commit || now - lastCommit >= kCommitEveryMs) {
      api.Commit('');
      lastCommit = now;
    }
  }

  // The recording so far, compressed, if it fits; otherwise nothing of it
  // is kept there, only the run's number and best score (the values above
  // stay in the learning environment), and a return starts a new run.
  function saveRecording(seconds) {
    const text = VonarPage.recording(true);
    if (text === null) return;
    const data = packed(JSON.stringify({ recording: text, runs, seconds, best: bestScore }));
    state.recordingChars = text.length;
    state.suspendFits = data.length <= kSuspendLimit;
    set('cmi.suspend_data', state.suspendFits ? data
      : packed(JSON.stringify({ recording: null, runs, seconds, best: bestScore })));
  }

  VonarPage.on('started', () => {
    earlierRunsSeconds += Math.max(0, runSeconds - runBaseSeconds);
    runSeconds = 0;
    runBaseSeconds = 0;
    if (continuing) {
      runBaseSeconds = Number(stored.seconds) || 0;
      continuing = false;
    } else {
      runs += 1;
    }
  });
  VonarPage.on('ended', () => update(true));
  VonarPage.on('leaving', () => {
    update(true);
    finished = true;
    api.Terminate('');
  });
  setInterval(() => {
    if (!VonarPage.stats.ended) update(false);
  }, kReadEveryMs);

  return Object.assign(exported, { api, criteria, state, update });
})();

if (typeof module === 'object' && module.exports) module.exports = VonarScorm;
