// The live view that pfhost serves: lists the runs (runs.json), draws the histograms of the chosen
// ones with JSROOT from their histograms.json, side by side when several are chosen, and follows
// each run's version so that a run in progress is redrawn as it fills.

const params = new URLSearchParams(location.search);
const refreshSeconds = Math.max(0.2, parseFloat(params.get('refresh')) || 2);

const state = {
  runs: [],               // as runs.json lists them
  chosen: null,           // ids of the runs shown; null until the first list arrived
  loaded: new Map(),      // run id -> { version, json }
  panels: new Map(),      // "id\u0000name" -> panel
  refreshes: 0,
  errors: [],
};

// What the page holds, for people debugging it and for the browser test.
window.pulseflow = {
  get refreshes() { return state.refreshes; },
  get errors() { return state.errors.slice(); },
  get drawn() { return [...state.panels.values()].filter(p => p.drawn).length; },
  runs: () => state.runs.map(r => ({ ...r })),
  names: id => [...state.panels.values()].filter(p => p.run === id).map(p => p.name),
  // The histogram object drawn for a run and name: its bins with the flow bins, and its entries.
  counts: (id, name) => { const p = panel(id, name); return p?.histo ? Array.from(p.histo.fArray) : null; },
  entries: (id, name) => panel(id, name)?.histo?.fEntries ?? null,
  log: (id, name) => panel(id, name)?.log ?? null,
  yTitle: (id, name) => panel(id, name)?.histo?.fYaxis?.fTitle ?? null,
  version: id => state.loaded.get(id)?.version ?? null,
};

const $ = id => document.getElementById(id);

function problem(text) {
  state.errors.push(text);
  const p = $('problem');
  p.hidden = false;
  p.textContent = state.errors.slice(-3).join(' \u2014 ');
}
window.addEventListener('error', e => problem(`script error: ${e.message}`));
window.addEventListener('unhandledrejection', e => problem(`script error: ${e.reason?.message ?? e.reason}`));

let J = null;
try {
  J = await import('./jsroot/modules/main.mjs');
  J.settings.Latex = J.constants.Latex.Symbols; // names and titles as written (no sub- or superscripts)
  J.gStyle.fOptStat = 111111;                 // name, entries, mean, std dev, under- and overflow
  J.gStyle.fOptTitle = 1;
} catch (e) {
  J = null;
  problem(`JSROOT could not be loaded (${e.message}); run scripts/bootstrap to install it. ` +
          'Finished runs are shown as pictures.');
}

async function getJson(url) {
  const r = await fetch(url, { cache: 'no-store' });
  if (!r.ok) throw new Error(`${url}: ${r.status} ${r.statusText}`);
  return r.json();
}

function panel(id, name) { return state.panels.get(`${id}\u0000${name}`); }

// ---- ROOT histogram objects from our JSON ----

function setAxis(axis, a) {
  axis.fNbins = a.bins;
  axis.fXmin = a.min;
  axis.fXmax = a.max;
  axis.fXbins = a.edges ? a.edges.slice() : [];
  axis.fTitle = a.title ?? '';
}

function binningKey(h) {
  const k = a => `${a.bins}:${a.min}:${a.max}:${a.edges ? a.edges.join(',') : ''}`;
  return h.kind === '2d' ? `${k(h.x)}|${k(h.y)}` : k(h.x);
}

// The scale the file chose; sums of weights may be negative, so a weighted histogram is linear.
function fileLog(h) { return Boolean(h.log) && !h.weight; }

// What each bin of a 1-D histogram shows, with the flow bins: its count, or for a weighted
// histogram the sum of its weights (per unit of x for a rate), as the gallery's picture shows it.
function binValues(h) {
  const w = h.weight;
  if (!w) return [h.underflow, ...h.counts, h.overflow];
  if (!w.rate) return [w.underflow, ...w.sums, w.overflow];
  const edge = i => h.x.edges ? h.x.edges[i] : h.x.min + (h.x.max - h.x.min) * i / h.x.bins;
  return [w.underflow, ...w.sums.map((s, i) => s / (edge(i + 1) - edge(i))), w.overflow];
}

function makeHist1(h) {
  const n = h.x.bins;
  const histo = J.createHistogram('TH1D', n);
  histo.fName = h.name;
  histo.fTitle = h.title;
  setAxis(histo.fXaxis, h.x);
  const w = h.weight, weight = w?.title || 'weight';
  histo.fYaxis.fTitle = !w ? 'Entries' : w.rate ? `${weight} per ${w.rate}` : `Sum of ${weight}`;
  histo.fArray.set(binValues(h));
  histo.fEntries = h.entries;
  // The statistics of the values inside the range (JSROOT uses them while the axis is not zoomed).
  const r = h.inrange ?? h.stats;
  if (r && r.n > 0 && r.mean !== null) {
    histo.fTsumw = r.n;
    histo.fTsumwx = r.sum;
    histo.fTsumwx2 = r.n * (r.rms * r.rms + r.mean * r.mean);
  }
  if (h.bars) {
    // One bar per whole value, labelled by the value.
    histo.fBarOffset = 200;
    histo.fBarWidth = 600;
    histo.fFillColor = 38;
    const labels = J.create(J.clTHashList);
    for (let i = 0; i < n; ++i) {
      const s = J.create(J.clTObjString);
      s.fString = String(h.x.min + i);
      s.fUniqueID = i + 1;
      labels.Add(s, '');
    }
    histo.fXaxis.fLabels = labels;
    if (!h.log) histo.fMinimum = 0;
  } else {
    histo.fFillColor = 0;
  }
  return histo;
}

function makeHist2(h) {
  const histo = J.createHistogram('TH2D', h.x.bins, h.y.bins);
  histo.fName = h.name;
  histo.fTitle = h.title;
  setAxis(histo.fXaxis, h.x);
  setAxis(histo.fYaxis, h.y);
  histo.fZaxis.fTitle = 'Entries';
  // Same cell order as ours: rows of y from its underflow, each from the x underflow.
  histo.fArray.set(h.cells);
  histo.fEntries = h.entries;
  return histo;
}

function projection(p, kind) {
  const m = p.histo, nx = m.fXaxis.fNbins, ny = m.fYaxis.fNbins;
  const axis = kind === 'X' ? m.fXaxis : m.fYaxis;
  const n = axis.fNbins;
  const proj = J.createHistogram('TH1D', n);
  proj.fName = `${p.name} ${kind}`;
  proj.fTitle = `${kind} projection of ${p.json.title}`;
  setAxis(proj.fXaxis, { bins: n, min: axis.fXmin, max: axis.fXmax, edges: axis.fXbins.length ? axis.fXbins : null,
                         title: axis.fTitle });
  proj.fYaxis.fTitle = 'Entries';
  let entries = 0;
  // Over the cells inside the other axis's range; this axis's flow bins stay flow bins.
  for (let iy = 0; iy <= ny + 1; ++iy)
    for (let ix = 0; ix <= nx + 1; ++ix) {
      const inside = kind === 'X' ? iy >= 1 && iy <= ny : ix >= 1 && ix <= nx;
      const v = inside ? m.fArray[iy * (nx + 2) + ix] : 0;
      if (!v) continue;
      proj.fArray[kind === 'X' ? ix : iy] += v;
      entries += v;
    }
  proj.fEntries = entries;
  let low = 0, high = 0;
  for (let i = 1; i <= n; ++i) {
    const v = proj.fArray[i];
    if (v && (!low || v < low)) low = v;
    high = Math.max(high, v);
  }
  return { histo: proj, log: low > 0 && high > 1000 * low };
}

// ---- panels ----

function drawOption(p) {
  if (p.json.kind === '2d') return p.log ? 'colz,logz' : 'colz';
  return (p.json.bars ? 'bar' : 'hist') + (p.log ? ',logy' : '');
}

async function draw(p, fresh) {
  if (!J) return;
  try {
    if (fresh || !p.drawn) {
      J.cleanup(p.drawDiv);
      await J.draw(p.drawDiv, p.histo, drawOption(p));
    } else {
      await J.redraw(p.drawDiv, p.histo, drawOption(p));
    }
    p.drawn = true;
    if (p.projKind) await drawProjection(p);
  } catch (e) {
    problem(`${p.name}: drawing failed: ${e.message}`);
  }
}

async function drawProjection(p) {
  p.projDiv.hidden = !p.projKind;
  J.cleanup(p.projDiv);
  if (!p.projKind) return;
  const { histo, log } = projection(p, p.projKind);
  await J.draw(p.projDiv, histo, log ? 'hist,logy' : 'hist');
}

function button(text, title, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.title = title;
  b.addEventListener('click', onClick);
  return b;
}

function makePanel(run, h) {
  const div = document.createElement('div');
  div.className = 'panel';
  const caption = document.createElement('div');
  caption.className = 'caption';
  const name = document.createElement('b');
  name.textContent = h.name;
  const count = document.createElement('span');
  const note = document.createElement('span');
  note.className = 'note';
  caption.append(name, count);
  const p = { run: run.id, name: h.name, div, count, note, json: h, histo: null, key: '', log: fileLog(h), drawn: false,
              projKind: null };
  const logButton = button('log', 'Logarithmic counts', async () => {
    p.log = !p.log;
    p.logChosen = true;
    logButton.setAttribute('aria-pressed', String(p.log));
    await draw(p, true);
  });
  logButton.setAttribute('aria-pressed', String(p.log));
  p.logButton = logButton;
  caption.append(logButton);
  if (h.kind === '2d') {
    for (const kind of ['X', 'Y']) {
      const b = button(`${kind} projection`, `Counts summed over ${kind === 'X' ? 'y' : 'x'}`, async () => {
        p.projKind = p.projKind === kind ? null : kind;
        for (const other of caption.querySelectorAll('button.proj'))
          other.setAttribute('aria-pressed', String(other === b && p.projKind === kind));
        await drawProjection(p);
      });
      b.classList.add('proj');
      caption.append(b);
    }
  }
  p.caption = caption;
  caption.append(note);
  addLinks(p, run);
  p.drawDiv = document.createElement('div');
  p.drawDiv.className = 'draw';
  p.projDiv = document.createElement('div');
  p.projDiv.className = 'projection';
  p.projDiv.hidden = true;
  div.append(caption, p.drawDiv, p.projDiv);
  return p;
}

// The picture and numbers of a histogram, once its run's folder is written.
function addLinks(p, run) {
  if (p.links || !run.files || !p.json.file) return;
  p.links = true;
  for (const [text, ending] of [['PNG', 'png'], ['CSV', 'csv']]) {
    const a = document.createElement('a');
    a.href = `runs/${run.id}/${p.json.file}.${ending}`;
    a.textContent = text;
    p.caption.insertBefore(a, p.note);
  }
}

function describe(p) {
  const h = p.json;
  p.count.textContent = `${h.entries} ${h.entries === 1 ? 'entry' : 'entries'}`;
  const axes = h.kind === '2d' ? [h.x, h.y] : [h.x];
  const notes = axes.filter(a => a.narrowed_from).map(a =>
    `${a.title}: narrowed from ${a.narrowed_from.bins} bins over ${a.narrowed_from.min}..${a.narrowed_from.max}`);
  p.note.textContent = notes.join('; ');
}

// Brings a panel up to date with a histogram of the latest JSON; true when it must be drawn anew.
function update(p, h) {
  const key = binningKey(h);
  let fresh = key !== p.key || !p.histo;
  // The scale follows the file's choice as the counts grow, until the user picks one.
  if (!p.logChosen && p.log !== fileLog(h)) {
    p.log = fileLog(h);
    p.logButton.setAttribute('aria-pressed', String(p.log));
    fresh = true;
  }
  p.json = h;
  p.key = key;
  p.histo = h.kind === '2d' ? makeHist2(h) : makeHist1(h);
  describe(p);
  return fresh;
}

function fallbackPanel(run, h) {
  const div = document.createElement('div');
  div.className = 'panel fallback';
  const img = document.createElement('img');
  img.src = `runs/${run.id}/${h.file}.thumb.png`;
  img.alt = h.name;
  div.append(img);
  return div;
}

// ---- layout ----

function layout() {
  const grid = $('grid');
  const chosen = state.runs.filter(r => state.chosen.has(r.id) && state.loaded.has(r.id));
  grid.replaceChildren();
  grid.className = chosen.length > 1 ? 'side' : 'single';
  grid.style.gridTemplateColumns = chosen.length > 1 ? `repeat(${chosen.length}, minmax(360px, 1fr))` : '';
  const filter = $('filter').value.trim().toLowerCase();
  if (chosen.length > 1)
    for (const r of chosen) {
      const head = document.createElement('div');
      head.className = 'runhead';
      head.textContent = `${r.label} (${r.folder})`;
      grid.append(head);
    }
  // Each name once, in file order; the spectra of a group (one per channel) under its heading.
  const names = [], groups = new Map();
  for (const r of chosen)
    for (const h of state.loaded.get(r.id).json.histograms)
      if (!groups.has(h.name)) {
        names.push(h.name);
        groups.set(h.name, h.group ?? '');
      }
  let heading = '';
  for (const name of names) {
    const group = groups.get(name);
    if (filter && !name.toLowerCase().includes(filter) && !group.toLowerCase().includes(filter)) continue;
    if (group && group !== heading) {
      const head = document.createElement('div');
      head.className = 'grouphead';
      const members = names.filter(n => groups.get(n) === group).length;
      head.textContent = `${group} (${members} ${members === 1 ? 'spectrum' : 'spectra'})`;
      grid.append(head);
    }
    heading = group;
    for (const r of chosen) {
      const p = panel(r.id, name);
      if (p) {
        grid.append(p.div);
      } else if (!J && r.files) {
        const h = state.loaded.get(r.id).json.histograms.find(x => x.name === name);
        if (h) grid.append(fallbackPanel(r, h));
      } else {
        const missing = document.createElement('div');
        missing.className = 'panel missing';
        missing.textContent = `${name}: not in ${r.label}`;
        grid.append(missing);
      }
    }
  }
}

function showRuns() {
  const box = $('runs');
  box.replaceChildren();
  if (state.runs.length < 2) return;
  for (const r of state.runs) {
    const label = document.createElement('label');
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = state.chosen.has(r.id);
    check.addEventListener('change', async () => {
      if (check.checked) state.chosen.add(r.id); else state.chosen.delete(r.id);
      await refresh();
    });
    label.append(check, ` ${r.label} (${r.folder})`);
    box.append(label);
  }
}

function showStatus() {
  const parts = state.runs.filter(r => state.chosen.has(r.id)).map(r =>
    `${r.label}: ${r.state}${r.events !== undefined ? `, ${r.events} events` : ''}`);
  const live = state.runs.some(r => r.state === 'running');
  const s = $('status');
  s.className = live ? 'live' : '';
  s.textContent = `${parts.join(' \u00b7 ')} \u00b7 updated ${new Date().toLocaleTimeString()}` +
    (live ? ` \u00b7 every ${refreshSeconds} s` : '');
}

// ---- refresh ----

async function loadRun(r) {
  const known = state.loaded.get(r.id);
  if ((known && known.version === r.version) || r.state === 'waiting') return false;
  let json;
  try {
    json = await getJson(`runs/${r.id}/histograms.json`);
  } catch (e) {
    if (r.state !== 'running' && r.state !== 'waiting') problem(e.message);
    return false;
  }
  state.loaded.set(r.id, { version: r.version, json });
  const jobs = [];
  for (const h of json.histograms) {
    let p = panel(r.id, h.name);
    if (!p) {
      p = makePanel(r, h);
      state.panels.set(`${r.id}\u0000${h.name}`, p);
    }
    addLinks(p, r);
    if (!J) continue;
    const fresh = update(p, h);
    jobs.push([p, fresh]);
  }
  return jobs;
}

let busy = false;
async function refresh() {
  if (busy) return;
  busy = true;
  try {
    const list = await getJson('runs.json');
    state.runs = list.runs;
    const title = list.title || state.runs.map(r => r.label).join(', ');
    if (title) {
      $('heading').textContent = title;
      document.title = title;
    }
    if (!state.chosen) {
      state.chosen = new Set(state.runs.map(r => r.id));
      showRuns();
    }
    const jobs = [];
    let changed = false;
    for (const r of state.runs.filter(x => state.chosen.has(x.id))) {
      const j = await loadRun(r);
      if (j) {
        changed = true;
        jobs.push(...j);
      }
    }
    if (changed || !$('grid').childElementCount) layout();
    for (const [p, fresh] of jobs) await draw(p, fresh);
    showStatus();
  } catch (e) {
    $('status').textContent = `not reachable: ${e.message}`;
  } finally {
    busy = false;
    state.refreshes++;
  }
}

$('filter').addEventListener('input', () => layout());

async function loop() {
  await refresh();
  setTimeout(loop, refreshSeconds * 1000);
}
loop();
