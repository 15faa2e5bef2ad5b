// The page around the game: fits the canvas to the window at 4:3, keeps the arrow keys from
// scrolling, wakes the sound on the first key press and offers full screen. It also keeps the
// game's files in the browser, and starts the game on a replay to watch or to check:
//   ?replay=URL  watch a replay (a .bbr on this site), as `bottlebat --replay`
//   ?verify=URL  play a replay with no window and check its claim, as `bottlebat --verify`;
//                the verdict shows in the status line and as window.bottlebatVerdict
//   a .bbr dropped on the page plays as ?replay= does.
// Served by a board (under /play/), it tells the game that board's origin: where the game
// sends its best matches once the player turns online on.

// Everything lives in this function: the game's script declares its own names at the top
// level of the same page, and one of ours with the same name would replace its own.
(function () {
  'use strict';

  const canvas = document.getElementById('canvas');
  const stage = document.getElementById('stage');
  const statusLine = document.getElementById('status');

  // The largest 4:3 rectangle that fits the stage, counted in the screen's own pixels (a
  // zoomed page or a high-density screen has several to a CSS pixel), shown the way the
  // desktop window shows the game: at a whole-number factor each game pixel is a square of
  // screen pixels, drawn sharp; at any other factor nearest sampling would make some pixel
  // columns one screen pixel wider than others, so the picture is sampled smoothly instead.
  // A fit just past a whole factor (under 4 % more) takes that factor with a thin black border:
  // sharp pixels are worth more than a few percent of size. It goes through the style sheet,
  // not the canvas's own style, which the library rewrites when it sizes the canvas.
  // The stage changes size with the window and when the status line comes or goes.
  const GAME_WIDTH = 1280;
  const GAME_HEIGHT = 960;
  const SNAP_SHARE = 0.04;
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const fit = Math.min(stage.clientWidth * ratio / GAME_WIDTH, stage.clientHeight * ratio / GAME_HEIGHT);
    const whole = Math.floor(fit);
    let width, height;
    if (whole >= 1 && fit - whole <= whole * SNAP_SHARE) {
      width = whole * GAME_WIDTH;
      height = whole * GAME_HEIGHT;
    } else {
      const unit = Math.floor(Math.min(stage.clientWidth * ratio / 4, stage.clientHeight * ratio / 3));
      width = unit * 4;
      height = unit * 3;
    }
    stage.classList.toggle('whole-factor', width % GAME_WIDTH === 0 && height % GAME_HEIGHT === 0);
    stage.style.setProperty('--fit-width', width / ratio + 'px');
    stage.style.setProperty('--fit-height', height / ratio + 'px');
  }
  new ResizeObserver(fitCanvas).observe(stage);
  // Zooming the page changes the screen pixels to a CSS pixel without always resizing the stage.
  window.addEventListener('resize', fitCanvas);
  fitCanvas();

  // Keys the game or the page use would otherwise scroll the page or trigger browser actions.
  const gameKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', ' ', 'z', 'Z', 'x', 'X']);

  // Browsers hold sound back until the player does something; the library only listens for a
  // click or a touch, so a key press resumes it too.
  function wakeSound() {
    const audio = window.miniaudio;
    if (!audio || !audio.devices) return;
    for (const device of audio.devices) {
      if (device && device.webaudio && device.webaudio.state !== 'running') device.webaudio.resume();
    }
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  window.addEventListener('keydown', (event) => {
    if (gameKeys.has(event.key)) event.preventDefault();
    wakeSound();
    if ((event.key === 'f' || event.key === 'F') && !event.repeat) toggleFullscreen();
  }, true);
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.currentTarget.blur();
    toggleFullscreen();
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // The status line: "Loading…" while the game loads, then whatever the page has to say (a
  // replay that could not be fetched, a verdict), or nothing.
  let loading = true;
  let notice = '';
  function showStatus() { statusLine.textContent = loading ? 'Loading…' : notice; }
  function say(text) {
    notice = text;
    showStatus();
  }

  // Where the game keeps its files (its data folder on the web), and where a replay it is
  // asked to watch or check is put for it.
  const DATA_FOLDER = '/bottlebat';
  const REPLAY_PATH = '/replay.bbr';
  // A dropped replay waits in the tab's session storage across the reload that plays it.
  const DROPPED_KEY = 'bottlebat.droppedReplay';
  const DROP_LIMIT = 1024 * 1024;

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // A replay from this site only: another site's file is refused before anything is fetched.
  async function fetchReplay(address) {
    let url;
    try {
      url = new URL(address, location.href);
    } catch (error) {
      throw new Error('“' + address + '” is not an address');
    }
    if (url.origin !== location.origin) throw new Error(address + ' is not on this site');
    let response;
    try {
      response = await fetch(url, { cache: 'no-store' });
    } catch (error) {
      throw new Error(address + ' could not be fetched (' + error.message + ')');
    }
    if (!response.ok) throw new Error(address + ' could not be fetched (' + response.status + ' ' + response.statusText + ')');
    return new Uint8Array(await response.arrayBuffer());
  }

  // What this visit runs: the game, a replay to watch, or a replay to check. The replay's
  // bytes are on their way while the game itself loads.
  const query = new URLSearchParams(location.search);
  let mode = 'play';
  let replayBytes = null;
  let replayLabel = '';
  // Once only: reloading after it plays the game again. A browser that keeps no session
  // storage just never has a dropped replay waiting.
  let dropped = null;
  try {
    dropped = sessionStorage.getItem(DROPPED_KEY);
    if (dropped !== null) sessionStorage.removeItem(DROPPED_KEY);
  } catch (error) {
    dropped = null;
  }
  if (dropped !== null) {
    mode = 'watch';
    try {
      const kept = JSON.parse(dropped);
      replayLabel = kept.name;
      replayBytes = Promise.resolve(fromBase64(kept.data));
    } catch (error) {
      replayBytes = Promise.reject(new Error('it was lost on the way (' + error.message + ')'));
    }
  } else if (query.has('verify')) {
    mode = 'verify';
    replayLabel = query.get('verify');
    replayBytes = fetchReplay(replayLabel);
  } else if (query.has('replay')) {
    mode = 'watch';
    replayLabel = query.get('replay');
    replayBytes = fetchReplay(replayLabel);
  }
  // Nothing unhandled while the page waits to use the bytes.
  if (replayBytes) replayBytes.catch(() => {});

  let startArguments = [];
  let lastError = '';

  // Before main runs: the saved files come back from IndexedDB (the game writes them back
  // itself after each write), and the replay, if any, goes where the game will read it.
  function keepFilesInBrowser() {
    const FS = Module.FS;
    FS.mkdir(DATA_FOLDER);
    FS.mount(FS.filesystems.IDBFS, {}, DATA_FOLDER);
    Module.addRunDependency('bottlebat saved files');
    FS.syncfs(true, (error) => {
      if (error) say('Saved matches cannot be read back in this browser; new ones last until the page closes.');
      Module.removeRunDependency('bottlebat saved files');
    });
  }

  // A board serves the game under /play/ and takes its matches at its own origin: the game
  // sends there when the player turns online on, with no address to type (the page cannot
  // edit settings.ini) and no other site to ask. Asked before main starts, so the settings
  // screen and the sender know from the first frame; a page served anywhere else, or a board
  // that does not answer within a few seconds, has none.
  function findOwnBoard() {
    if (!location.pathname.startsWith('/play/')) return;
    Module.addRunDependency('bottlebat board');
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), 5000);
    fetch('/api/v1/health', { cache: 'no-store', signal: stop.signal })
      .then((response) => (response.ok ? response.json() : null))
      .then((health) => {
        if (health && health.status === 'ok' && typeof health.rules === 'string') Module.bottlebatBoard = location.origin;
      })
      .catch(() => {})
      .finally(() => {
        clearTimeout(timer);
        Module.removeRunDependency('bottlebat board');
      });
  }

  function placeReplay() {
    if (!replayBytes) return;
    Module.addRunDependency('bottlebat replay');
    replayBytes.then((bytes) => {
      Module.FS.writeFile(REPLAY_PATH, bytes);
      startArguments = [mode === 'verify' ? '--verify' : '--replay', REPLAY_PATH];
      if (mode === 'watch') say('Watching ' + replayLabel + ': → faster, ← slower, Space pause, Z back to the game.');
    }, (error) => {
      const what = mode === 'verify' ? 'checked' : 'watched';
      say('The replay ' + replayLabel + ' cannot be ' + what + ': ' + error.message + '. The game starts instead.');
      if (mode === 'verify') window.bottlebatVerdict = { verdict: 'unreadable', reason: error.message };
      mode = 'play';
    }).finally(() => Module.removeRunDependency('bottlebat replay'));
  }

  // The checked replay's verdict: the one JSON line the game prints in that mode.
  function takeVerdict(text) {
    let verdict;
    try {
      verdict = JSON.parse(text);
    } catch (error) {
      return;
    }
    if (!verdict || typeof verdict.verdict !== 'string') return;
    window.bottlebatVerdict = verdict;
    if (verdict.verdict === 'match') {
      say('Replay checked: it holds. Score ' + verdict.score + ' over ' + verdict.frames + ' frames.');
    } else if (verdict.verdict === 'mismatch') {
      say('Replay checked: it does not hold. ' + verdict.reason + '.');
    } else {
      say('Replay checked: it cannot be read. ' + verdict.reason + '.');
    }
  }

  // main returns to the page as soon as it waits for its first frame; an exit after that is
  // the game ending for real (Z while a replay plays).
  let inMain = false;
  function runMain(args) {
    inMain = true;
    try {
      return Module.callMain(args);
    } finally {
      inMain = false;
    }
  }

  function gameEnded() {
    // The end of a watched replay leads back to the game itself.
    if (mode === 'watch') location.assign(location.pathname);
    else say('The game has ended. Reload the page to play again.');
  }

  function startGame() {
    const status = runMain(startArguments);
    // A replay the game could not read to watch ends main before the first frame: say why
    // and play instead.
    if (mode === 'watch' && status === 2) {
      say('The replay ' + replayLabel + ' cannot be watched: ' + lastError.replace(/^bottlebat: cannot watch /, '') +
          '. The game starts instead.');
      mode = 'play';
      runMain([]);
    }
  }

  window.Module = {
    canvas: canvas,
    print: (text) => {
      console.log(text);
      if (mode === 'verify') takeVerdict(text);
    },
    printErr: (text) => {
      console.warn(text);
      lastError = text;
    },
    preRun: [keepFilesInBrowser, findOwnBoard, placeReplay],
    onRuntimeInitialized: startGame,
    setStatus: (text) => {
      loading = Boolean(text);
      showStatus();
    },
    monitorRunDependencies: (left) => {
      if (left === 0) {
        loading = false;
        showStatus();
      }
    },
    onAbort: (what) => say('The game stopped: ' + what),
    quit: (status, toThrow) => {
      if (!inMain) gameEnded();
      throw toThrow;
    },
  };
  window.addEventListener('error', (event) => say('Error: ' + event.message));
  // The game's own exit ends the frame it happens in with this; it is no error.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });

  // A replay dropped anywhere on the page is kept for the reload that plays it, so the game
  // starts from scratch on it exactly as it does for ?replay=.
  window.addEventListener('dragover', (event) => {
    if (!event.dataTransfer || !Array.from(event.dataTransfer.types).includes('Files')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', (event) => {
    if (!event.dataTransfer || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (!/\.bbr$/i.test(file.name)) {
      say(file.name + ' is not a replay: drop a .bbr file to watch it.');
      return;
    }
    if (file.size > DROP_LIMIT) {
      say(file.name + ' is ' + file.size + ' bytes: a replay dropped here must be at most 1 MiB.');
      return;
    }
    file.arrayBuffer().then((buffer) => {
      sessionStorage.setItem(DROPPED_KEY, JSON.stringify({ name: file.name, data: toBase64(new Uint8Array(buffer)) }));
      location.assign(location.pathname);
    }).catch((error) => say(file.name + ' cannot be played: ' + error.message + '.'));
  });
})();
