// qoview's page: the list of archives, the check, the map of the bytes, the
// table of entries (only the rows on screen exist) and the preview. Every
// address is relative to the page's, which carries the token.
'use strict';

const ROW = 22;  // px, as --row in viewer.css
const MAP_LANES = 6;
const FIELD = {index: 0, name: 1, stored: 2, offset: 3, size: 4, length: 5, fill: 6, state: 7, detail: 8};

const state = {
  archives: [],
  archive: -1,
  summary: null,
  rows: [],       // the summary's entries
  view: [],       // indices into rows, filtered and sorted
  sort: {key: 'index', ascending: true},
  selected: -1,   // a directory index
  chosen: new Set(),
  hexPage: 0,
  hexPages: 0,
  map: null,
};

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

async function getJson(address) {
  const response = await fetch(address);
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

// A stored name as it is where it is printable ASCII; every other byte, and
// the backslash, as \xHH, so that nothing is lost and nothing acts.
function escapedName(lossless) {
  let text = '';
  for (const character of lossless) {
    const code = character.codePointAt(0);
    if (code >= 0x20 && code < 0x7f && code !== 0x5c) {
      text += character;
    } else {
      text += '\\x' + code.toString(16).padStart(2, '0');
    }
  }
  return text;
}

function stateText(row) {
  switch (row[FIELD.state]) {
    case 'written': return 'written';
    case 'replaced': return 'replaced by #' + row[FIELD.detail];
    case 'stop': return (row[FIELD.name] ? 'qorun stops: ' : 'refused: ') + row[FIELD.detail];
    case 'behind': return "behind qorun's stop";
  }
  return row[FIELD.state];
}

function entryLabel(index) {
  const row = state.rows[index];
  return '#' + index + ' (' + (row ? row[FIELD.name] || escapedName(row[FIELD.stored]) : '?') + ')';
}

function plural(count, one, many) { return count + ' ' + (count === 1 ? one : many); }

// ---- Archives and the check ----

function showArchives() {
  const nav = $('archives');
  nav.replaceChildren();
  state.archives.forEach((archive, index) => {
    const button = element('button', '', archive.name);
    button.type = 'button';
    button.addEventListener('click', () => openArchive(index));
    nav.append(button);
  });
}

function showCheck() {
  const check = state.summary.check;
  const verdict = $('verdict');
  verdict.replaceChildren(element('span', 'badge ' + check.verdict, check.verdict));
  let line;
  switch (check.verdict) {
    case 'ok': line = 'qorun extracts all ' + plural(check.entries, 'entry', 'entries'); break;
    case 'stops': {
      line = 'qorun stops at ' + entryLabel(check.stop.index) + ' with "' + check.stop.message + '"';
      const unreached = check.entries - check.stop.index - 1;
      if (unreached > 0) line += '; ' + plural(unreached, 'more entry is', 'more entries are') + ' not reached';
      break;
    }
    case 'truncated': {
      const zeros = check.zero_filled.reduce((sum, fill) => sum + fill.bytes, 0);
      line = check.zero_filled.length
        ? check.zero_filled.length + ' of ' + check.entries + ' entries pass the end of the file: ' +
          plural(zeros, 'byte is', 'bytes are') + ' zero-filled'
        : 'the directory passes the end of the file';
      break;
    }
    case 'empty': line = 'the file is empty: qorun reports it as missing'; break;
    default: line = check.error || 'the check could not read the file';
  }
  verdict.append(state.summary.name + ': ' + line);

  const warnings = [];
  if (check.directory_cut_from !== null && check.directory_cut_from !== undefined) {
    warnings.push('the directory passes the end of the file from entry ' + check.directory_cut_from +
                  ' on: its missing bytes read as zeros');
  }
  for (const fill of check.zero_filled || []) {
    warnings.push(entryLabel(fill.index) + ' passes the end of the file: ' +
                  plural(fill.bytes, 'byte is', 'bytes are') + ' zero-filled');
  }
  for (const overlap of check.overlaps || []) {
    warnings.push('the data of ' + entryLabel(overlap.index) + ' overlap ' +
                  (overlap.with === 'directory' ? 'the directory' : entryLabel(overlap.with)) + ': ' +
                  plural(overlap.size, 'byte', 'bytes') + ' at offset ' + overlap.offset);
  }
  for (const replacement of check.replacements || []) {
    warnings.push(entryLabel(replacement.index) + ' replaces ' + entryLabel(replacement.replaces));
  }
  for (const run of check.uncovered || []) {
    warnings.push(plural(run.size, 'byte', 'bytes') + ' at offset ' + run.offset +
                  (run.size === 1 ? ' is' : ' are') + ' in no entry');
  }
  const list = $('warnings');
  list.replaceChildren(...warnings.slice(0, 200).map((text) => element('li', '', text)));
  if (warnings.length > 200) list.append(element('li', '', 'and ' + (warnings.length - 200) + ' more'));
}

async function openArchive(index) {
  state.archive = index;
  [...$('archives').children].forEach((button, at) => button.setAttribute('aria-current', at === index));
  state.summary = await getJson('api/archives/' + index);
  state.rows = state.summary.entries;
  state.selected = -1;
  state.chosen.clear();
  showCheck();
  state.map = buildMap();
  applyView();
  drawMap();
  clearPreview();
  document.body.dataset.ready = String(index);
  performance.mark('qoview-ready');
}

// ---- The table ----

function sortValue(row, key) {
  switch (key) {
    case 'stored': return row[FIELD.stored];
    case 'state': return stateText(row);
    default: return row[FIELD[key]];
  }
}

// A glob (* and ?) as an anchored, case-blind expression; null for plain text.
function globPattern(text) {
  if (!/[*?]/.test(text)) return null;
  const body = text.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + body + '$', 'i');
}

function applyView() {
  const text = $('filter').value.trim();
  const glob = globPattern(text);
  const needle = text.toLowerCase();
  let view = [];
  for (let i = 0; i < state.rows.length; i++) {
    const row = state.rows[i];
    if (text) {
      const names = [row[FIELD.name], row[FIELD.stored], escapedName(row[FIELD.stored])];
      const found = glob ? names.some((name) => glob.test(name))
                         : names.some((name) => name.toLowerCase().includes(needle)) ||
                           stateText(row).toLowerCase().includes(needle);
      if (!found) continue;
    }
    view.push(i);
  }
  const {key, ascending} = state.sort;
  if (key !== 'index' || !ascending) {
    const direction = ascending ? 1 : -1;
    view.sort((a, b) => {
      const x = sortValue(state.rows[a], key);
      const y = sortValue(state.rows[b], key);
      return (x < y ? -1 : x > y ? 1 : a - b) * direction;
    });
  }
  state.view = view;
  $('count').textContent = view.length + ' of ' + plural(state.rows.length, 'entry', 'entries');
  $('spacer').style.height = view.length * ROW + 'px';
  for (const head of document.querySelectorAll('#table-head span[data-key]')) {
    head.setAttribute('aria-sort', head.dataset.key === key ? (ascending ? 'ascending' : 'descending') : 'none');
  }
  renderRows();
}

const rowPool = [];

function makeRow() {
  const row = element('div', 'row');
  row.setAttribute('role', 'row');
  const choose = element('span', 'choose');
  const box = document.createElement('input');
  box.type = 'checkbox';
  choose.append(box);
  row.append(choose);
  for (const className of ['number', '', 'stored', 'number', 'number', 'number', 'number', '']) {
    row.append(element('span', className));
  }
  $('rows').append(row);
  return row;
}

function renderRows() {
  const rows = $('rows');
  const first = Math.max(0, Math.floor(rows.scrollTop / ROW) - 2);
  const count = Math.ceil(rows.clientHeight / ROW) + 5;
  const last = Math.min(state.view.length, first + count);
  while (rowPool.length < last - first) rowPool.push(makeRow());
  for (let slot = 0; slot < rowPool.length; slot++) {
    const line = rowPool[slot];
    const at = first + slot;
    if (at >= last) {
      line.hidden = true;
      continue;
    }
    const index = state.view[at];
    const row = state.rows[index];
    line.hidden = false;
    line.style.top = at * ROW + 'px';
    line.dataset.index = index;
    line.setAttribute('aria-selected', index === state.selected);
    const cells = line.children;
    cells[0].firstChild.checked = state.chosen.has(index);
    cells[0].firstChild.disabled = !row[FIELD.name];
    cells[1].textContent = index;
    cells[2].textContent = row[FIELD.name];
    const stored = escapedName(row[FIELD.stored]);
    cells[3].textContent = stored;
    cells[3].title = stored;
    cells[4].textContent = row[FIELD.offset];
    cells[5].textContent = row[FIELD.size];
    cells[6].textContent = row[FIELD.length];
    cells[7].textContent = row[FIELD.fill] || '';
    cells[8].textContent = stateText(row);
    cells[8].className = 'state-' + row[FIELD.state];
  }
}

function scrollToEntry(index) {
  const at = state.view.indexOf(index);
  if (at < 0) return;
  const rows = $('rows');
  const top = at * ROW;
  if (top < rows.scrollTop || top + ROW > rows.scrollTop + rows.clientHeight) {
    rows.scrollTop = Math.max(0, top - rows.clientHeight / 2);
  }
}

function chooseEntry(index, chosen) {
  if (chosen) state.chosen.add(index); else state.chosen.delete(index);
  $('zip-chosen').disabled = state.chosen.size === 0;
  $('zip-chosen').textContent = 'Zip the chosen' + (state.chosen.size ? ' (' + state.chosen.size + ')' : '');
}

// ---- The map ----

// Every entry's bar, in lanes so that overlapping data lie apart; the extent
// runs to the end of the file or of the data past it, whichever is later.
function buildMap() {
  const summary = state.summary;
  const directoryEnd = 3 + 22 * state.rows.length;
  let end = Math.max(summary.file_size, Math.min(directoryEnd, summary.file_size) || 1);
  const bars = [];
  for (const row of state.rows) {
    const offset = row[FIELD.offset];
    if (offset < 0) continue;
    const length = Math.max(row[FIELD.length], 0);
    bars.push({index: row[FIELD.index], start: offset, end: offset + length,
               stored: length - row[FIELD.fill], lane: 0});
    end = Math.max(end, offset + length);
  }
  const byStart = [...bars].sort((a, b) => a.start - b.start || a.index - b.index);
  const laneEnds = new Array(MAP_LANES).fill(-1);
  for (const bar of byStart) {
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= bar.start);
    if (lane < 0) lane = MAP_LANES - 1;
    bar.lane = lane;
    laneEnds[lane] = Math.max(laneEnds[lane], bar.end);
  }
  const used = Math.max(1, ...bars.map((bar) => bar.lane + 1));
  const lanes = Array.from({length: used}, () => []);
  for (const bar of byStart) lanes[bar.lane].push(bar);
  const byIndex = new Map(bars.map((bar) => [bar.index, bar]));
  return {bars, lanes, byIndex, end: Math.max(end, 1), directoryEnd, view: {start: 0, span: Math.max(end, 1)}};
}

function mapGeometry() {
  const canvas = $('map-canvas');
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const top = 18;
  const used = state.map ? state.map.lanes.length : 1;
  const laneHeight = Math.min(36, (height - top - 4) / used);
  return {canvas, width, height, top, laneHeight};
}

function drawMap() {
  const map = state.map;
  if (!map) return;
  const {canvas, width, height, top, laneHeight} = mapGeometry();
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(width * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  const {start, span} = map.view;
  const x = (byte) => ((byte - start) / span) * width;
  const fileSize = state.summary.file_size;
  const check = state.summary.check;

  // The top strip: header and directory, bytes in no entry, overlaps.
  context.fillStyle = '#6b7280';
  context.fillRect(x(0), 2, Math.max(1, x(Math.min(map.directoryEnd, Math.max(fileSize, map.directoryEnd))) - x(0)), 12);
  context.fillStyle = '#e9d94a';
  for (const run of check.uncovered || []) context.fillRect(x(run.offset), 2, Math.max(1, x(run.offset + run.size) - x(run.offset)), 12);
  context.fillStyle = '#d43c3c';
  for (const run of check.overlaps || []) context.fillRect(x(run.offset), 2, Math.max(1, x(run.offset + run.size) - x(run.offset)), 12);

  for (const bar of map.bars) {
    const left = x(bar.start);
    const right = x(bar.end);
    if (right < -1 || left > width + 1) continue;
    const y = top + bar.lane * laneHeight;
    const storedEnd = x(bar.start + bar.stored);
    context.fillStyle = '#3b82c4';
    context.fillRect(left, y, Math.max(1, storedEnd - left), laneHeight - 2);
    if (bar.stored < bar.end - bar.start) {
      context.fillStyle = '#e8a33d';
      context.fillRect(storedEnd, y, Math.max(1, right - storedEnd), laneHeight - 2);
    }
    // Neighbours apart: a thin gap at each bar's start when it is wide enough.
    if (right - left > 4) {
      context.fillStyle = '#ffffff';
      context.fillRect(left, y, 1, laneHeight - 2);
    }
  }
  const selected = map.byIndex.get(state.selected);
  if (selected) {
    const left = x(selected.start);
    const y = top + selected.lane * laneHeight;
    context.strokeStyle = '#111';
    context.lineWidth = 2;
    context.strokeRect(left - 1, y - 1, Math.max(3, x(selected.end) - left + 2), laneHeight);
  }
  context.fillStyle = '#111';
  context.fillRect(x(fileSize) - 1, 0, 2, height);

  canvas.dataset.bars = map.bars.length;
  $('map-range').textContent = 'bytes ' + Math.floor(start) + ' to ' + Math.ceil(start + span) +
                               ' of ' + map.end + ' (file: ' + fileSize + ')';
}

// Where entry `index`'s bar is drawn, in the page's coordinates; null when
// it has none or it is out of view. The browser tests click there.
function barCentre(index) {
  const map = state.map;
  const bar = map && map.byIndex.get(index);
  if (!bar) return null;
  const {canvas, width, top, laneHeight} = mapGeometry();
  const {start, span} = map.view;
  const left = Math.max(0, ((bar.start - start) / span) * width);
  const right = Math.min(width, ((bar.end - start) / span) * width);
  if (right < 0 || left > width) return null;
  const box = canvas.getBoundingClientRect();
  return {x: box.left + (left + Math.max(right, left + 1)) / 2, y: box.top + top + bar.lane * laneHeight + laneHeight / 2};
}

function barAt(offsetX, offsetY) {
  const map = state.map;
  const {width, top, laneHeight} = mapGeometry();
  const lane = Math.floor((offsetY - top) / laneHeight);
  if (lane < 0 || lane >= map.lanes.length) return null;
  const {start, span} = map.view;
  const perPixel = span / width;
  const byte = start + offsetX * perPixel;
  const slack = 2 * perPixel;
  let best = null;
  for (const bar of map.lanes[lane]) {
    if (bar.start - slack > byte) break;
    if (bar.end + slack >= byte) {
      // The bar nearest the pointer, the narrower one of two that hold it.
      if (!best || (bar.end - bar.start) < (best.end - best.start)) best = bar;
    }
  }
  return best;
}

function setZoom(level, centre) {
  const map = state.map;
  if (!map) return;
  const span = map.end / Math.pow(map.end / Math.min(map.end, 64), level / 100);
  const middle = centre === undefined ? map.view.start + map.view.span / 2 : centre;
  map.view.span = span;
  map.view.start = Math.min(Math.max(0, middle - span / 2), map.end - span);
  $('pan').value = map.end > span ? Math.round((map.view.start / (map.end - span)) * 1000) : 0;
  drawMap();
}

function showBar(index) {
  const map = state.map;
  const bar = map && map.byIndex.get(index);
  if (!bar) return;
  const {start, span} = map.view;
  if (bar.end < start || bar.start > start + span) setZoom(Number($('zoom').value), (bar.start + bar.end) / 2);
  drawMap();
}

// ---- The preview ----

function clearPreview() {
  $('preview-title').textContent = 'Choose an entry';
  $('preview-facts').textContent = '';
  $('preview').replaceChildren();
  $('download').hidden = true;
  $('hex-pane').hidden = true;
}

function entryAddress(index) { return 'api/archives/' + state.archive + '/entries/' + index; }

async function selectEntry(index, from) {
  state.selected = index;
  renderRows();
  if (from !== 'table') scrollToEntry(index);
  if (from !== 'map') showBar(index); else drawMap();
  const row = state.rows[index];
  $('preview-title').textContent = '#' + index + ' ' + (row[FIELD.name] || escapedName(row[FIELD.stored]));
  $('preview-facts').textContent = 'stored as "' + escapedName(row[FIELD.stored]) + '" at offset ' +
      row[FIELD.offset] + ', ' + plural(row[FIELD.size], 'byte', 'bytes') + '; qorun writes ' +
      plural(row[FIELD.length], 'byte', 'bytes') + (row[FIELD.fill] ? ' (' + row[FIELD.fill] + ' zero-filled)' : '') +
      '; ' + stateText(row);
  const download = $('download');
  download.hidden = !row[FIELD.name];
  download.href = entryAddress(index) + '/file';
  download.download = row[FIELD.name];
  download.textContent = 'Download ' + row[FIELD.name];
  const preview = $('preview');
  preview.replaceChildren(element('p', '', 'Reading...'));
  state.hexPage = 0;
  showHex(index, 0);
  let shown;
  try {
    shown = await getJson(entryAddress(index) + '/preview');
  } catch (error) {
    if (state.selected === index) preview.replaceChildren(element('p', 'preview-error', String(error.message)));
    return;
  }
  if (state.selected !== index) return;
  preview.replaceChildren();
  preview.dataset.kind = shown.kind;
  if (shown.error) preview.append(element('p', 'preview-error', 'Cannot show it: ' + shown.error));
  if (shown.image) showImage(preview, shown.image);
  if (shown.sound) showSound(preview, shown.sound, index);
  if (shown.text) {
    preview.append(element('pre', 'dos', shown.text.text));
    if (shown.text.cut) preview.append(element('p', '', 'The first ' + shown.text.text.length + ' characters are shown.'));
  }
}

function showImage(preview, image) {
  preview.append(element('p', '', image.format + ', ' + image.width + ' \u00d7 ' + image.height +
                                  (image.palette.length ? ', ' + image.palette.length + ' colours' : '')));
  const picture = new Image();
  picture.id = 'picture';
  picture.alt = 'the picture';
  const scale = Math.max(1, Math.floor(Math.min(512 / image.width, 400 / image.height)));
  picture.width = image.width * scale;
  picture.height = image.height * scale;
  picture.dataset.width = image.width;
  picture.dataset.height = image.height;
  picture.src = image.png;
  preview.append(picture);
  if (image.palette.length) {
    const swatches = element('div', 'swatches');
    swatches.id = 'palette';
    image.palette.forEach((colour, at) => {
      const swatch = element('span', 'swatch');
      swatch.style.backgroundColor = colour;
      swatch.title = at + ': ' + colour;
      swatch.dataset.colour = colour;
      swatches.append(swatch);
    });
    preview.append(swatches);
  }
}

function showSound(preview, sound, index) {
  preview.append(element('p', '', sound.format + ', ' + sound.seconds.toFixed(3) + ' s, played at ' +
                                  sound.rate + ' Hz'));
  const audio = document.createElement('audio');
  audio.id = 'sound';
  audio.controls = true;
  audio.preload = 'metadata';
  audio.src = entryAddress(index) + '/sound.wav';
  preview.append(audio);
}

async function showHex(index, page) {
  let hex;
  try {
    hex = await getJson(entryAddress(index) + '/hex?page=' + page);
  } catch (error) {
    return;
  }
  if (state.selected !== index) return;
  state.hexPage = hex.page;
  state.hexPages = hex.pages;
  $('hex-pane').hidden = false;
  $('hex-page').textContent = 'page ' + (hex.page + 1) + ' of ' + Math.max(1, hex.pages);
  $('hex-previous').disabled = hex.page === 0;
  $('hex-next').disabled = hex.page + 1 >= hex.pages;
  const lines = [];
  const bytes = hex.hex.length / 2;
  for (let at = 0; at < bytes; at += 16) {
    let digits = '';
    let text = '';
    for (let i = at; i < Math.min(at + 16, bytes); i++) {
      const pair = hex.hex.substr(2 * i, 2);
      const code = parseInt(pair, 16);
      digits += pair + (i % 16 === 7 ? '  ' : ' ');
      text += code >= 0x20 && code < 0x7f ? String.fromCharCode(code) : '.';
    }
    lines.push((hex.offset + at).toString(16).padStart(8, '0') + '  ' + digits.padEnd(49) + ' ' + text);
  }
  $('hex').textContent = lines.join('\n');
}

function download(address) {
  const link = element('a');
  link.href = address;
  link.download = '';
  document.body.append(link);
  link.click();
  link.remove();
}

// ---- Wiring ----

function wire() {
  const rows = $('rows');
  let drawing = false;
  rows.addEventListener('scroll', () => {
    if (drawing) return;
    drawing = true;
    requestAnimationFrame(() => { drawing = false; renderRows(); });
  });
  rows.addEventListener('click', (event) => {
    const line = event.target.closest('.row');
    if (!line) return;
    const index = Number(line.dataset.index);
    if (event.target.type === 'checkbox') {
      chooseEntry(index, event.target.checked);
      return;
    }
    selectEntry(index, 'table');
  });
  $('choose-all').addEventListener('change', (event) => {
    for (const index of state.view) if (state.rows[index][FIELD.name]) chooseEntry(index, event.target.checked);
    renderRows();
  });
  $('filter').addEventListener('input', () => { rows.scrollTop = 0; applyView(); });
  for (const head of document.querySelectorAll('#table-head span[data-key]')) {
    head.addEventListener('click', () => {
      const key = head.dataset.key;
      state.sort = {key, ascending: state.sort.key === key ? !state.sort.ascending : true};
      applyView();
    });
  }
  $('zip-all').addEventListener('click', () => download('api/archives/' + state.archive + '/zip'));
  $('zip-chosen').addEventListener('click', () => {
    const chosen = [...state.chosen].sort((a, b) => a - b).join(',');
    download('api/archives/' + state.archive + '/zip?entries=' + chosen);
  });
  $('hex-previous').addEventListener('click', () => showHex(state.selected, state.hexPage - 1));
  $('hex-next').addEventListener('click', () => showHex(state.selected, state.hexPage + 1));

  const canvas = $('map-canvas');
  canvas.addEventListener('click', (event) => {
    const bar = barAt(event.offsetX, event.offsetY);
    if (bar) selectEntry(bar.index, 'map');
  });
  canvas.addEventListener('wheel', (event) => {
    if (!state.map) return;
    event.preventDefault();
    const zoom = $('zoom');
    const {start, span} = state.map.view;
    const centre = start + (event.offsetX / canvas.clientWidth) * span;
    zoom.value = Math.min(100, Math.max(0, Number(zoom.value) + (event.deltaY < 0 ? 5 : -5)));
    setZoom(Number(zoom.value), centre);
  }, {passive: false});
  $('zoom').addEventListener('input', (event) => setZoom(Number(event.target.value)));
  $('pan').addEventListener('input', (event) => {
    const map = state.map;
    if (!map) return;
    map.view.start = (Number(event.target.value) / 1000) * Math.max(0, map.end - map.view.span);
    drawMap();
  });
  window.addEventListener('resize', () => { drawMap(); renderRows(); });
}

async function start() {
  wire();
  window.qoview = {barCentre, state};
  state.archives = await getJson('api/archives');
  showArchives();
  if (state.archives.length) await openArchive(0);
}

start().catch((error) => {
  $('verdict').textContent = 'qoview: ' + error.message;
});
