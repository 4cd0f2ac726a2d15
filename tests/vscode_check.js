// The VS Code extension of editors/vscode: the .vsix that its one packaging
// command writes, and extension.js driving the real language client against
// a stand-in server, under a stand-in `vscode` module.
//
//     node tests/vscode_check.js
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');
const { execFileSync } = require('child_process');

const sourceTree = path.resolve(__dirname, '..');
const editorsDir = path.join(sourceTree, 'editors');
const extensionDir = path.join(editorsDir, 'vscode');

function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessik-vscode-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

if (!fs.existsSync(path.join(extensionDir, 'node_modules', 'vscode-languageclient'))) {
  console.error('editors/vscode/node_modules is missing: run tools/install-deps.sh (it runs npm ci there)');
  process.exit(1);
}

// The settings the server engineer and this extension agreed on, with their
// types and defaults.
const CONTRACT = {
  'tessik.path': ['string', 'tessik'],
  'tessik.includeDirs': ['array', []],
  'tessik.incbinDirs': ['array', []],
  'tessik.defines': ['array', []],
  'tessik.undocumentedOpcodes': ['boolean', false],
  'tessik.mainFile': ['string', ''],
  'tessik.timeBudgetMs': ['number', 2000],
  'tessik.listingHints': ['boolean', true],
};

// ---------------------------------------------------------------------------
// The package.

function unzipList(vsix) {
  return execFileSync('unzip', ['-Z1', vsix], { encoding: 'utf8' }).split('\n').filter(Boolean);
}

function unzipRead(vsix, name) {
  return execFileSync('unzip', ['-p', vsix, name], { encoding: 'utf8', maxBuffer: 1 << 24 });
}

function packageInto(dir) {
  execFileSync('npm', ['--prefix', extensionDir, 'run', 'package', '--', dir], {
    cwd: sourceTree,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const written = fs.readdirSync(dir).filter((name) => name.endsWith('.vsix'));
  assert.equal(written.length, 1, `one .vsix in ${dir}: ${written}`);
  return path.join(dir, written[0]);
}

// The packages the extension needs at run time, as the lock file has them.
function runtimePackages() {
  const lock = readJson(path.join(extensionDir, 'package-lock.json'));
  return Object.entries(lock.packages)
    .filter(([where, entry]) => where !== '' && !entry.dev && !entry.devOptional)
    .map(([where]) => where);
}

test('the .vsix', { timeout: 120000 }, async (t) => {
  const vsix = packageInto(tempDir(t));
  const names = unzipList(vsix);
  const manifest = JSON.parse(unzipRead(vsix, 'extension/package.json'));
  const inPackage = (relative) => names.includes(path.posix.join('extension', relative));
  const entry = (relative) => path.posix.join('extension', relative);

  await t.test('holds the extension, its runtime dependencies and nothing else', () => {
    const own = names.filter((name) => !name.startsWith('extension/node_modules/'));
    assert.deepEqual(own.sort(), [
      '[Content_Types].xml',
      'extension.vsixmanifest',
      'extension/changelog.md',
      'extension/extension.js',
      'extension/language-configuration.json',
      'extension/package.json',
      'extension/readme.md',
      'extension/syntaxes/m65.tmLanguage.json',
    ]);
    const runtime = runtimePackages();
    assert.ok(runtime.includes('node_modules/vscode-languageclient'));
    for (const where of runtime) assert.ok(inPackage(`${where}/package.json`), `${where} is packaged`);
    const stray = names
      .filter((name) => name.startsWith('extension/node_modules/'))
      .filter((name) => !runtime.some((where) => name.startsWith(`extension/${where}/`)));
    assert.deepEqual(stray, [], 'only runtime packages (no packaging tools)');
  });

  await t.test('its manifest names files that it holds', () => {
    assert.ok(inPackage(manifest.main));
    const [language] = manifest.contributes.languages;
    assert.equal(language.id, 'm65');
    assert.deepEqual(language.extensions, ['.m65']);
    assert.ok(inPackage(language.configuration));
    const [grammar] = manifest.contributes.grammars;
    assert.equal(grammar.language, 'm65');
    assert.ok(inPackage(grammar.path));
    assert.ok(manifest.activationEvents.includes('onLanguage:m65'));
    assert.ok(manifest.dependencies['vscode-languageclient']);
    assert.equal(manifest.devDependencies, undefined, 'the packaging tools are not the extension');
  });

  await t.test('the grammar and the problem matchers are those of editors/', () => {
    const grammar = fs.readFileSync(path.join(editorsDir, 'm65.tmLanguage.json'), 'utf8');
    assert.equal(unzipRead(vsix, entry(manifest.contributes.grammars[0].path)), grammar);
    assert.equal(JSON.parse(grammar).scopeName, manifest.contributes.grammars[0].scopeName);
    const snippet = readJson(path.join(editorsDir, 'tessik-tasks.json')).tasks[0].problemMatcher;
    const contributed = manifest.contributes.problemMatchers;
    assert.deepEqual(contributed.map(({ name, ...matcher }) => matcher), snippet);
    // The names that the build task asks for.
    assert.deepEqual(contributed.map((m) => m.name), ['tessik', 'tessik-notes']);
  });

  await t.test('its settings are the agreed ones', () => {
    const settings = manifest.contributes.configuration.properties;
    assert.deepEqual(Object.keys(settings).sort(), Object.keys(CONTRACT).sort());
    for (const [key, [type, value]] of Object.entries(CONTRACT)) {
      assert.equal(settings[key].type, type, key);
      assert.deepEqual(settings[key].default, value, key);
      if (type === 'array') assert.equal(settings[key].items.type, 'string', key);
    }
    assert.deepEqual(manifest.contributes.taskDefinitions.map((d) => d.type), ['tessik']);
  });

  await t.test('the language configuration', () => {
    const config = JSON.parse(unzipRead(vsix, 'extension/language-configuration.json'));
    assert.equal(config.comments.lineComment, ';');
    const words = new RegExp(config.wordPattern, 'g');
    const cases = [
      [' LDA ?LOOP,X', ['LDA', '?LOOP', 'X']],
      ['@TMP_1? .BYTE $0A,~101', ['@TMP_1?', '.BYTE', '$0A', '~101']],
      [' .IF .DEF NAME.AND.1', ['.IF', '.DEF', 'NAME', '.AND', '1']],
      [' JMP $ADDR', ['JMP', 'ADDR']], // a name after $, not a number
      [' LDA #%$1+%2', ['LDA', '%$1', '%2']],
    ];
    for (const [line, expected] of cases) assert.deepEqual(line.match(words), expected, line);
  });
});

// ---------------------------------------------------------------------------
// extension.js under a stand-in `vscode`, with the real language client.

// A server that notes its arguments and every message it gets in LOG (one
// JSON line each) and answers initialize and shutdown.
const STAND_IN_SERVER = `#!${process.execPath}
const fs = require('fs');
const log = (entry) => fs.appendFileSync(process.env.TESSIK_STAND_IN_LOG, JSON.stringify(entry) + '\\n');
log({ argv: process.argv.slice(2) });
let buffer = Buffer.alloc(0);
const send = (message) => {
  const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
  process.stdout.write('Content-Length: ' + body.length + '\\r\\n\\r\\n');
  process.stdout.write(body);
};
process.stdin.on('data', (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  for (;;) {
    const end = buffer.indexOf('\\r\\n\\r\\n');
    if (end < 0) return;
    const length = Number(/Content-Length: (\\d+)/i.exec(buffer.subarray(0, end).toString())[1]);
    if (buffer.length < end + 4 + length) return;
    const message = JSON.parse(buffer.subarray(end + 4, end + 4 + length).toString());
    buffer = buffer.subarray(end + 4 + length);
    log(message);
    if (message.method === 'initialize') send({ id: message.id, result: { capabilities: { textDocumentSync: 1 } } });
    if (message.method === 'shutdown') send({ id: message.id, result: null });
    if (message.method === 'exit') process.exit(0);
  }
});
`;

class EventEmitter {
  constructor() {
    this.listeners = [];
    this.event = (listener) => {
      this.listeners.push(listener);
      return { dispose: () => (this.listeners = this.listeners.filter((l) => l !== listener)) };
    };
  }
  fire(value) {
    for (const listener of [...this.listeners]) listener(value);
  }
  dispose() {
    this.listeners = [];
  }
}

// What a part of the API that a test does not look at gives: a callable that
// answers every property with itself and every call with a disposable.
function anything() {
  const target = function () {};
  const proxy = new Proxy(target, {
    get: (_, key) => {
      if (key === 'then') return undefined; // not a promise
      if (key === 'dispose') return () => {};
      if (key === Symbol.toPrimitive) return () => '';
      if (key === Symbol.iterator) return [][Symbol.iterator].bind([]);
      return proxy;
    },
    apply: () => proxy,
    construct: () => proxy,
  });
  return proxy;
}

function withFallback(object) {
  return new Proxy(object, { get: (o, key) => (key in o ? o[key] : anything()) });
}

// Settings as a flat map of 'tessik.NAME' to value; the stand-in answers
// getConfiguration as VS Code does: unset keys give the manifest's default.
function standInVscode(settings, defaults) {
  const configurationChanged = new EventEmitter();
  const taskProviders = {};
  // A key names a setting or a section: the section gives its settings as one
  // object, as VS Code's get('tessik') does.
  const lookup = (full) => {
    const flat = { ...defaults, ...settings };
    if (full in flat) return flat[full];
    const inside = Object.keys(flat).filter((key) => key.startsWith(`${full}.`));
    if (inside.length === 0) return undefined;
    return Object.fromEntries(inside.map((key) => [key.slice(full.length + 1), flat[key]]));
  };
  const configuration = (section) => ({
    get: (key, fallback) => lookup(section ? `${section}.${key}` : key) ?? fallback,
    has: (key) => lookup(section ? `${section}.${key}` : key) !== undefined,
  });
  const disposable = { dispose() {} };
  class Task {
    constructor(definition, scope, name, source, execution, problemMatchers) {
      Object.assign(this, { definition, scope, name, source, execution, problemMatchers });
    }
  }
  class ProcessExecution {
    constructor(process, args, options) {
      Object.assign(this, { process, args, options });
    }
  }
  const vscode = {
    version: '1.90.0',
    EventEmitter,
    Disposable: class {
      constructor(callback) {
        this.dispose = callback;
      }
      static from(...items) {
        return { dispose: () => items.forEach((item) => item.dispose()) };
      }
    },
    CancellationError: class extends Error {},
    CancellationTokenSource: class {
      constructor() {
        this.token = { isCancellationRequested: false, onCancellationRequested: () => disposable };
      }
      cancel() {}
      dispose() {}
    },
    Uri: withFallback({ file: (p) => ({ scheme: 'file', fsPath: p, toString: () => `file://${p}` }), parse: (s) => ({ toString: () => s }) }),
    Task,
    ProcessExecution,
    TaskGroup: { Build: 'build' },
    TaskScope: { Workspace: 2 },
    workspace: withFallback({
      getConfiguration: configuration,
      onDidChangeConfiguration: configurationChanged.event,
      workspaceFolders: undefined,
      textDocuments: [],
    }),
    window: withFallback({
      createOutputChannel: () => withFallback({ append() {}, appendLine() {}, show() {}, dispose() {} }),
      showErrorMessage: (message) => {
        vscode.errors.push(message);
        return Promise.resolve(undefined);
      },
    }),
    languages: withFallback({ match: () => 10 }),
    tasks: withFallback({
      registerTaskProvider: (type, provider) => {
        taskProviders[type] = provider;
        return disposable;
      },
    }),
    env: withFallback({ appName: 'stand-in', language: 'en' }),
    errors: [],
    taskProviders,
    // Changes settings and tells the listeners, as VS Code does.
    change(updates) {
      Object.assign(settings, updates);
      configurationChanged.fire({ affectsConfiguration: (s) => Object.keys(updates).some((k) => k === s || k.startsWith(`${s}.`)) });
    },
  };
  return withFallback(vscode);
}

// Loads a fresh extension.js, its `vscode` the stand-in.  The language client
// asks for `vscode` too, at its first use of the API, so the module stays
// resolving to it until the test ends.
function loadExtension(t, vscode) {
  const original = Module._load;
  Module._load = function (request, ...rest) {
    return request === 'vscode' ? vscode : original.call(this, request, ...rest);
  };
  t.after(() => (Module._load = original));
  for (const cached of Object.keys(require.cache)) if (cached.startsWith(extensionDir)) delete require.cache[cached];
  return require(path.join(extensionDir, 'extension.js'));
}

function readLog(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

async function until(what, condition, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function defaultsOfManifest() {
  const properties = readJson(path.join(extensionDir, 'package.json')).contributes.configuration.properties;
  return Object.fromEntries(Object.entries(properties).map(([key, p]) => [key, p.default]));
}

// Puts the stand-in server where `command` finds it (a bare name on PATH, a
// path as it is) and activates the extension with `settings`.  At the end the
// extension is stopped first, while the stand-in can still write its log.
async function activated(t, settings, command) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessik-vscode-'));
  const program = path.isAbsolute(command) ? command : path.join(dir, 'bin', command);
  fs.mkdirSync(path.dirname(program), { recursive: true });
  fs.writeFileSync(program, STAND_IN_SERVER, { mode: 0o755 });
  const log = path.join(dir, 'messages.log');
  const saved = { PATH: process.env.PATH, log: process.env.TESSIK_STAND_IN_LOG };
  if (!path.isAbsolute(command)) process.env.PATH = `${path.dirname(program)}${path.delimiter}${process.env.PATH}`;
  process.env.TESSIK_STAND_IN_LOG = log;

  const vscode = standInVscode(settings, defaultsOfManifest());
  const extension = loadExtension(t, vscode);
  const context = { subscriptions: [] };
  t.after(async () => {
    try {
      await extension.deactivate();
      for (const d of context.subscriptions) d.dispose();
    } finally {
      process.env.PATH = saved.PATH;
      process.env.TESSIK_STAND_IN_LOG = saved.log;
      fs.rmSync(dir, { recursive: true, force: true });
      if (path.isAbsolute(command)) fs.rmSync(program, { force: true });
    }
  });
  await extension.activate(context);
  return { vscode, extension, program, messages: () => readLog(log) };
}

test('extension.js starts the server', { timeout: 120000 }, async (t) => {
  const ownProgram = path.join(os.tmpdir(), `my tessik-${process.pid}`); // a blank in the path
  const cases = [
    {
      name: 'by default: tessik from PATH, the defaults of every setting',
      settings: {},
      command: 'tessik',
      options: { includeDirs: [], incbinDirs: [], defines: [], undocumentedOpcodes: false, mainFile: '', timeBudgetMs: 2000, listingHints: true },
    },
    {
      name: 'with settings: tessik.path, and the others as initializationOptions',
      command: ownProgram,
      settings: {
        'tessik.path': ownProgram,
        'tessik.includeDirs': ['lib', '/opt/atari/include'],
        'tessik.incbinDirs': ['data'],
        'tessik.defines': ['DEBUG', 'LEVEL=3'],
        'tessik.undocumentedOpcodes': true,
        'tessik.mainFile': 'src/main.m65',
        'tessik.timeBudgetMs': 500,
        'tessik.listingHints': false,
      },
      options: {
        includeDirs: ['lib', '/opt/atari/include'],
        incbinDirs: ['data'],
        defines: ['DEBUG', 'LEVEL=3'],
        undocumentedOpcodes: true,
        mainFile: 'src/main.m65',
        timeBudgetMs: 500,
        listingHints: false,
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { vscode, extension, messages } = await activated(t, { ...c.settings }, c.command);
      const initialize = await until('initialize', () => messages().find((m) => m.method === 'initialize'));
      assert.deepEqual(messages()[0].argv, ['--lsp']);
      assert.deepEqual(initialize.params.initializationOptions, c.options);
      assert.deepEqual(vscode.errors, []);

      // The settings reach the server again after the start, and on a change.
      const changes = () => messages().filter((m) => m.method === 'workspace/didChangeConfiguration');
      const first = await until('the first didChangeConfiguration', () => changes()[0]);
      assert.deepEqual(first.params.settings.tessik, { path: vscode.workspace.getConfiguration('tessik').get('path'), ...c.options });
      vscode.change({ 'tessik.defines': ['OTHER=1'] });
      const second = await until('a didChangeConfiguration after the change', () => changes()[1]);
      assert.deepEqual(second.params.settings.tessik.defines, ['OTHER=1']);

      await extension.deactivate();
      await until('exit', () => messages().some((m) => m.method === 'exit'));
      const methods = messages().map((m) => m.method);
      assert.deepEqual(methods.slice(-2), ['shutdown', 'exit'], 'the server is stopped as the protocol says');
    });
  }

  await t.test('another tessik.path stops the server and starts the new one', async (t) => {
    const { vscode, program, messages } = await activated(t, {}, 'tessik');
    await until('initialize', () => messages().find((m) => m.method === 'initialize'));
    vscode.change({ 'tessik.path': program });
    await until('a second initialize', () => messages().filter((m) => m.method === 'initialize')[1]);
    const lifecycle = ['initialize', 'shutdown', 'exit'];
    const starts = messages().map((m) => (m.argv ? 'start' : m.method)).filter((m) => m === 'start' || lifecycle.includes(m));
    assert.deepEqual(starts, ['start', 'initialize', 'shutdown', 'exit', 'start', 'initialize']);
    assert.deepEqual(vscode.errors, []);
  });

  await t.test('the build task assembles the current file with the messages for editors', async (t) => {
    const { vscode, messages } = await activated(t, {}, 'tessik');
    await until('initialize', () => messages().find((m) => m.method === 'initialize'));
    const provider = vscode.taskProviders.tessik;
    const [task] = provider.provideTasks();
    assert.equal(task.execution.process, 'tessik');
    assert.deepEqual(task.execution.args, ['--diagnostics=gnu', '${file}']);
    assert.deepEqual(task.execution.options, { cwd: '${fileDirname}' });
    assert.deepEqual(task.problemMatchers, ['$tessik', '$tessik-notes']);
    const written = provider.resolveTask({ definition: { type: 'tessik', file: 'main.m65', args: ['-u'] }, scope: 1 });
    assert.deepEqual(written.execution.args, ['-u', '--diagnostics=gnu', 'main.m65']);
    assert.equal(provider.resolveTask({ definition: { type: 'shell' } }), undefined);
  });
});
