// The live view in headless Chromium: pfhost runs the demo graph slowly with --serve, the page
// draws every histogram without a script error, a later refresh during the run shows more entries
// than an earlier one, and once the run is over the counts the page holds equal those of the
// histograms.json it wrote. The second scenario follows a run file that another process is still
// writing. Paths outside the gallery get 404.
//
// node live-view.mjs BUILD_DIR SOURCE_DIR [--scenario demo|follow] [--screenshot FILE]
// Exit status 0: passed; 77: skipped (no Chromium or no playwright-core, unless PF_REQUIRE_BROWSER
// is set, which makes that a failure); anything else: failed.

import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const [buildArg, sourceArg, ...rest] = process.argv.slice(2);
const buildDir = path.resolve(buildArg), sourceDir = path.resolve(sourceArg);
const option = name => { const i = rest.indexOf(name); return i >= 0 ? rest[i + 1] : undefined; };
const scenario = option('--scenario') ?? 'demo';
const screenshot = option('--screenshot');
const chromiumPath = process.env.PF_CHROMIUM ?? '/usr/bin/chromium';

function skip(why) {
  if (process.env.PF_REQUIRE_BROWSER) fail(`${why} (PF_REQUIRE_BROWSER is set)`);
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}
function fail(why) {
  console.error(`FAILED: ${why}`);
  process.exitCode = 1;
  throw new Error(why);
}
function check(ok, why) { if (!ok) fail(why); }
const sleep = ms => new Promise(r => setTimeout(r, ms));

async function until(what, test, seconds = 60) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

if (!fs.existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath}`);
let chromium;
try {
  chromium = createRequire(path.resolve(sourceDir, 'programs', 'pfhost', 'live', 'www', 'package.json'))('playwright-core').chromium;
} catch (e) {
  skip('playwright-core is not installed in programs/pfhost/live/www/ (scripts/bootstrap installs it)');
}

const bin = path.resolve(buildDir, 'bin');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pf-live-view-'));
const children = [];
let browser = null;

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  check(r.status === 0, `${program} ${args.join(' ')}: exit ${r.status}: ${r.stderr}`);
}

// Starts pfhost and waits for the address it serves at.
async function startPfhost(args) {
  const child = spawn(path.join(bin, 'pfhost'), args, { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] });
  children.push(child);
  child.stderrText = '';
  child.exited = new Promise(resolve => child.on('exit', (code, signal) => resolve({ code, signal })));
  child.stderr.on('data', d => { child.stderrText += d; });
  const url = await until('pfhost to serve', () => child.stderrText.match(/live view at (http:\/\/\S+)/)?.[1], 30);
  return { child, url };
}

// One raw request, with the path exactly as given (no client tidies it up).
function rawGet(url, target) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), hostname, () =>
      socket.write(`GET ${target} HTTP/1.1\r\nHost: ${hostname}\r\nConnection: close\r\n\r\n`));
    let data = '';
    socket.on('data', d => { data += d; });
    socket.on('end', () => resolve({ status: Number(data.split(' ')[1]), text: data }));
    socket.on('error', reject);
  });
}

// What the page should hold for a histogram of histograms.json: its counts with the flow bins, or
// for a weighted histogram its sums of weights.
function expectedCounts(h) {
  if (h.kind === '2d') return h.cells;
  return h.weight ? [h.weight.underflow, ...h.weight.sums, h.weight.overflow] : [h.underflow, ...h.counts, h.overflow];
}

async function main() {
  const runFile = path.join(work, 'run00042.mid.gz');
  // 8000 events: at a millisecond each the run lasts long enough for several refreshes.
  run(path.join(bin, 'midas-write'), [runFile, '--run', '42', '--events', '8000', '--board', 'v785,v1190,io32',
    '--seed', '42']);
  const folder = path.join(work, 'histograms');
  // A histogram weighted by the ADC values and per-channel ADC spectra beside the demo's own.
  const args = ['run', path.join(sourceDir, 'examples', 'demo.yaml'), '--set', `histo.folder=${folder}`,
                '--set', 'histo.weighted=ADCChannel ADCValue', '--set', 'histo.perChannel=ADCValue by ADCChannel',
                '--serve', '127.0.0.1:0', '--linger'];
  let writer = null;
  if (scenario === 'follow') {
    // Another process writes the file as a data-acquisition logger would, a piece at a time.
    const growing = path.join(work, 'run00042-growing.mid.gz');
    fs.writeFileSync(growing, '');
    writer = spawn(process.execPath, [path.join(sourceDir, 'tests', 'browser', 'slow-writer.mjs'), runFile, growing,
                                      '6000', '40']);
    children.push(writer);
    writer.exited = new Promise(resolve => writer.on('exit', code => resolve(code)));
    args.push('--set', `src.file=${growing}`, '--set', 'src.follow=20');
  } else {
    args.push('--set', `src.file=${runFile}`, '--set', 'src.interval=0.0008');
  }
  const { child, url } = await startPfhost(args);

  // A fresh profile each time (a persistent context is how playwright takes --user-data-dir).
  browser = await chromium.launchPersistentContext(path.join(work, 'chromium-profile'), {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1400, height: 1000 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', e => pageErrors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') pageErrors.push(m.text()); });
  page.on('response', r => { if (r.status() >= 400) pageErrors.push(`${r.status()} for ${r.url()}`); });
  await page.goto(`${url}?refresh=0.4`);

  const pf = (fn, arg) => page.evaluate(fn, arg);
  const name = 'ADCValue';
  // An early view of the run in progress, then a later one with more entries.
  const early = await until('a first drawing during the run', () => pf(n => {
    const r = window.pulseflow.runs()[0];
    const e = window.pulseflow.entries('1', n);
    return r && r.state === 'running' && e > 0 ? { e, refresh: window.pulseflow.refreshes } : null;
  }, name));
  const later = await until('a later refresh with more entries', () => pf(([n, e]) => {
    const v = window.pulseflow.entries('1', n);
    return v > e ? { e: v, state: window.pulseflow.runs()[0].state } : null;
  }, [name, early.e]));
  console.log(`during the run: ${name} had ${early.e} entries, a later refresh ${later.e} (run ${later.state})`);
  check(later.state === 'running' || early.e < later.e, 'the entries did not grow during the run');

  // The run ends by itself (at its end-of-run event when following) and the page follows.
  await until('the run to complete', () => pf(() => window.pulseflow.runs()[0]?.state === 'complete'), 120);
  if (writer) check(await writer.exited === 0, 'the writer failed');
  const written = JSON.parse(fs.readFileSync(path.join(folder, 'histograms.json'), 'utf8'));
  await until('the page to draw the finished run', () => pf(n => {
    const r = window.pulseflow.runs()[0];
    return window.pulseflow.version('1') === r.version && window.pulseflow.drawn >= n;
  }, written.histograms.length));

  for (const h of written.histograms) {
    const held = await pf(([id, n]) => window.pulseflow.counts(id, n), ['1', h.name]);
    const want = expectedCounts(h);
    check(held && held.length === want.length, `${h.name}: the page holds ${held?.length} bins, the file ${want.length}`);
    for (let i = 0; i < want.length; ++i)
      check(held[i] === want[i], `${h.name}: bin ${i} holds ${held[i]} on the page, ${want[i]} in histograms.json`);
    check(await pf(([id, n]) => window.pulseflow.entries(id, n), ['1', h.name]) === h.entries,
          `${h.name}: entries differ`);
  }
  const weighted = written.histograms.filter(h => h.weight);
  check(weighted.length === 1, `${weighted.length} weighted histograms in histograms.json`);
  check((await pf(([id, n]) => window.pulseflow.yTitle(id, n), ['1', weighted[0].name])) ===
        `Sum of ${weighted[0].weight.title}`, `${weighted[0].name}: not drawn as sums of weights`);
  const members = written.histograms.filter(h => h.group === 'ADCValue by ADCChannel').length;
  const heads = await page.locator('.grouphead').allTextContents();
  check(members > 1 && heads.includes(`ADCValue by ADCChannel (${members} spectra)`),
        `group headings ${JSON.stringify(heads)} for ${members} per-channel spectra`);
  const svgs = await page.locator('.draw svg').count();
  check(svgs >= written.histograms.length, `${svgs} drawings for ${written.histograms.length} histograms`);
  const scriptErrors = [...pageErrors, ...(await pf(() => window.pulseflow.errors))];
  check(scriptErrors.length === 0, `script errors: ${scriptErrors.join('; ')}`);
  console.log(`after the run: ${written.histograms.length} histograms drawn, every count equal to histograms.json`);

  if (scenario === 'follow') {
    // Every event of the file was read once: the same histograms as reading the finished file.
    const summary = JSON.parse(fs.readFileSync(path.join(folder, 'run.json'), 'utf8'));
    check(summary.events === 8002, `${summary.events} events read from the followed file, 8002 written`);
  }

  // Nothing outside the gallery: traversal, encoded and absolute paths, folders.
  const etc = fs.existsSync('/etc/passwd') ? 'root:' : null;
  for (const target of ['/../etc/passwd', '/runs/1/../../../../etc/passwd', '/runs/1/%2e%2e/%2e%2e/etc/passwd',
                        '/runs/1/..%2f..%2f..%2fetc%2fpasswd', '/jsroot/../../../../../etc/passwd',
                        '/jsroot/%2e%2e/%2e%2e/%2e%2e/etc/passwd', '//etc/passwd', '/runs/1//etc/passwd',
                        `/runs/1/${folder}/histograms.json`, '/runs/1/', '/runs/', '/jsroot/', '/jsroot/modules/',
                        '/runs/1/run.json/..', '/runs/2/histograms.json', 'http://localhost/etc/passwd']) {
    const r = await rawGet(url, target);
    check(r.status === 404, `${target}: status ${r.status}, not 404`);
    if (etc) check(!r.text.includes(etc), `${target}: a system file was served`);
  }
  check((await rawGet(url, '/runs/1/ADCValue.png')).status === 200, 'a picture of the gallery was not served');
  console.log('paths outside the gallery: 404');

  if (screenshot) {
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.screenshot({ path: screenshot });
    console.log(`screenshot: ${screenshot}`);
  }
  child.kill('SIGINT');
  const end = await child.exited;
  check(end.code === 0, `pfhost ended with ${end.code ?? end.signal}: ${child.stderrText}`);
}

try {
  await main();
  console.log(`live view (${scenario}): passed`);
} catch (e) {
  if (!process.exitCode) {
    console.error(e);
    process.exitCode = 1;
  }
} finally {
  if (browser) await browser.close();
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
  fs.rmSync(work, { recursive: true, force: true });
}
