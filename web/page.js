// The page: the browser decodes the picture, its RGBA rows go into rastik's
// row stream (rastik.wasm), and every change of a setting makes the screen,
// the snapshot and the recording again, as the command line would with the
// options shown under the links.
//
// A setting is a field of settings() and its words in rastikWords(), which
// rastik's own parser reads in the page as on the command line; the module
// asks for the rows again when the words lay them otherwise.
'use strict';

const kStripBytes = 4 << 20; // RGBA bytes handed over at a time
const kMethods = ['none', 'ordered', 'diffuse', 'search'];
const kProportions = ['stretch', 'fit', 'crop'];

const page = {
  rastik: null,   // the module, once loaded
  picture: null,  // {name, width, height, pixels (RGBA)}
  urls: [],       // the blob URLs of the links
  pending: false,
  ticket: 0,      // the picture taken last
};

const $ = (id) => document.getElementById(id);

function say(text, isError) {
  const message = $('message');
  message.textContent = text;
  message.className = isError ? 'error' : '';
}

function settings() {
  const form = $('settings');
  const screen = form.elements.screen.value;
  $('set').disabled = $('method').disabled = screen === 'text';
  let set = Number($('set').value), method = Number($('method').value);
  // A graphics screen of rastik's own choosing is -p's; without -p the set
  // and method are given, set 0 and none unless chosen.
  if (screen === 'graphics') {
    set = Math.max(set, 0);
    method = Math.max(method, 0);
  }
  return {
    best: screen === 'best',
    text: screen === 'text',
    set: screen === 'text' ? -1 : set,
    method: screen === 'text' ? -1 : method,
    proportions: Number(form.elements.proportions.value),
    place: $('place').value,
    // The controls as the sliders write them, and their neutral values.
    controls: [['-g', $('gamma').value, 1], ['-n', $('contrast').value, 1], ['-i', $('brightness').value, 0],
               ['-s', $('saturation').value, 1]],
    loader: $('loader').checked,
    inverted: $('inverted').checked,
  };
}

function stemOf(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// The words after "rastik" for the settings s and the picture name.
function rastikWords(s, name) {
  const words = [];
  if (s.best) words.push('-p');
  if (s.text) words.push('-t');
  if (s.set >= 0) words.push('-c' + s.set);
  if (s.method >= 0) words.push('-d' + kMethods[s.method]);
  if (s.proportions !== 0) {
    words.push('-a' + kProportions[s.proportions] + (s.place !== 'middle' ? '-' + s.place : ''));
  }
  for (const [letter, value, neutral] of s.controls) {
    if (Number(value) !== neutral) words.push(letter + value);
  }
  if (s.loader) words.push('-l');
  words.push(name);
  return words;
}

function commandLine(s, name) {
  const tape = ['vztape'];
  if (s.inverted) tape.push('-i');
  tape.push(stemOf(name) + '.vz');
  return ['rastik', ...rastikWords(s, name)].join(' ') + '\n' + tape.join(' ');
}

// The words as the module takes them, one a line, in its memory; a name
// that begins with '-' is not an option, as ./ shows. The caller frees it.
function wordsInModule(s, name) {
  const r = page.rastik;
  const text = rastikWords(s, name.startsWith('-') ? './' + name : name).join('\n');
  const size = r.lengthBytesUTF8(text) + 1;
  const pointer = r._malloc(size);
  r.stringToUTF8(text, pointer, size);
  return pointer;
}

function clearResults() {
  for (const url of page.urls) URL.revokeObjectURL(url);
  page.urls = [];
  for (const id of ['download-vz', 'download-wav']) {
    $(id).removeAttribute('href');
    $(id).removeAttribute('download');
  }
  const audio = $('recording');
  audio.removeAttribute('src');
  audio.hidden = true;
  $('said').textContent = '';
  $('command').textContent = '';
  $('sheet').replaceChildren();
  $('tried').hidden = true;
  const screen = $('screen').getContext('2d');
  screen.clearRect(0, 0, 256, 192);
}

// Hands the picture's rows to the stream, laid as the words ask.
function feed(words) {
  const r = page.rastik, p = page.picture;
  if (r._rastik_start(p.width, p.height, words))
    throw new Error('Cannot take ' + p.name + ': rastik takes at most 65535 pixels a side.');
  const rows = Math.max(1, Math.min(p.height, Math.floor(kStripBytes / (4 * p.width))));
  const strip = r._rastik_strip(p.width, rows);
  if (!strip) throw new Error('Cannot take ' + p.name + ': its rows are too long.');
  const bytes = 4 * p.width;
  for (let y = 0; y < p.height; y += rows) {
    const count = Math.min(rows, p.height - y);
    r.HEAPU8.set(p.pixels.subarray(y * bytes, (y + count) * bytes), strip);
    r._rastik_add(y, count);
  }
}

function copyOut(pointer, size) {
  return page.rastik.HEAPU8.slice(pointer, pointer + size);
}

function drawShown(canvas) {
  const r = page.rastik;
  const pixels = new ImageData(new Uint8ClampedArray(copyOut(r._rastik_shown(), 256 * 192 * 4).buffer), 256, 192);
  canvas.getContext('2d').putImageData(pixels, 0, 0);
}

function link(id, bytes, type, name) {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  page.urls.push(url);
  const a = $(id);
  a.href = url;
  a.download = name;
  a.textContent = name + ' (' + bytes.length.toLocaleString('en') + ' bytes)';
  return url;
}

function showSheet() {
  const r = page.rastik, sheet = $('sheet');
  const figures = [];
  const count = r._rastik_candidates();
  for (let i = 0; i < count; i++) {
    const [set, method, weight, difference, structure, measured, chosen] =
      r.UTF8ToString(r._rastik_candidate(i)).split('|');
    const figure = document.createElement('figure');
    const canvas = document.createElement('canvas');
    canvas.width = 256;
    canvas.height = 192;
    drawShown(canvas);
    const caption = document.createElement('figcaption');
    const what = set === 'text' ? 'text blocks' : 'set ' + set + ', ' + method;
    caption.textContent = what + (method === 'search' || set === 'text' ? ' (weight ' + weight + ')' : '') +
      ': colour difference ' + difference + (measured === '1' ? ', structure ' + structure : ', not measured');
    if (chosen === '1') figure.className = 'chosen';
    else if (measured !== '1') figure.className = 'unmeasured';
    figure.append(canvas, caption);
    // A click takes the candidate's set and method (or the text blocks).
    figure.title = 'take this screen\'s settings';
    figure.addEventListener('click', () => {
      const form = $('settings');
      form.elements.screen.value = set === 'text' ? 'text' : 'graphics';
      if (set !== 'text') {
        $('set').value = set;
        $('method').value = String(kMethods.indexOf(method));
      }
      remake();
    });
    figures.push(figure);
  }
  sheet.replaceChildren(...figures);
  $('tried').hidden = count === 0;
}

// Makes the screen, snapshot and recording for the settings.
function make() {
  const r = page.rastik, p = page.picture, s = settings();
  if (!r || !p) return;
  const started = performance.now();
  const words = wordsInModule(s, p.name);
  let failed;
  try {
    // A new picture's rows go in first; a stream laid otherwise takes them again.
    if (!p.fed) feed(words);
    p.fed = true;
    failed = r._rastik_make(words, s.inverted ? 1 : 0);
    if (failed === 2) {
      feed(words);
      failed = r._rastik_make(words, s.inverted ? 1 : 0);
    }
  } finally {
    r._free(words);
  }
  clearResults();
  if (failed) throw new Error('the screen could not be made');
  drawShown($('screen'));
  $('said').textContent = r.UTF8ToString(r._rastik_said());
  const stem = stemOf(p.name);
  link('download-vz', copyOut(r._rastik_snapshot(), r._rastik_snapshot_size()), 'application/octet-stream',
       stem + '.vz');
  const wav = link('download-wav', copyOut(r._rastik_recording(), r._rastik_recording_size()), 'audio/wav',
                   stem + '.wav');
  const audio = $('recording');
  audio.src = wav;
  audio.hidden = false;
  $('command').textContent = commandLine(s, p.name);
  showSheet();
  const ms = performance.now() - started;
  document.body.dataset.madeMs = ms.toFixed(1);
  document.body.dataset.made = String(Number(document.body.dataset.made || 0) + 1);
}

// Makes the screen again once the events of this moment are over, so that
// a slider dragged along makes one screen per frame, not per step.
function remake() {
  if (page.pending) return;
  page.pending = true;
  requestAnimationFrame(() => {
    page.pending = false;
    try {
      make();
      document.body.dataset.state = 'ready';
    } catch (e) {
      say(String(e.message || e), true);
      document.body.dataset.state = 'error';
    }
  });
}

async function takePicture(file) {
  const started = performance.now();
  // A picture taken while another is still being decoded replaces it.
  const ticket = ++page.ticket;
  document.body.dataset.state = 'busy';
  page.picture = null;
  clearResults();
  say('Reading ' + file.name + '...', false);
  try {
    let bitmap;
    try {
      // The pixels as the file holds them, turned as its EXIF orientation
      // says.
      bitmap = await createImageBitmap(file, {imageOrientation: 'from-image', premultiplyAlpha: 'none',
                                              colorSpaceConversion: 'none'});
    } catch (e) {
      throw new Error('Cannot read ' + file.name + ': it is not a picture this browser can decode.');
    }
    if (ticket !== page.ticket) {
      bitmap.close();
      return;
    }
    const {width, height} = bitmap; // a closed bitmap has none
    let pixels;
    try {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d', {willReadFrequently: true});
      context.drawImage(bitmap, 0, 0);
      pixels = context.getImageData(0, 0, width, height).data;
    } catch (e) {
      throw new Error('Cannot take ' + file.name + ': the browser cannot hand over the pixels of a picture of ' +
                      width + ' x ' + height + '.');
    } finally {
      bitmap.close();
    }
    if (!page.rastik) page.rastik = await window.rastikReady;
    if (ticket !== page.ticket) return;
    page.picture = {name: file.name, width, height, pixels, fed: false};
    make();
    const ms = performance.now() - started;
    document.body.dataset.pictureMs = ms.toFixed(1);
    say(file.name + ': ' + page.picture.width + ' x ' + page.picture.height + ' pixels, made in ' +
        Math.round(ms) + ' ms.', false);
    document.body.dataset.state = 'ready';
  } catch (e) {
    if (ticket !== page.ticket) return;
    page.picture = null;
    clearResults();
    say(String(e.message || e), true);
    document.body.dataset.state = 'error';
  }
}

window.rastikReady = createRastik();
window.rastikReady.then((r) => { page.rastik = r; }, () => say('The page could not load rastik.wasm.', true));

$('picture').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) takePicture(file);
});
$('settings').addEventListener('input', remake);
$('settings').addEventListener('change', remake);

// A picture dropped anywhere on the page.
const drop = $('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  const file = event.dataTransfer.files[0];
  if (file) takePicture(file);
});
