// Benchmark of the previewer (not a test: it prints figures and asserts
// nothing): updates a second sustained with the full panel while a page
// watches and the airspeed needle moves, and click-to-pixels, the time from
// a button going down in the page to the changed gauge decoded there.
// Run through `tests/browser/run.sh --bench`, once a module: given the
// figures of another run (TALVOR_BENCH_BESIDE, written through
// TALVOR_BENCH_RESULT), it prints its own beside them.
import { readFileSync, writeFileSync } from 'node:fs';
import {
  centre, childAreas, frame, gaugeIndex, openBrowser, openPanel, pagePoint, panelOf, post, until,
} from './support.mjs';

const SECONDS = Number(process.env.TALVOR_BENCH_SECONDS || 10);
const CLICKS = Number(process.env.TALVOR_BENCH_CLICKS || 20);
const LABEL = process.env.TALVOR_BENCH_LABEL || 'the module';
const result = { label: LABEL };

const stats = (page) => page.evaluate(async () => (await fetch('/api/stats')).json());
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const browser = await openBrowser();
try {
  const page = await openPanel(browser.context);
  const panel = await panelOf(page);
  const stec = gaugeIndex(panel, 'S_TEC55');
  // Out of its power-up test, so that HDG shows.
  await until(async () => !(await frame(page, stec)).elements[6].drawn, 'the end of the power-up test', 60000);

  // Throttle closed: the airspeed needle and the lever keep changing.
  await post(page, '/api/control', { key: 'throttle', value: 0 });
  const a = await stats(page);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const b = await stats(page);
  const elapsed = (performance.now() - t0) / 1000;
  const rate = (b.updates - a.updates) / elapsed;
  result.rate = rate;
  console.log(`${LABEL}: updates: ${rate.toFixed(2)}/s sustained over ${elapsed.toFixed(1)} s with ${panel.gauges.length} gauges ` +
    `(goal 18/s); ${b.mean_tick_ms.toFixed(2)} ms per update, drawing and publishing included`);

  const [hdg] = childAreas(panel, 'S_TEC55', 0x20000000).filter((x) => x.help_id === 0xad87);
  const p = await pagePoint(page, 'S_TEC55', ...centre(hdg));
  const sorted = (key) => page.evaluate((k) => window.talvor[k], key).then((v) => v.slice(-CLICKS).sort((x, y) => x - y));
  const clicks = async (label, key) => {
    for (let i = 0; i < CLICKS; ++i) {
      const n = await page.evaluate(() => window.talvor.latencies.length);
      await page.mouse.click(p.x, p.y);
      await until(async () => (await page.evaluate(() => window.talvor.latencies.length)) > n, 'the click to show', 10000);
      // Let the button's effect settle between presses.
      await new Promise((r) => setTimeout(r, 150 + Math.random() * 100));
    }
    const ms = await sorted('latencies');
    const arrived = await sorted('arrivals');
    result[key] = quantile(ms, 0.5);
    console.log(`${LABEL}: click-to-pixels, ${label}, over ${ms.length} HDG clicks: median ${quantile(ms, 0.5).toFixed(1)} ms, ` +
      `90th percentile ${quantile(ms, 0.9).toFixed(1)} ms, worst ${ms[ms.length - 1].toFixed(1)} ms (goal under 100 ms); ` +
      `the frame with it arrived after a median ${quantile(arrived, 0.5).toFixed(1)} ms`);
  };
  await clicks('the airspeed needle moving', 'moving_ms');
  // The panel at rest but for the clock: the throttle where the airspeed stays.
  await post(page, '/api/control', { key: 'airspeed-kt', value: 0 });
  await new Promise((r) => setTimeout(r, 1000));
  await clicks('the panel at rest', 'rest_ms');
  await page.close();
  if (process.env.TALVOR_BENCH_RESULT) writeFileSync(process.env.TALVOR_BENCH_RESULT, JSON.stringify(result));
  if (process.env.TALVOR_BENCH_BESIDE) {
    const other = JSON.parse(readFileSync(process.env.TALVOR_BENCH_BESIDE, 'utf8'));
    const pct = (a, b) => `${a >= b ? '+' : ''}${((a / b - 1) * 100).toFixed(0)}%`;
    const w = Math.max(other.label.length, LABEL.length);
    console.log(`side by side (goals: 18 updates/s; click-to-pixels within 20% of ${other.label}'s):`);
    console.log(`  ${''.padEnd(w)}  updates/s  click, needle moving  click, at rest`);
    for (const r of [other, result]) {
      console.log(`  ${r.label.padEnd(w)}  ${r.rate.toFixed(2).padStart(9)}  ${(r.moving_ms.toFixed(1) + ' ms').padStart(20)}` +
        `  ${(r.rest_ms.toFixed(1) + ' ms').padStart(14)}`);
    }
    console.log(`  ${LABEL} against ${other.label}: click-to-pixels ${pct(result.moving_ms, other.moving_ms)} with the needle ` +
      `moving, ${pct(result.rest_ms, other.rest_ms)} at rest (medians)`);
  }
} finally {
  await browser.close();
}
