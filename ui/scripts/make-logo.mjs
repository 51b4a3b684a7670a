// Draws the app logo (a planet with an orbit and a small moon) into
// public/logo.png. Run with `node scripts/make-logo.mjs`; the PNG is committed.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const SIZE = 128;
const SAMPLES = 4;
const center = 64;
const tilt = (-24 * Math.PI) / 180;
const orbit = { rx: 58, ry: 21, width: 7 };
const planetRadius = 33;
const moonAngle = (28 * Math.PI) / 180;

const mix = (a, b, t) => a.map((value, i) => value + (b[i] - value) * t);
const light = [96, 165, 250];
const deep = [29, 78, 216];
const ring = [37, 99, 235];
const moon = [16, 185, 129];

function toOrbitFrame(x, y) {
  const dx = x - center;
  const dy = y - center;
  return [dx * Math.cos(-tilt) - dy * Math.sin(-tilt), dx * Math.sin(-tilt) + dy * Math.cos(-tilt)];
}

function onRing(x, y) {
  const [u, v] = toOrbitFrame(x, y);
  const outer = (u / (orbit.rx + orbit.width / 2)) ** 2 + (v / (orbit.ry + orbit.width / 2)) ** 2 <= 1;
  const inner = (u / (orbit.rx - orbit.width / 2)) ** 2 + (v / (orbit.ry - orbit.width / 2)) ** 2 <= 1;
  return outer && !inner ? (v < 0 ? "back" : "front") : null;
}

const moonCenter = (() => {
  const u = orbit.rx * Math.cos(moonAngle);
  const v = orbit.ry * Math.sin(moonAngle);
  return [center + u * Math.cos(tilt) - v * Math.sin(tilt), center + u * Math.sin(tilt) + v * Math.cos(tilt)];
})();

// Colour of one sample point, painter's order: back ring, planet, front ring, moon.
function sample(x, y) {
  let colour = null;
  const part = onRing(x, y);
  if (part === "back") colour = ring;
  const d = Math.hypot(x - center, y - center);
  if (d <= planetRadius) {
    const t = Math.min(1, Math.max(0, ((x - 36) + (y - 36)) / 110));
    colour = mix(light, deep, t);
  } else if (d <= planetRadius + 3 && part === "back") {
    colour = null; // a thin gap where the ring passes behind the planet
  }
  if (part === "front") colour = ring;
  const m = Math.hypot(x - moonCenter[0], y - moonCenter[1]);
  if (m <= 12) colour = m <= 9 ? moon : null;
  return colour;
}

const raw = Buffer.alloc((SIZE * 4 + 1) * SIZE);
for (let py = 0; py < SIZE; py++) {
  raw[py * (SIZE * 4 + 1)] = 0;
  for (let px = 0; px < SIZE; px++) {
    let r = 0, g = 0, b = 0, covered = 0;
    for (let sy = 0; sy < SAMPLES; sy++) {
      for (let sx = 0; sx < SAMPLES; sx++) {
        const colour = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
        if (!colour) continue;
        r += colour[0]; g += colour[1]; b += colour[2]; covered++;
      }
    }
    const at = py * (SIZE * 4 + 1) + 1 + px * 4;
    if (covered > 0) {
      raw[at] = Math.round(r / covered);
      raw[at + 1] = Math.round(g / covered);
      raw[at + 2] = Math.round(b / covered);
    }
    raw[at + 3] = Math.round((255 * covered) / (SAMPLES * SAMPLES));
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header[8] = 8; // bit depth
header[9] = 6; // RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", header),
  chunk("IDAT", deflateSync(raw, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
writeFileSync(new URL("../public/logo.png", import.meta.url), png);
