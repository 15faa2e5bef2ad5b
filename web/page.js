// The page around the game: fits the canvas to the window at 4:3, keeps the arrow keys from
// scrolling, wakes the sound on the first key press and offers full screen.
'use strict';

const canvas = document.getElementById('canvas');
const stage = document.getElementById('stage');
const statusLine = document.getElementById('status');

// The largest 4:3 rectangle that fits the stage, in whole CSS pixels. It goes through the
// style sheet, not the canvas's own style, which the library rewrites when it sizes the canvas.
function fitCanvas() {
  const unit = Math.min(stage.clientWidth / 4, stage.clientHeight / 3);
  stage.style.setProperty('--fit-width', Math.floor(unit * 4) + 'px');
  stage.style.setProperty('--fit-height', Math.floor(unit * 3) + 'px');
}
window.addEventListener('resize', fitCanvas);
document.addEventListener('fullscreenchange', fitCanvas);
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

var Module = {
  canvas: canvas,
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
  setStatus: (text) => { statusLine.textContent = text ? 'Loading…' : ''; },
  monitorRunDependencies: (left) => { if (left === 0) statusLine.textContent = ''; },
  onAbort: (what) => { statusLine.textContent = 'The game stopped: ' + what; },
};
window.addEventListener('error', (event) => { statusLine.textContent = 'Error: ' + event.message; });
