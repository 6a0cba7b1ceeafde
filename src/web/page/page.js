// The web view: the model (its address from the stream's hello) posed by the
// server's stream (/ws), orbit and zoom, a motor panel that follows the link
// and sends a slider's position back, a status line, reconnection by itself
// (loading the model again when the server's is another).
//
// Sliders are moved by a drag along them only: a touch that starts on one
// and goes up or down scrolls the panel and moves nothing.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const view = document.getElementById('view');
const panel = document.getElementById('panel');
const rowsBox = document.getElementById('rows');
const fold = document.getElementById('fold');
const status = document.getElementById('status');
const touch = navigator.maxTouchPoints > 0 || matchMedia('(pointer: coarse)').matches;
document.body.classList.toggle('touch', touch);
const token = new URLSearchParams(location.search).get('token');
sessionStorage.removeItem('quillo.reloads');  // loaded: the next failure starts waiting afresh

// Multisampling costs a software renderer (a board or a browser without a
// GPU) more than a frame's worth of time: there the page draws without it.
function softwareRenderer() {
  const gl = document.createElement('canvas').getContext('webgl2');
  const info = gl?.getExtension('WEBGL_debug_renderer_info');
  const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  gl?.getExtension('WEBGL_lose_context')?.loseContext();
  return /swiftshader|llvmpipe|softpipe|software/i.test(name);
}
const renderer = new THREE.WebGLRenderer({ antialias: !softwareRenderer() });
renderer.setPixelRatio(window.devicePixelRatio);
view.appendChild(renderer.domElement);
const scene = new THREE.Scene();
scene.background = new THREE.Color(0x0000ff);
scene.add(new THREE.HemisphereLight(0xffffff, 0x404040, 1.6));
const sun = new THREE.DirectionalLight(0xffffff, 1.8);
sun.position.set(1, 2, 3);
scene.add(sun);
const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1e6);
const controls = new OrbitControls(camera, renderer.domElement);
const figure = new THREE.Group();  // moved by the position motors
scene.add(figure);

let nodes = [];         // bone K -> its node (node K + 1 of the file)
let pending = null;     // the newest pose not yet shown
let shownSeq = 0;
let socket = null;
let control = false;
let rows = new Map();   // motor -> {input, value}
let dragging = null;    // the motor whose slider is being dragged
let tokenRefused = false;
let loadedModel = null; // the address of the model shown
let folded = null;      // the panel folded away (null: as the page's role has it)
let connected = false;
let stats = null;
let lastPoseTime = 0;

function resize() {
  const w = view.clientWidth, h = view.clientHeight;
  renderer.setSize(w, h);
  camera.aspect = w / Math.max(1, h);
  camera.updateProjectionMatrix();
}
window.addEventListener('resize', resize);
resize();

function frameModel(root) {
  const box = new THREE.Box3().setFromObject(root);
  const size = box.getSize(new THREE.Vector3()), centre = box.getCenter(new THREE.Vector3());
  const radius = Math.max(size.x, size.y, size.z, 1e-6) * 0.75;
  const distance = radius / Math.tan(THREE.MathUtils.degToRad(camera.fov / 2));
  camera.position.set(centre.x, centre.y + radius * 0.2, centre.z + distance);
  camera.near = distance / 1000;
  camera.far = distance * 100;
  camera.updateProjectionMatrix();
  controls.target.copy(centre);
  controls.update();
}

async function loadModel(url) {
  loadedModel = url;
  window.quillo.modelLoaded = false;
  // A slow or broken link may cut the transfer: tried again, waiting longer
  // each time (1, 2, 4 ... 30 s), for as long as this model is wanted.
  let gltf = null;
  for (let wait = 1000; gltf === null; wait = Math.min(2 * wait, 30000)) {
    try {
      gltf = await new GLTFLoader().loadAsync(url);
    } catch (error) {
      if (url !== loadedModel) return;
      window.quillo.modelRetries++;
      status.textContent = `the model did not load (${error.message ?? error}); trying again in ${wait / 1000} s`;
      await new Promise((resolve) => setTimeout(resolve, wait));
      if (url !== loadedModel) return;
    }
  }
  if (url !== loadedModel) return;  // another model was asked for meanwhile
  figure.clear();
  figure.add(gltf.scene);
  const count = gltf.parser.json.nodes.length;
  nodes = [];
  for (let k = 1; k < count; ++k) nodes.push(await gltf.parser.getDependency('node', k));
  frameModel(gltf.scene);
  window.quillo.model = url;
  window.quillo.modelLoaded = true;
}

function setFolded(value) {
  folded = value;
  document.body.classList.toggle('folded', value);
  fold.textContent = value ? 'motors ▸' : 'motors ▾';
  fold.setAttribute('aria-expanded', String(!value));
  resize();
}
fold.addEventListener('click', () => setFolded(!document.body.classList.contains('folded')));

// A slider's position from a pointer at x.
function positionAt(input, x) {
  const box = input.getBoundingClientRect();
  const ratio = Math.min(1, Math.max(0, (x - box.left) / Math.max(1, box.width)));
  return Math.round(ratio * 255);
}

function moveSlider(motor, input, value, position) {
  if (String(position) === input.value) return;
  input.value = position;
  value.textContent = position;
  send({ type: 'motor', motor, position });
}

// Drags along a slider move it; with touch, only a drag that starts
// sideways does (one that starts up or down is the panel's scroll, which
// the browser takes: touch-action pan-y).
function dragSlider(motor, input, value, track) {
  let start = null;
  track.addEventListener('pointerdown', (e) => {
    if (input.disabled || (e.pointerType === 'mouse' && e.button !== 0)) return;
    start = { id: e.pointerId, x: e.clientX, y: e.clientY, along: e.pointerType !== 'touch' };
    if (start.along) {
      dragging = motor;
      track.setPointerCapture(e.pointerId);
      moveSlider(motor, input, value, positionAt(input, e.clientX));
    }
  });
  track.addEventListener('pointermove', (e) => {
    if (!start || e.pointerId !== start.id) return;
    if (!start.along) {
      const dx = Math.abs(e.clientX - start.x), dy = Math.abs(e.clientY - start.y);
      if (dy >= 8 && dy >= dx) { start = null; return; }  // a scroll
      if (dx < 8) return;
      start.along = true;
      dragging = motor;
      track.setPointerCapture(e.pointerId);
    }
    moveSlider(motor, input, value, positionAt(input, e.clientX));
  });
  const end = (e) => {
    if (!start || e.pointerId !== start.id) return;
    start = null;
    if (dragging === motor) dragging = null;
  };
  track.addEventListener('pointerup', end);
  track.addEventListener('pointercancel', end);
}

function buildPanel(motors) {
  rowsBox.textContent = '';
  rows = new Map();
  dragging = null;
  panel.classList.toggle('watching', !control);
  if (folded === null) setFolded(!control || motors.length === 0);
  for (const { motor, label } of motors) {
    const row = document.createElement('div');
    row.className = 'row';
    const name = document.createElement('label');
    name.textContent = label;
    name.title = `motor ${motor}`;
    const value = document.createElement('span');
    value.textContent = '-';
    const track = document.createElement('div');
    track.className = 'track';
    const input = document.createElement('input');
    input.type = 'range';
    input.min = 0;
    input.max = 255;
    input.value = 127;
    input.dataset.motor = motor;
    input.disabled = !control;
    input.addEventListener('input', () => {
      value.textContent = input.value;
      send({ type: 'motor', motor, position: Number(input.value) });
    });
    track.append(input);
    dragSlider(motor, input, value, track);
    row.append(name, value, track);
    rowsBox.append(row);
    rows.set(motor, { input, value });
  }
}

function send(message) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  socket.send(JSON.stringify(message));
  if (message.type === 'motor') window.quillo.motorsSent++;
}

function applyPose(pose) {
  for (const [k, tx, ty, tz, qx, qy, qz, qw] of pose.bones) {
    const node = nodes[k];
    if (!node) continue;
    node.position.set(tx, ty, tz);
    node.quaternion.set(qx, qy, qz, qw);
  }
  if (pose.position) figure.position.set(...pose.position);
}

function connect() {
  const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws${token ? `?token=${encodeURIComponent(token)}` : ''}`;
  socket = new WebSocket(url);
  socket.onopen = () => { connected = true; };
  socket.onclose = () => {
    connected = false;
    socket = null;
    setTimeout(connect, 1000);  // the server may be restarting
  };
  socket.onmessage = async (event) => {
    const message = JSON.parse(event.data);
    if (message.type === 'hello') {
      window.quillo.hellos++;
      control = message.control;
      tokenRefused = Boolean(message.tokenRefused);
      window.quillo.bones = message.bones;
      buildPanel(message.motors);
      // A server restarted with another model has another model address.
      if (message.model !== loadedModel) {
        nodes = [];
        pending = null;
        await loadModel(message.model);
      }
      window.quillo.connected = true;
    } else if (message.type === 'pose') {
      // Poses accumulate: a bone left out did not change.
      if (pending) {
        const bones = new Map(pending.bones.map((b) => [b[0], b]));
        for (const b of message.bones) bones.set(b[0], b);
        message.bones = [...bones.values()];
        if (!message.position) message.position = pending.position;
      }
      pending = message;
      lastPoseTime = performance.now();
      for (const [motor, position] of message.motors ?? []) {
        const row = rows.get(motor);
        if (row && dragging !== motor) {
          row.input.value = position;
          row.value.textContent = position;
        }
      }
      window.quillo.poses++;
    } else if (message.type === 'stats') {
      stats = message;
    } else if (message.type === 'error') {
      window.quillo.errors.push(message.message);
      status.textContent = message.message;
    }
  };
}

function showStatus() {
  if (!connected) {
    status.textContent = 'not connected: trying again every second';
    return;
  }
  // Most important first: a narrow screen cuts the end off.
  const narrow = status.clientWidth < 600;
  const role = control ? '' : tokenRefused ? ' (watching: the token was not accepted)' : ' (watching only)';
  const parts = [`connected${role}`];
  if (stats) {
    parts.push(`${stats.clients} viewer${stats.clients === 1 ? '' : 's'}`);
    parts.push(`${stats.messagesPerSecond} poses/s`);
    parts.push(narrow ? `${stats.latencyP50.toFixed(0)}/${stats.latencyP99.toFixed(0)} ms`
                      : `latency p50 ${stats.latencyP50.toFixed(1)} ms, p99 ${stats.latencyP99.toFixed(1)} ms`);
  }
  status.textContent = parts.join(' · ');
  status.title = status.textContent;
}
setInterval(showStatus, 500);

function animate() {
  requestAnimationFrame(animate);
  window.quillo.frames++;
  const shown = pending;
  if (shown && nodes.length > 0) {
    applyPose(shown);
    pending = null;
  }
  controls.update();
  renderer.render(scene, camera);
  if (shown && nodes.length > 0) {
    shownSeq = shown.seq;
    window.quillo.shownSeq = shownSeq;
    window.quillo.shown++;
    send({ type: 'shown', seq: shown.seq });
  }
}

// What tests read: the state of the page, and the bones' world matrices.
window.quillo = {
  connected: false, modelLoaded: false, modelRetries: 0, model: null, hellos: 0, poses: 0, frames: 0, shown: 0, shownSeq: 0, errors: [],
  bones: [], motorsSent: 0,
  worldMatrices() {
    figure.updateMatrixWorld(true);
    return nodes.map((node) => node.matrixWorld.toArray());
  },
};
connect();
animate();
