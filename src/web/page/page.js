// The web view: the model (/model.glb) posed by the server's stream (/ws),
// orbit and zoom, a motor panel that follows the link and sends a slider's
// position back, a status line, reconnection by itself.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const view = document.getElementById('view');
const panel = document.getElementById('panel');
const status = document.getElementById('status');
const token = new URLSearchParams(location.search).get('token');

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
  const gltf = await new GLTFLoader().loadAsync(url);
  figure.clear();
  figure.add(gltf.scene);
  const count = gltf.parser.json.nodes.length;
  nodes = [];
  for (let k = 1; k < count; ++k) nodes.push(await gltf.parser.getDependency('node', k));
  frameModel(gltf.scene);
  window.quillo.modelLoaded = true;
}

function buildPanel(motors) {
  panel.textContent = '';
  rows = new Map();
  panel.classList.toggle('watching', !control);
  for (const { motor, label } of motors) {
    const row = document.createElement('div');
    row.className = 'row';
    const name = document.createElement('label');
    name.textContent = label;
    name.title = `motor ${motor}`;
    const value = document.createElement('span');
    value.textContent = '-';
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
    row.append(name, value, input);
    panel.append(row);
    rows.set(motor, { input, value });
  }
}

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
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
      window.quillo.bones = message.bones;
      buildPanel(message.motors);
      if (!window.quillo.modelLoaded) await loadModel(message.model);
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
        if (row && document.activeElement !== row.input) {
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
  const parts = [`connected${control ? '' : ' (watching only)'}`];
  if (stats) {
    parts.push(`${stats.messagesPerSecond} poses/s`);
    parts.push(`latency p50 ${stats.latencyP50.toFixed(1)} ms, p99 ${stats.latencyP99.toFixed(1)} ms`);
    parts.push(`${stats.clients} viewer${stats.clients === 1 ? '' : 's'}`);
  }
  status.textContent = parts.join(' · ');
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
  connected: false, modelLoaded: false, hellos: 0, poses: 0, frames: 0, shown: 0, shownSeq: 0, errors: [], bones: [],
  worldMatrices() {
    figure.updateMatrixWorld(true);
    return nodes.map((node) => node.matrixWorld.toArray());
  },
};
connect();
animate();
