#!/usr/bin/env node
// Packages the extension into FOLDER/tessik-VERSION.vsix:
//
//     npm --prefix editors/vscode run package [-- FOLDER]
//
// FOLDER (default: build/vscode of the source tree) is taken from the folder
// the command was typed in.  The grammar and the problem matchers have one
// source each, in editors/ beside this extension, shared with the other
// editors: they are put into the package here, in a staging folder that also
// receives the extension's files and its runtime dependencies (not the
// packaging tools), so that the .vsix holds exactly that and the source tree
// is never written.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const extensionDir = path.resolve(__dirname, '..');
const editorsDir = path.dirname(extensionDir);
const sourceTree = path.dirname(editorsDir);

// The files of the extension as they are committed, beside package.json
// (.vscodeignore leaves the type declarations of the dependencies out).
const EXTENSION_FILES = ['extension.js', 'language-configuration.json', 'README.md', 'CHANGELOG.md', '.vscodeignore'];
// The matchers of editors/tessik-tasks.json in their order there, under the
// names that extension.js asks for: warnings and errors, then the notes.
const MATCHER_NAMES = ['tessik', 'tessik-notes'];

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function problemMatchers() {
  const tasks = readJson(path.join(editorsDir, 'tessik-tasks.json')).tasks;
  const matchers = tasks.flatMap((task) => task.problemMatcher || []);
  if (matchers.length !== MATCHER_NAMES.length) {
    throw new Error(`editors/tessik-tasks.json has ${matchers.length} problem matchers, the extension names ${MATCHER_NAMES.length}`);
  }
  return matchers.map((matcher, i) => ({ name: MATCHER_NAMES[i], ...matcher }));
}

// The manifest as the package holds it: the matchers filled in, and nothing
// that only serves the packaging.
function packagedManifest() {
  const manifest = readJson(path.join(extensionDir, 'package.json'));
  manifest.contributes.problemMatchers = problemMatchers();
  delete manifest.devDependencies;
  delete manifest.scripts;
  return manifest;
}

// Copies a package's folder without its own node_modules: the lock file lists
// the nested packages that are needed as entries of their own.
function copyPackage(from, to) {
  fs.cpSync(from, to, {
    recursive: true,
    filter: (source) => path.relative(from, source) !== 'node_modules',
  });
}

function copyRuntimeDependencies(staging) {
  const lock = readJson(path.join(extensionDir, 'package-lock.json'));
  for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === '' || entry.dev || entry.devOptional) continue;
    const from = path.join(extensionDir, where);
    if (entry.optional && !fs.existsSync(from)) continue;  // not for this platform
    if (!fs.existsSync(from)) throw new Error(`${where} is missing: run npm ci in editors/vscode first`);
    copyPackage(from, path.join(staging, where));
  }
}

function stage(staging) {
  for (const file of EXTENSION_FILES) fs.copyFileSync(path.join(extensionDir, file), path.join(staging, file));
  fs.mkdirSync(path.join(staging, 'syntaxes'));
  fs.copyFileSync(path.join(editorsDir, 'm65.tmLanguage.json'), path.join(staging, 'syntaxes', 'm65.tmLanguage.json'));
  const manifest = packagedManifest();
  fs.writeFileSync(path.join(staging, 'package.json'), JSON.stringify(manifest, null, 2) + '\n');
  copyRuntimeDependencies(staging);
  return manifest;
}

function vsce(staging, vsix) {
  const tool = path.join(extensionDir, 'node_modules', '@vscode', 'vsce', 'vsce');
  execFileSync(
    process.execPath,
    [tool, 'package', '--out', vsix, '--skip-license', '--allow-missing-repository', '--no-rewrite-relative-links'],
    { cwd: staging, stdio: 'inherit' }
  );
}

function main() {
  const typedIn = process.env.INIT_CWD || process.cwd();
  const outDir = path.resolve(typedIn, process.argv[2] || path.join(sourceTree, 'build', 'vscode'));
  fs.mkdirSync(outDir, { recursive: true });
  const staging = fs.mkdtempSync(path.join(os.tmpdir(), 'tessik-vsix-'));
  try {
    const manifest = stage(staging);
    const vsix = path.join(outDir, `${manifest.name}-${manifest.version}.vsix`);
    vsce(staging, vsix);
    console.log(vsix);
  } finally {
    fs.rmSync(staging, { recursive: true, force: true });
  }
}

try {
  main();
} catch (error) {
  console.error(`package: ${error.message}`);
  process.exit(1);
}
