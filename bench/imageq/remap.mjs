// image-q as a peer of bench/quality.py: one picture remapped to fixed
// palettes by each of image-q's image quantizers under each of its colour
// distances.
//
//   node remap.mjs --list
//     prints the screens' names, QUANTIZER-DISTANCE, one a line
//   node remap.mjs WIDTH HEIGHT RRGGBB,RRGGBB,... [RRGGBB,...]
//     reads WIDTH x HEIGHT RGB bytes from standard input and writes, for
//     each palette in turn and each name of --list in its order, WIDTH x
//     HEIGHT bytes: each pixel's index in that palette
//
// The palettes are used as given (image-q's fixed-palette path: no palette
// is generated); the quantizers run with image-q's defaults. The screens are
// shared out among threads of this one process.
import os from 'node:os';
import { isMainThread, parentPort, workerData, Worker } from 'node:worker_threads';
import { distance, image, utils } from 'image-q';

const KERNELS = ['FloydSteinberg', 'FalseFloydSteinberg', 'Stucki', 'Atkinson', 'Jarvis', 'Burkes', 'Sierra',
  'TwoSierra', 'SierraLite'];
const DISTANCES = ['Euclidean', 'EuclideanBT709', 'EuclideanBT709NoAlpha', 'Manhattan', 'ManhattanBT709',
  'ManhattanNommyde', 'CIEDE2000', 'CIE94Textiles', 'CIE94GraphicArts', 'CMetric', 'PNGQuant'];

function fail(message) {
  process.stderr.write(`remap: ${message}\n`);
  process.exit(1);
}

// Each quantizer by name, made for a distance calculator.
const QUANTIZERS = [
  ...KERNELS.map((kernel) => {
    if (!(kernel in image.ErrorDiffusionArrayKernel)) fail(`image-q has no kernel ${kernel}`);
    return [kernel, (d) => new image.ErrorDiffusionArray(d, image.ErrorDiffusionArrayKernel[kernel])];
  }),
  ['Nearest', (d) => new image.NearestColor(d)],
  ['Riemersma', (d) => new image.ErrorDiffusionRiemersma(d)],
];
for (const name of DISTANCES) {
  if (typeof distance[name] !== 'function') fail(`image-q has no colour distance ${name}`);
}

const names = QUANTIZERS.flatMap(([q]) => DISTANCES.map((d) => `${q}-${d}`));
const args = process.argv.slice(2);
if (args[0] === '--list') {
  process.stdout.write(names.join('\n') + '\n');
  process.exit(0);
}
if (args.length < 3) fail('usage: remap.mjs --list | WIDTH HEIGHT RRGGBB,RRGGBB,... [RRGGBB,...]');
const width = Number(args[0]);
const height = Number(args[1]);
if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 || width * height > 1 << 20) {
  fail(`bad size ${args[0]} x ${args[1]}`);
}
const palettes = args.slice(2).map((text) => {
  const colours = text.split(',');
  if (colours.length < 1 || colours.length > 256 || !colours.every((c) => /^[0-9a-fA-F]{6}$/.test(c))) {
    fail(`bad palette ${text}`);
  }
  return colours.map((c) => [parseInt(c.slice(0, 2), 16), parseInt(c.slice(2, 4), 16), parseInt(c.slice(4), 16)]);
});

// The screens of one palette and one quantizer, under each distance in turn.
function remap(rgba, colours, quantizer) {
  const [, make] = QUANTIZERS[quantizer];
  const index = new Map(colours.map(([r, g, b], i) => [utils.Point.createByRGBA(r, g, b, 255).uint32, i]));
  const out = new Uint8Array(DISTANCES.length * width * height);
  let at = 0;
  for (const name of DISTANCES) {
    // A palette caches each colour's nearest entry whatever the distance,
    // so every screen gets its own.
    const palette = new utils.Palette();
    for (const [r, g, b] of colours) palette.add(utils.Point.createByRGBA(r, g, b, 255));
    const points = utils.PointContainer.fromUint8Array(rgba.slice(), width, height);
    for (const point of make(new distance[name]()).quantizeSync(points, palette).getPointArray()) {
      const i = index.get(point.uint32);
      if (i === undefined) fail(`${name}: a pixel left the palette`);
      out[at++] = i;
    }
  }
  return out;
}

if (!isMainThread) {
  const { rgba, jobs } = workerData;
  parentPort.postMessage(jobs.map(([set, quantizer]) => remap(rgba, palettes[set], quantizer)));
} else {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const rgb = Buffer.concat(chunks);
  if (rgb.length !== width * height * 3) fail(`read ${rgb.length} bytes, not ${width * height * 3}`);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    rgba.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
    rgba[4 * i + 3] = 255;
  }
  for (const colours of palettes) {
    const uint32s = new Set(colours.map(([r, g, b]) => utils.Point.createByRGBA(r, g, b, 255).uint32));
    if (uint32s.size !== colours.length) fail('a palette holds a colour twice');
  }

  // Each palette and quantizer is a job; the jobs are dealt out to threads
  // in turn and their screens written in job order.
  const jobs = palettes.flatMap((_, set) => QUANTIZERS.map((__, quantizer) => [set, quantizer]));
  const threads = Math.min(jobs.length, os.availableParallelism ? os.availableParallelism() : os.cpus().length);
  const shares = Array.from({ length: threads }, (_, t) => jobs.filter((__, j) => j % threads === t));
  const done = await Promise.all(shares.map((share) => new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { argv: args, workerData: { rgba, jobs: share } });
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`a thread stopped with ${code}`)));
  })));
  for (let j = 0; j < jobs.length; j++) process.stdout.write(done[j % threads][Math.floor(j / threads)]);
}
