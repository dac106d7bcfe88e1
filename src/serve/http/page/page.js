'use strict';
// The page of a served board: the state the server pushes (GET /events, one JSON snapshot at
// a time, a few tens a second) drawn as the board, its registers, its bus and a strip of the
// last seconds of its pins, and each MCU's serial port and wired pins; a click on an input
// pin, the run form or an MCU's send form is a POST that the server queues to the board as a
// ctl step.
(function () {
  const stripMs = 6000;        // the waveform's width in the page's own time
  const rowHeight = 12;
  const labelWidth = 78;
  const stripOrder = ['INT', 'TP', 'GP0.0', 'GP0.1', 'GP0.2', 'GP0.3', 'GP0.4', 'GP0.5', 'GP0.6', 'GP0.7',
    'GP1.0', 'GP1.1', 'GP1.2', 'GP1.3', 'GP1.4', 'GP1.5', 'GP1.6', 'GP1.7'];

  const byId = (id) => document.getElementById(id);
  const pinViews = new Map();       // "U1.GP0.0": {element, state}
  const registerViews = new Map();  // "U1.INTCAP0": {row, value}
  const mcuViews = new Map();       // "M1": {serial, pins, total}
  const samples = [];               // {at, chips: [{"GP0.0": {level, rises}}]}
  let shape = '';                   // the chips and pins the page was built for

  function say(text) { byId('status').textContent = text; }

  function make(tag, className, text) {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function post(path, fields) {
    return fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams(fields),
    }).then(async (response) => {
      const text = await response.text();
      if (!response.ok) throw new Error(text.trim() || response.statusText);
      return JSON.parse(text);
    });
  }

  // A press takes an input to ground; the next click gives it back the drive it had when the
  // board file was done (a pull-up, or none).
  function pressed(pin) { return pin.outside === 'low' && pin.rest !== 'low'; }

  function click(chip, name) {
    const view = pinViews.get(chip + '.' + name);
    if (!view || !view.state || view.state.by === 'chip') return;
    const pin = view.state;
    let drive = 'low';
    if (pin.outside === 'low') drive = pin.rest === 'low' ? 'none' : pin.rest;
    post('/pin', { chip: chip, pin: name, drive: drive })
      .then((answer) => say(answer.step))
      .catch((error) => say(error.message));
  }

  function pinView(chip, name) {
    const element = make('button', 'pin');
    element.type = 'button';
    element.dataset.pin = chip + '.' + name;
    element.append(make('span', 'dot'), make('span', 'name', name), make('span', 'role', ''));
    element.addEventListener('click', () => click(chip, name));
    pinViews.set(chip + '.' + name, { element: element, state: null });
    return element;
  }

  function portRow(parent, chip, port) {
    parent.append(make('span', 'port-name', port));
    const pins = make('div', 'pins');
    // Bit 7 first, as the byte reads.
    for (let bit = 7; bit >= 0; --bit) pins.append(pinView(chip, port + '.' + bit));
    parent.append(pins);
  }

  // A part's card: its name, with what it is beside it (an address, an MCU's kind).
  function card(kind, name, detail) {
    const article = make('article', kind);
    article.dataset[kind] = name;
    const title = make('h2', '', name);
    title.append(make('small', '', detail));
    article.append(title);
    return article;
  }

  function chipView(chip) {
    const article = card('chip', chip.name, chip.address);
    const chipPackage = make('div', 'package');
    portRow(chipPackage, chip.name, 'GP0');
    portRow(chipPackage, chip.name, 'GP1');
    chipPackage.append(make('span', 'port-name', 'out'));
    const signals = make('div', 'signals');
    signals.append(pinView(chip.name, 'INT'), pinView(chip.name, 'TP'));
    chipPackage.append(signals);
    article.append(chipPackage);
    const table = make('table', 'registers');
    const head = make('tr');
    for (const heading of ['register', 'hex', 'binary', 'decimal']) head.append(make('th', '', heading));
    table.append(head);
    for (const register of chip.registers) {
      const row = make('tr');
      row.dataset.register = chip.name + '.' + register.name;
      for (let i = 0; i < 4; ++i) row.append(make('td'));
      row.cells[0].textContent = register.name;
      table.append(row);
      registerViews.set(chip.name + '.' + register.name, { row: row, value: undefined });
    }
    article.append(table);
    return article;
  }

  function mcuView(mcu) {
    const article = card('mcu', mcu.name, mcu.kind);
    const serial = make('pre', 'serial');
    serial.setAttribute('aria-label', mcu.name + "'s serial output");
    article.append(serial);
    const form = make('form', 'send');
    const input = make('input');
    input.name = 'text';
    input.size = 24;
    input.autocomplete = 'off';
    input.placeholder = 'a line to ' + mcu.name + "'s RX";
    const button = make('button', '', 'Send');
    button.type = 'submit';
    form.append(input, button);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      post('/serial', { mcu: mcu.name, text: input.value })
        .then((answer) => { say(answer.step); input.value = ''; })
        .catch((error) => say(error.message));
    });
    article.append(form);
    const pins = make('ul', 'wired');
    article.append(pins);
    mcuViews.set(mcu.name, { serial: serial, pins: pins, total: -1 });
    return article;
  }

  // The serial lines as they come, scrolled to the newest unless the reader scrolled up.
  function showMcu(mcu) {
    const view = mcuViews.get(mcu.name);
    if (!view) return;
    if (view.total !== mcu.serial.total) {
      view.total = mcu.serial.total;
      const atEnd = view.serial.scrollTop + view.serial.clientHeight >= view.serial.scrollHeight - 4;
      view.serial.textContent = mcu.serial.lines.join('\n');
      if (atEnd) view.serial.scrollTop = view.serial.scrollHeight;
    }
    const levels = { '1': 'high', '0': 'low', 'z': 'released', 'x': 'contention' };
    view.pins.replaceChildren(...mcu.pins.map((pin) => {
      const item = make('li', 'level-' + pin.level, pin.name + ' \u2014 ' + pin.net + ': ' + levels[pin.level]);
      item.dataset.pin = mcu.name + '.' + pin.name;
      item.dataset.level = pin.level;
      return item;
    }));
  }

  function build(state) {
    pinViews.clear();
    registerViews.clear();
    mcuViews.clear();
    samples.length = 0;
    const chips = byId('chips');
    chips.replaceChildren(...state.chips.map(chipView));
    byId('mcus').replaceChildren(...state.mcus.map(mcuView));
    byId('mcus').hidden = state.mcus.length === 0;
    const canvas = byId('wave');
    canvas.height = Math.max(1, state.chips.length * stripOrder.length) * rowHeight + 8;
    byId('run').hidden = !state.stepped;
  }

  function showPin(chip, pin) {
    const view = pinViews.get(chip + '.' + pin.name);
    if (!view) return;
    view.state = pin;
    const element = view.element;
    const port = pin.name.startsWith('GP');
    const input = pin.by !== 'chip' && port;
    element.className = 'pin level-' + pin.level + ' by-' + pin.by + (input ? ' input' : '') + (pressed(pin) ? ' pressed' : '');
    element.dataset.level = pin.level;
    element.dataset.by = pin.by;
    const role = pin.by === 'chip' ? 'out' : !port ? 'off' : pin.by === 'outside' ? 'in ' + pin.outside : 'in';
    element.querySelector('.role').textContent = role;
    const levels = { '1': 'high', '0': 'low', 'z': 'released', 'x': 'contention' };
    element.title = chip + '.' + pin.name + ': ' + levels[pin.level] +
      (pin.by === 'chip' ? ', driven by the chip' : pin.by === 'outside' ? ', driven from outside ' + pin.outside : ', driven by nobody') +
      (input ? '; click to ' + (pin.outside === 'low' ? 'release' : 'press') : '');
    element.disabled = !input;
  }

  // The popup's row, "INTCAP0:    0   $00 %00000000", in its columns; whether the value
  // changed since the last snapshot.
  function showRegister(chip, register) {
    const view = registerViews.get(chip + '.' + register.name);
    if (!view) return false;
    const words = register.row.trim().split(/\s+/);
    const row = view.row;
    row.cells[1].textContent = words.find((word) => word.startsWith('$')) || '?';
    row.cells[2].textContent = words.find((word) => word.startsWith('%')) || '?';
    row.cells[3].textContent = register.value === undefined ? '?' : String(register.value);
    row.dataset.value = register.value === undefined ? '' : String(register.value);
    const changed = view.value !== undefined && view.value !== register.value;
    view.value = register.value;
    return changed;
  }

  // The registers that the latest change of any changed stay marked until the next one.
  function markChanged(changed) {
    if (changed.length === 0) return;
    for (const view of registerViews.values()) view.row.classList.remove('changed');
    for (const view of changed) view.row.classList.add('changed');
  }

  // The bus trace's lines, a transaction to a row: from each Start to the line before the
  // next; a first one cut short by the server's bound is left out.
  function showBus(bus) {
    byId('bus-count').textContent = bus.total + ' lines so far';
    const transactions = [];
    for (const line of bus.lines) {
      if (line === 'Start' || transactions.length === 0) transactions.push([]);
      transactions[transactions.length - 1].push(line);
    }
    if (transactions.length > 0 && transactions[0][0] !== 'Start') transactions.shift();
    byId('bus').replaceChildren(...transactions.slice(-8).map((lines) => make('li', '', lines.join(', '))));
  }

  function show(state) {
    const newShape = JSON.stringify([state.chips.map((chip) => [chip.name, chip.pins.map((pin) => pin.name)]),
      state.mcus.map((mcu) => mcu.name)]);
    if (newShape !== shape) {
      shape = newShape;
      build(state);
    }
    byId('mode').textContent = state.stepped ? 'stepped time' : 'wall-clock time';
    byId('time').textContent = state.time;
    document.body.dataset.time = String(state.time_ps);
    for (const chip of state.chips) {
      for (const pin of chip.pins) showPin(chip.name, pin);
    }
    const changed = [];
    for (const chip of state.chips) {
      for (const register of chip.registers) {
        if (showRegister(chip.name, register)) changed.push(registerViews.get(chip.name + '.' + register.name));
      }
    }
    markChanged(changed);
    showBus(state.bus);
    for (const mcu of state.mcus) showMcu(mcu);
    const now = performance.now();
    samples.push({
      at: now,
      chips: state.chips.map((chip) => Object.fromEntries(chip.pins.map((pin) => [pin.name, pin]))),
    });
    while (samples.length > 2 && samples[1].at < now - stripMs) samples.shift();
    draw();
  }

  const colours = { '1': '#ff5a36', '0': '#6b7383', 'z': '#9aa3ad', 'x': '#d81b60' };

  // One row of the strip: the level held from sample to sample, and hatching where the pin
  // toggled between two samples (its rising edges went on while the level did not show it).
  function drawRow(context, chipIndex, name, top, xOf) {
    const high = top + 2;
    const low = top + rowHeight - 2;
    for (let i = 0; i < samples.length; ++i) {
      const pin = samples[i].chips[chipIndex] && samples[i].chips[chipIndex][name];
      if (!pin) continue;
      const x0 = xOf(samples[i].at);
      const x1 = i + 1 < samples.length ? xOf(samples[i + 1].at) : xOf(performance.now());
      const before = i > 0 && samples[i - 1].chips[chipIndex] ? samples[i - 1].chips[chipIndex][name] : null;
      const edges = before ? pin.rises - before.rises : 0;
      const toggled = edges >= 2 || (edges === 1 && before.level === pin.level);
      if (toggled && i > 0) {
        const xp = xOf(samples[i - 1].at);
        context.fillStyle = '#7fd1ff';
        for (let x = xp; x < x0; x += 3) context.fillRect(x, high, 1, low - high);
      }
      context.strokeStyle = colours[pin.level];
      context.setLineDash(pin.level === 'z' ? [3, 3] : []);
      const y = pin.level === '1' ? high : pin.level === '0' ? low : (high + low) / 2;
      context.beginPath();
      if (before && before.level !== pin.level) {
        const yb = before.level === '1' ? high : before.level === '0' ? low : (high + low) / 2;
        context.moveTo(x0, yb);
        context.lineTo(x0, y);
      } else {
        context.moveTo(x0, y);
      }
      context.lineTo(x1, y);
      context.stroke();
    }
    context.setLineDash([]);
  }

  function draw() {
    const canvas = byId('wave');
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (samples.length === 0) return;
    const end = performance.now();
    const xOf = (at) => labelWidth + (canvas.width - labelWidth - 4) * (1 - (end - at) / stripMs);
    context.font = '10px monospace';
    const chipCount = samples[samples.length - 1].chips.length;
    let top = 4;
    for (let c = 0; c < chipCount; ++c) {
      const chipName = byId('chips').children[c] ? byId('chips').children[c].dataset.chip : '';
      for (const name of stripOrder) {
        context.fillStyle = '#c8a45a';
        context.fillText(chipName + '.' + name, 4, top + rowHeight - 3);
        context.save();
        context.beginPath();
        context.rect(labelWidth, top, canvas.width - labelWidth, rowHeight);
        context.clip();
        drawRow(context, c, name, top, xOf);
        context.restore();
        top += rowHeight;
      }
    }
  }

  byId('run').addEventListener('submit', (event) => {
    event.preventDefault();
    post('/run', { time: byId('run-time').value.trim() })
      .then((answer) => say(answer.step + ' done'))
      .catch((error) => say(error.message));
  });

  const events = new EventSource('/events');
  events.onmessage = (message) => show(JSON.parse(message.data));
  events.onopen = () => say('');
  events.onerror = () => say('the server does not answer; trying again');
  // The strip moves on between snapshots too.
  setInterval(draw, 100);
}());
