// The pages and the native side name the same commands and events: every
// command a page invokes is a row of the native command table, and every
// event a page listens to, or the native code emits, is in the native list of
// page events.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { root, uiDir } from './rig.mjs';

const filesUnder = (dir, pattern) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
  const full = path.join(dir, entry.name);
  if (entry.isDirectory()) return filesUnder(full, pattern);
  return pattern.test(entry.name) ? [full] : [];
});

const matches = (files, regex) => {
  const found = new Map();
  for (const file of files) {
    for (const m of fs.readFileSync(file, 'utf8').matchAll(regex)) {
      if (!found.has(m[1])) found.set(m[1], path.relative(root, file));
    }
  }
  return found;
};

const pageFiles = filesUnder(uiDir, /\.js$/).filter((f) => !f.endsWith(path.join('js', 'api.js')));
const pageCommands = matches(pageFiles, /\binvoke\(\s*'([a-z_]+)'/g);
const pageEvents = matches(pageFiles, /\blisten\(\s*'([a-z:-]+)'/g);

const table = fs.readFileSync(path.join(root, 'src/main/command_table.cpp'), 'utf8');
const nativeCommands = new Set([...table.matchAll(/\b(?:at_once|task)<[^>]*>\(\s*"([a-z_]+)"/g)].map((m) => m[1]));
const eventList = fs.readFileSync(path.join(root, 'src/core/page_events.h'), 'utf8');
const nativeEvents = new Set([...eventList.matchAll(/"([a-z]+:[a-z-]+)"/g)].map((m) => m[1]));
const emitted = matches(filesUnder(path.join(root, 'src'), /\.(cpp|h)$/), /\bemit\(\s*"([^"]+)"/g);

test('the scan sees both sides', () => {
  assert.ok(nativeCommands.size >= 18, `found ${nativeCommands.size} native commands`);
  assert.equal(nativeEvents.size, 19);
  for (const name of ['get_settings', 'app_version', 'log_frontend', 'get_catalog']) assert.ok(pageCommands.has(name), name);
  assert.ok(pageEvents.has('catalog:updated'));
});

test('every command the pages call is in the native command table', () => {
  const missing = [...pageCommands].filter(([name]) => !nativeCommands.has(name));
  assert.deepEqual(missing.map(([name, file]) => `${name} (${file})`), []);
});

test('every event the pages listen to is in the native event list', () => {
  const missing = [...pageEvents].filter(([name]) => !nativeEvents.has(name));
  assert.deepEqual(missing.map(([name, file]) => `${name} (${file})`), []);
});

test('every event the native side emits is in its event list', () => {
  const unlisted = [...emitted].filter(([name]) => !nativeEvents.has(name));
  assert.deepEqual(unlisted.map(([name, file]) => `${name} (${file})`), []);
});
