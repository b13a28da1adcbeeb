// Writes a file slowly, as a data-acquisition logger writes a run: appends FROM to TO in about
// MILLISECONDS, in pieces cut at arbitrary bytes (so events and compressed blocks are split), one
// piece every STEP milliseconds.
// node slow-writer.mjs FROM TO MILLISECONDS STEP
import fs from 'node:fs';

const [from, to, total, step] = process.argv.slice(2);
const data = fs.readFileSync(from);
const pieces = Math.max(1, Math.round(Number(total) / Number(step)));
const size = Math.ceil(data.length / pieces) + 7; // an odd size, so that cuts fall anywhere
const fd = fs.openSync(to, 'a');
for (let at = 0; at < data.length; at += size) {
  fs.writeSync(fd, data.subarray(at, Math.min(data.length, at + size)));
  await new Promise(r => setTimeout(r, Number(step)));
}
fs.closeSync(fd);
