// The report page's script: reads the data the writer put in #report-data, draws the charts with
// the inlined charting library (the global Chart) and the tables, and exposes the page's state
// and actions as window.spectraReport:
//
//   spectraReport.ready          true once the page is drawn and takes input
//   spectraReport.readyMs        milliseconds from the start of the page's load to then
//   spectraReport.state()        { records, series, visibleSeries, fourierSeries, damping,
//                                  quantity, axis, xScale, yScale, highlighted, isolated,
//                                  measuresSort, shaded, curves }: records and the spectra chart's lines
//                                  (series: all of them at the chosen damping and quantity;
//                                  visibleSeries: those drawn), the chosen damping as typed,
//                                  quantity 'sa' | 'psa' | 'sv' | 'sd', axis 'period' |
//                                  'frequency', the scales 'logarithmic' | 'linear', the
//                                  highlighted record's name (or null), whether it is shown alone,
//                                  the records whose usable period ranges are shaded, the
//                                  curves drawn (their names)
//   setQuantity(q), setDamping(text), setAxis(a), setScale('x' | 'y', scale)
//   clickRecord(name)            what a click on the record in a legend does: highlight it,
//                                then show it alone, then show every record again
//   csv('spectra' | 'fourier')   the CSV text the export buttons save: the plotted records'
//                                lines at the chosen damping (all four quantities), RotD and
//                                curves (psa alone); or the Fourier spectra
//   png('spectra' | 'fourier')   the chart as a PNG data URL, as the export buttons save it
//   sortMeasures(column)         sorts the measures' table by a column (again: the other way)
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const QUANTITIES = ['sa', 'sv', 'sd', 'psa'];  // the order of a component's values
  const LABELS = { sa: 'SA', sv: 'SV', sd: 'SD', psa: 'PSA' };
  const QUANTITY_NAMES = {
    sa: 'spectral acceleration', sv: 'spectral velocity', sd: 'spectral displacement',
    psa: 'pseudo-spectral acceleration',
  };
  const DASHES = [[], [6, 3], [2, 2]];  // a record's components, by their place in it
  const periods = data.periods;
  const count = periods.length;
  const records = data.records;

  // The floats of a base64 text of little-endian IEEE-754 bytes, cut into arrays of `count`.
  function floatArrays(text, arrays) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let k = 0; k < binary.length; ++k) bytes[k] = binary.charCodeAt(k);
    const view = new DataView(bytes.buffer);
    const out = [];
    for (let a = 0; a < arrays; ++a) {
      const values = new Float32Array(count);
      for (let k = 0; k < count; ++k) values[k] = view.getFloat32(4 * (a * count + k), true);
      out.push(values);
    }
    return out;
  }

  // The doubles of a base64 text of little-endian IEEE-754 bytes (not-a-number kept).
  function doubleArray(text) {
    const binary = atob(text);
    const view = new DataView(new ArrayBuffer(binary.length));
    for (let k = 0; k < binary.length; ++k) view.setUint8(k, binary.charCodeAt(k));
    const values = new Float64Array(binary.length / 8);
    for (let k = 0; k < values.length; ++k) values[k] = view.getFloat64(8 * k, true);
    return values;
  }

  // Each Fourier spectrum as { r, c, u, f, a }: its frequencies (shared by the records of one
  // step) and amplitudes.
  const fourier = data.fourier.map((s) => ({ r: s.r, c: s.c, u: s.u, f: data.frequencies[s.g], a: doubleArray(s.a) }));

  // The component lines and the RotD lines, each { record, component, damping, unit, values }.
  const componentSeries = data.spectra.map((s) => {
    const arrays = floatArrays(s.v, 4);
    const values = {};
    QUANTITIES.forEach((q, k) => { values[q] = arrays[k]; });
    return { record: s.r, component: s.c, damping: s.d, unit: s.u, values, rotd: false };
  });
  const rotdSeries = data.rotd.map((s) => ({
    record: s.r, component: s.c, damping: s.d, unit: s.u, values: { psa: floatArrays(s.v, 1)[0] },
    rotd: true,
  }));
  // The place of each component name within its record, for its dash pattern.
  const componentPlace = new Map();
  {
    const placesOf = new Map();
    for (const s of componentSeries) {
      if (!placesOf.has(s.record)) placesOf.set(s.record, new Map());
      const places = placesOf.get(s.record);
      if (!places.has(s.component)) places.set(s.component, places.size);
      componentPlace.set(s.record + '\u0000' + s.component, places.get(s.component));
    }
  }

  const state = {
    damping: 0, quantity: 'sa', axis: 'period', xScale: 'logarithmic', yScale: 'logarithmic',
    highlighted: null, isolated: false, measuresSort: null,
  };

  function recordColour(record, alpha) {
    const hue = (record * 137.508) % 360;
    return 'hsla(' + hue.toFixed(1) + ',70%,42%,' + alpha + ')';
  }

  function shown(record) {
    return !state.isolated || state.highlighted === record;
  }

  // The shortest decimal that reads back as the float `value`, as the long form writes it.
  function floatText(value) {
    if (Number.isNaN(value)) return 'nan';
    if (!Number.isFinite(value)) return value > 0 ? 'inf' : '-inf';
    for (let digits = 1; digits < 10; ++digits) {
      const text = value.toPrecision(digits);
      if (Math.fround(Number(text)) === value) return String(Number(text));
    }
    return String(value);
  }

  function csvField(text) {
    return /[",\n\r]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  // A chart's point at period `period`: x the period or the frequency; y left out (null) where
  // a logarithmic axis cannot show it.
  function point(period, value) {
    const x = state.axis === 'period' ? period : 1 / period;
    const y = Number.isFinite(value) && (state.yScale === 'linear' || value > 0) ? value : null;
    return { x, y };
  }

  function lineStyle(record, width) {
    const faded = state.highlighted !== null && state.highlighted !== record;
    return {
      borderColor: recordColour(record, faded ? 0.15 : 0.9),
      borderWidth: state.highlighted === record ? width + 1.5 : width,
      hidden: !shown(record),
    };
  }

  // The spectra chart's datasets for the chosen damping and quantity.
  function spectraDatasets() {
    const sets = [];
    for (const s of componentSeries) {
      if (s.damping !== state.damping) continue;
      const values = s.values[state.quantity];
      const points = new Array(count);
      for (let k = 0; k < count; ++k) points[k] = point(periods[k], values[k]);
      sets.push(Object.assign({
        label: records[s.record] + ' ' + s.component, data: points, series: s,
        borderDash: DASHES[componentPlace.get(s.record + '\u0000' + s.component) % DASHES.length],
      }, lineStyle(s.record, 1)));
    }
    if (state.quantity !== 'psa') return sets;
    for (const s of rotdSeries) {
      if (s.damping !== state.damping) continue;
      const points = new Array(count);
      for (let k = 0; k < count; ++k) points[k] = point(periods[k], s.values.psa[k]);
      sets.push(Object.assign({
        label: records[s.record] + ' ' + s.component, data: points, series: s, borderDash: [10, 3],
      }, lineStyle(s.record, 2)));
    }
    for (const curve of data.curves) {
      const points = curve.periods.map((p, k) => point(p, curve.psa[k] === null ? NaN : curve.psa[k]));
      const style = {
        target: { borderColor: '#000', borderWidth: 3, borderDash: [] },
        mean: { borderColor: '#c00', borderWidth: 3, borderDash: [] },
        bound: { borderColor: '#555', borderWidth: 2, borderDash: [8, 4] },
      }[curve.kind] || { borderColor: '#555', borderWidth: 2, borderDash: [4, 4] };
      sets.push(Object.assign({ label: curve.name, data: points, curve }, style));
    }
    return sets;
  }

  // The Fourier chart's datasets, one per record and component (always frequency, log-log).
  function fourierDatasets() {
    return fourier.map((f) => Object.assign({
      label: records[f.r] + ' ' + f.c,
      data: Array.from(f.f, (x, k) => ({ x, y: f.a[k] > 0 ? f.a[k] : null })),
      fourier: f,
      borderDash: DASHES[componentPlace.get(f.r + '\u0000' + f.c) % DASHES.length || 0] || [],
    }, lineStyle(f.r, 1)));
  }

  function unitOf(series) {
    const units = new Set(series.map((s) => s.unit));
    return units.size === 1 ? [...units][0] : '';
  }

  function quantityUnit(unit, quantity) {
    if (!unit) return '';
    if (quantity === 'sv') return unit + '\u00b7s';
    if (quantity === 'sd') return unit + '\u00b7s\u00b2';
    return unit;
  }

  let shaded = [];  // the records whose usable ranges the last frame shaded
  // Paints the chart's background white (so that its PNG is not transparent) and shades the
  // usable period ranges of the records shown (of the highlighted one alone, when one is).
  const backgroundPlugin = {
    id: 'reportBackground',
    beforeDraw(chart) {
      const c = chart.ctx;
      c.save();
      c.fillStyle = '#fff';
      c.fillRect(0, 0, chart.width, chart.height);
      c.restore();
    },
    beforeDatasetsDraw(chart) {
      if (chart.canvas.id !== 'spectra-chart') return;
      const area = chart.chartArea;
      const x = chart.scales.x;
      const c = chart.ctx;
      c.save();
      c.fillStyle = 'rgba(0,140,60,0.08)';
      shaded = [];
      for (const range of data.usable) {
        if (!shown(range.r) || (state.highlighted !== null && state.highlighted !== range.r)) continue;
        const ends = state.axis === 'period' ? [range.low, range.high] : [1 / range.high, 1 / range.low];
        const left = Math.max(area.left, Math.min(x.getPixelForValue(ends[0]), x.getPixelForValue(ends[1])));
        const right = Math.min(area.right, Math.max(x.getPixelForValue(ends[0]), x.getPixelForValue(ends[1])));
        if (right > left) {
          c.fillRect(left, area.top, right - left, area.bottom - area.top);
          shaded.push(records[range.r]);
        }
      }
      c.restore();
    },
  };

  // Ticks of a logarithmic axis at 1, 2 and 5 times the powers of ten, as plain numbers.
  function logTick(value) {
    const mantissa = value / Math.pow(10, Math.floor(Math.log10(value) + 1e-9));
    return [1, 2, 5].some((m) => Math.abs(mantissa - m) < 1e-6) ? String(Number(value.toPrecision(3))) : '';
  }

  function tickOptions(scale) {
    return scale === 'logarithmic' ? { callback: logTick, autoSkip: false, maxRotation: 0 } : {};
  }

  // The horizontal extent of the spectra: every period drawn, in the axis's terms (the
  // library's own logarithmic bounds round out to whole powers of ten).
  function spectraBounds() {
    let low = Math.min(periods[0], periods[count - 1]);
    let high = Math.max(periods[0], periods[count - 1]);
    for (const curve of data.curves) {
      for (const p of curve.periods) {
        low = Math.min(low, p);
        high = Math.max(high, p);
      }
    }
    return state.axis === 'period' ? { min: low, max: high } : { min: 1 / high, max: 1 / low };
  }

  function chartOptions(xTitle, yTitle, xScale, yScale, valueText, bounds) {
    return {
      animation: false,
      parsing: false,
      normalized: true,
      spanGaps: true,
      maintainAspectRatio: false,
      elements: { point: { radius: 0, hoverRadius: 3 }, line: { tension: 0 } },
      interaction: { mode: 'nearest', intersect: false, axis: 'xy' },
      plugins: {
        legend: { display: false },
        tooltip: { callbacks: { label: valueText } },
      },
      scales: {
        x: Object.assign({ type: xScale, title: { display: true, text: xTitle }, ticks: tickOptions(xScale) }, bounds),
        y: { type: yScale, title: { display: true, text: yTitle }, ticks: tickOptions(yScale) },
      },
    };
  }

  function spectraTitles() {
    const series = componentSeries.filter((s) => s.damping === state.damping);
    const unit = quantityUnit(unitOf(series), state.quantity);
    return {
      x: state.axis === 'period' ? 'period (s)' : 'frequency (Hz)',
      y: LABELS[state.quantity] + ', ' + QUANTITY_NAMES[state.quantity] + (unit ? ' (' + unit + ')' : '') +
        ', damping ' + data.dampings[state.damping],
    };
  }

  function spectraValueText(item) {
    const set = item.dataset;
    const period = state.axis === 'period' ? item.parsed.x : 1 / item.parsed.x;
    const where = ' at T = ' + period.toPrecision(4) + ' s (' + (1 / period).toPrecision(4) + ' Hz)';
    if (set.curve) return set.curve.name + ': ' + item.parsed.y.toPrecision(5) + where;
    const s = set.series;
    const quantity = s.rotd ? 'PSA' : LABELS[state.quantity];
    const unit = quantityUnit(s.unit, s.rotd ? 'psa' : state.quantity);
    return records[s.record] + ' ' + s.component + ': ' + quantity + ' = ' +
      item.parsed.y.toPrecision(5) + (unit ? ' ' + unit : '') + where;
  }

  function fourierValueText(item) {
    const f = item.dataset.fourier;
    return records[f.r] + ' ' + f.c + ': ' + item.parsed.y.toPrecision(5) + (f.u ? ' ' + f.u : '') +
      ' at ' + item.parsed.x.toPrecision(4) + ' Hz';
  }

  const titles = spectraTitles();
  const spectraChart = new Chart(document.getElementById('spectra-chart'), {
    type: 'line',
    data: { datasets: spectraDatasets() },
    options: chartOptions(titles.x, titles.y, state.xScale, state.yScale, spectraValueText, spectraBounds()),
    plugins: [backgroundPlugin],
  });
  let fourierChart = null;
  if (fourier.length > 0) {
    document.getElementById('fourier-section').hidden = false;
    fourierChart = new Chart(document.getElementById('fourier-chart'), {
      type: 'line',
      data: { datasets: fourierDatasets() },
      options: chartOptions('frequency (Hz)', 'Fourier amplitude' + (unitOf(fourier.map((f) => ({ unit: f.u }))) ? ' (' + fourier[0].u + ')' : ''),
        'logarithmic', 'logarithmic', fourierValueText, {
          min: Math.min(...fourier.map((f) => f.f[0])),
          max: Math.max(...fourier.map((f) => f.f[f.f.length - 1])),
        }),
      plugins: [backgroundPlugin],
    });
  }

  function redrawSpectra() {
    const t = spectraTitles();
    spectraChart.data.datasets = spectraDatasets();
    const x = spectraChart.options.scales.x;
    Object.assign(x, spectraBounds(), { type: state.xScale, ticks: tickOptions(state.xScale) });
    Object.assign(spectraChart.options.scales.y, { type: state.yScale, ticks: tickOptions(state.yScale) });
    spectraChart.options.scales.x.title.text = t.x;
    spectraChart.options.scales.y.title.text = t.y;
    spectraChart.update('none');
  }

  // Restyles the lines after the selection changed, without making their points again.
  function restyle() {
    for (const chart of [spectraChart, fourierChart]) {
      if (!chart) continue;
      for (const set of chart.data.datasets) {
        const record = set.series ? set.series.record : set.fourier ? set.fourier.r : null;
        if (record === null) continue;
        Object.assign(set, lineStyle(record, set.series && set.series.rotd ? 2 : 1));
      }
      chart.update('none');
    }
    drawLegends();
  }

  // ---- the legends: one entry per record ----
  function drawLegend(element, present) {
    element.textContent = '';
    records.forEach((name, record) => {
      if (!present.has(record)) return;
      const item = document.createElement('div');
      item.dataset.record = name;
      item.title = name;
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = recordColour(record, 0.9);
      item.append(swatch, name);
      if (state.highlighted === record) item.classList.add('highlighted');
      if (!shown(record)) item.classList.add('hidden');
      item.addEventListener('click', () => clickRecord(name));
      element.append(item);
    });
  }

  function drawLegends() {
    drawLegend(document.getElementById('spectra-legend'), new Set(componentSeries.map((s) => s.record)));
    drawLegend(document.getElementById('fourier-legend'), new Set(fourier.map((f) => f.r)));
  }

  function clickRecord(name) {
    const record = records.indexOf(name);
    if (record < 0) throw new Error('no record ' + name);
    if (state.highlighted !== record) {
      state.highlighted = record;
      state.isolated = false;
    } else if (!state.isolated) {
      state.isolated = true;
    } else {
      state.highlighted = null;
      state.isolated = false;
    }
    restyle();
  }

  // ---- the exports ----
  function spectraCsv() {
    const lines = ['record,component,damping,period,sa,sv,sd,psa,unit'];
    const damping = data.dampings[state.damping];
    for (const s of componentSeries) {
      if (s.damping !== state.damping || !shown(s.record)) continue;
      const prefix = csvField(records[s.record]) + ',' + csvField(s.component) + ',' + damping + ',';
      for (let k = 0; k < count; ++k) {
        lines.push(prefix + data.nominal[k] + ',' + QUANTITIES.map((q) => floatText(s.values[q][k])).join(',') +
          ',' + csvField(s.unit));
      }
    }
    for (const s of rotdSeries) {
      if (s.damping !== state.damping || !shown(s.record)) continue;
      const prefix = csvField(records[s.record]) + ',' + csvField(s.component) + ',' + damping + ',';
      for (let k = 0; k < count; ++k) {
        lines.push(prefix + data.nominal[k] + ',,,,' + floatText(s.values.psa[k]) + ',' + csvField(s.unit));
      }
    }
    for (const curve of data.curves) {
      curve.periods.forEach((p, k) => {
        lines.push(',' + csvField(curve.name) + ',,' + String(p) + ',,,,' +
          (curve.psa[k] === null ? 'nan' : String(curve.psa[k])) + ',');
      });
    }
    return lines.join('\n') + '\n';
  }

  function fourierCsv() {
    const lines = ['record,component,frequency,fas,unit'];
    for (const f of fourier) {
      if (!shown(f.r)) continue;
      const prefix = csvField(records[f.r]) + ',' + csvField(f.c) + ',';
      f.f.forEach((x, k) => {
        lines.push(prefix + String(x) + ',' + (Number.isNaN(f.a[k]) ? 'nan' : String(f.a[k])) + ',' + csvField(f.u));
      });
    }
    return lines.join('\n') + '\n';
  }

  function chartOf(name) {
    const chart = { spectra: spectraChart, fourier: fourierChart }[name];
    if (!chart) throw new Error('no chart ' + name);
    return chart;
  }

  function csv(name) {
    chartOf(name);
    return name === 'spectra' ? spectraCsv() : fourierCsv();
  }

  function save(href, file) {
    const link = document.createElement('a');
    link.href = href;
    link.download = file;
    document.body.append(link);
    link.click();
    link.remove();
  }

  function saveCsv(name) {
    const url = URL.createObjectURL(new Blob([csv(name)], { type: 'text/csv' }));
    save(url, name + '.csv');
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // ---- the tables ----
  function cell(row, text, isText) {
    const td = document.createElement(row.parentElement && row.parentElement.tagName === 'THEAD' ? 'th' : 'td');
    td.textContent = text;
    if (isText) td.className = 'text';
    row.append(td);
    return td;
  }

  function numberText(value) {
    return value === null ? '' : Number(value.toPrecision(6)).toString();
  }

  // The measures pivoted: one row per record and component, one column per measure.
  const measureNames = [...new Set(data.measures.map((m) => m[2]))];
  const measureRows = [];
  {
    const byKey = new Map();
    for (const [record, component, measure, value, unit] of data.measures) {
      const key = record + '\u0000' + component;
      if (!byKey.has(key)) {
        const row = { record: records[record], component, values: {}, units: {} };
        byKey.set(key, row);
        measureRows.push(row);
      }
      byKey.get(key).values[measure] = value;
      byKey.get(key).units[measure] = unit;
    }
  }

  function drawMeasures() {
    const table = document.getElementById('measures-table');
    table.textContent = '';
    const head = table.createTHead().insertRow();
    const columns = ['record', 'component', ...measureNames];
    columns.forEach((column, k) => {
      const th = document.createElement('th');
      const units = new Set(measureRows.map((r) => r.units[column]).filter((u) => u !== undefined));
      th.textContent = column + (units.size === 1 && [...units][0] ? ' (' + [...units][0] + ')' : '');
      th.dataset.column = column;
      if (k < 2) th.className = 'text';
      if (state.measuresSort && state.measuresSort.column === column) {
        th.classList.add(state.measuresSort.ascending ? 'sorted-up' : 'sorted-down');
      }
      th.addEventListener('click', () => sortMeasures(column));
      head.append(th);
    });
    const body = table.createTBody();
    for (const row of measureRows) {
      const tr = body.insertRow();
      cell(tr, row.record, true);
      cell(tr, row.component, true);
      for (const name of measureNames) {
        const units = new Set(measureRows.map((r) => r.units[name]));
        const value = row.values[name];
        cell(tr, value === undefined ? '' : numberText(value) + (units.size > 1 && row.units[name] ? ' ' + row.units[name] : ''));
      }
    }
  }

  function sortMeasures(column) {
    const ascending = !(state.measuresSort && state.measuresSort.column === column && state.measuresSort.ascending);
    state.measuresSort = { column, ascending };
    const key = (row) => (column === 'record' || column === 'component' ? row[column] : row.values[column]);
    measureRows.sort((a, b) => {
      const x = key(a);
      const y = key(b);
      // Missing values go last either way.
      if (x === undefined || x === null) return y === undefined || y === null ? 0 : 1;
      if (y === undefined || y === null) return -1;
      const order = typeof x === 'string' ? x.localeCompare(y) : x - y;
      return ascending ? order : -order;
    });
    drawMeasures();
  }

  function drawSources() {
    const table = document.getElementById('sources-table');
    const head = table.createTHead().insertRow();
    for (const title of ['record', 'format', 'unit', 'dt (s)', 'samples', 'files', 'SHA-256']) {
      const th = document.createElement('th');
      th.textContent = title;
      th.className = 'text';
      head.append(th);
    }
    const body = table.createTBody();
    for (const s of data.sources) {
      const tr = body.insertRow();
      const step = s.dt > 0 ? floatText(Math.fround(s.dt)) : '';
      for (const text of [records[s.r], s.format, s.unit, step, s.samples.join(', ')]) cell(tr, text, true);
      const files = cell(tr, '', true);
      const sums = cell(tr, '', true);
      s.files.forEach((file, k) => {
        if (k > 0) {
          files.append(document.createElement('br'));
          sums.append(document.createElement('br'));
        }
        files.append(file);
        const code = document.createElement('code');
        code.textContent = s.sha256[k] || '';
        sums.append(code);
      });
    }
    const options = document.getElementById('options-table');
    for (const [name, value] of data.options) {
      const tr = options.insertRow();
      cell(tr, name, true);
      cell(tr, value, true);
    }
  }

  // ---- the controls ----
  const dampingSelect = document.getElementById('damping');
  data.dampings.forEach((text, k) => dampingSelect.add(new Option(text, String(k))));

  function setQuantity(quantity) {
    if (!QUANTITIES.includes(quantity)) throw new Error('no quantity ' + quantity);
    state.quantity = quantity;
    document.getElementById('quantity').value = quantity;
    redrawSpectra();
  }

  function setDamping(text) {
    const k = data.dampings.indexOf(String(text));
    if (k < 0) throw new Error('no damping ' + text);
    state.damping = k;
    dampingSelect.value = String(k);
    redrawSpectra();
  }

  function setAxis(axis) {
    if (axis !== 'period' && axis !== 'frequency') throw new Error('no axis ' + axis);
    state.axis = axis;
    document.getElementById('axis').value = axis;
    redrawSpectra();
  }

  function setScale(axis, scale) {
    if ((axis !== 'x' && axis !== 'y') || (scale !== 'logarithmic' && scale !== 'linear')) {
      throw new Error('no scale ' + axis + ' ' + scale);
    }
    state[axis + 'Scale'] = scale;
    document.getElementById(axis + '-scale').value = scale;
    redrawSpectra();
  }

  document.getElementById('quantity').addEventListener('change', (e) => setQuantity(e.target.value));
  dampingSelect.addEventListener('change', (e) => setDamping(data.dampings[Number(e.target.value)]));
  document.getElementById('axis').addEventListener('change', (e) => setAxis(e.target.value));
  document.getElementById('x-scale').addEventListener('change', (e) => setScale('x', e.target.value));
  document.getElementById('y-scale').addEventListener('change', (e) => setScale('y', e.target.value));
  document.getElementById('export-csv').addEventListener('click', () => saveCsv('spectra'));
  document.getElementById('export-png').addEventListener('click', () => save(spectraChart.toBase64Image('image/png'), 'spectra.png'));
  document.getElementById('export-fourier-csv').addEventListener('click', () => saveCsv('fourier'));
  document.getElementById('export-fourier-png').addEventListener('click', () => save(fourierChart.toBase64Image('image/png'), 'fourier.png'));

  if (data.title) {
    document.title = data.title;
    document.getElementById('title').textContent = data.title;
  }
  const components = componentSeries.filter((s) => s.damping === 0).length;
  document.getElementById('summary').textContent =
    records.length + ' records, ' + components + ' components; dampings ' + data.dampings.join(', ') +
    '; ' + count + ' periods, ' + periods[0] + ' s to ' + periods[count - 1] + ' s' +
    (rotdSeries.length ? '; RotD with PSA' : '') + (data.curves.length ? '; target curves with PSA' : '') +
    (data.usable.length ? '; usable period ranges shaded' : '');
  if (data.measures.length > 0) {
    document.getElementById('measures-section').hidden = false;
    drawMeasures();
  }
  drawSources();
  drawLegends();

  const report = {
    ready: false,
    readyMs: null,
    state() {
      const sets = spectraChart.data.datasets.filter((set) => set.series);
      return {
        records: records.length,
        series: sets.length,
        visibleSeries: sets.filter((set) => !set.hidden).length,
        fourierSeries: fourierChart ? fourierChart.data.datasets.filter((set) => !set.hidden).length : 0,
        damping: data.dampings[state.damping],
        quantity: state.quantity,
        axis: state.axis,
        xScale: spectraChart.options.scales.x.type,
        yScale: spectraChart.options.scales.y.type,
        highlighted: state.highlighted === null ? null : records[state.highlighted],
        isolated: state.isolated,
        measuresSort: state.measuresSort,
        shaded: shaded.slice(),
        curves: spectraChart.data.datasets.filter((set) => set.curve).map((set) => set.label),
      };
    },
    setQuantity, setDamping, setAxis, setScale, clickRecord, csv, sortMeasures,
    png(name) { return chartOf(name).toBase64Image('image/png'); },
  };
  window.spectraReport = report;
  // Interactive once the first frame with the charts is painted.
  requestAnimationFrame(() => requestAnimationFrame(() => {
    report.readyMs = performance.now();
    report.ready = true;
    document.body.dataset.ready = 'true';
  }));
})();
