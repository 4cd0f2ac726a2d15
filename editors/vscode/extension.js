// The editor side of Tessik's language server: starts `tessik --lsp` for
// m65 documents, hands it the tessik.* settings, and provides a build task
// that assembles the file being edited with --diagnostics=gnu.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

const SECTION = 'tessik';
const TASK_TYPE = 'tessik';
// The problem matchers this extension contributes: warnings and errors, then
// the notes that name a macro call.
const PROBLEM_MATCHERS = ['$tessik', '$tessik-notes'];

// The settings the server reads, under their names without the section.
// `path` is the extension's own: it says which program to start.
const SERVER_SETTINGS = [
  'includeDirs',
  'incbinDirs',
  'defines',
  'undocumentedOpcodes',
  'mainFile',
  'timeBudgetMs',
  'listingHints',
];

function programPath() {
  const path = vscode.workspace.getConfiguration(SECTION).get('path');
  return typeof path === 'string' && path.trim() !== '' ? path.trim() : 'tessik';
}

function initializationOptions() {
  const config = vscode.workspace.getConfiguration(SECTION);
  const options = {};
  for (const key of SERVER_SETTINGS) {
    const value = config.get(key);
    if (value !== undefined && value !== null) options[key] = value;
  }
  return options;
}

// Clients about to be stopped: the change of tessik.path that retires one
// reaches its own configuration listener too, and a server on its way out
// need not hear of it.
const retiring = new WeakSet();

function createClient() {
  let languageClient;
  const serverOptions = { command: programPath(), args: ['--lsp'] };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'm65' },
      { scheme: 'untitled', language: 'm65' },
    ],
    initializationOptions: initializationOptions(),
    // Sends workspace/didChangeConfiguration with settings.tessik whenever a
    // tessik.* setting changes (and once after the start).
    synchronize: { configurationSection: SECTION },
    middleware: {
      workspace: {
        didChangeConfiguration: (sections, next) => (retiring.has(languageClient) ? Promise.resolve() : next(sections)),
      },
    },
  };
  languageClient = new LanguageClient('tessik', 'Tessik', serverOptions, clientOptions);
  return languageClient;
}

// The build task: `tessik [args] --diagnostics=gnu FILE` in the file's folder,
// its messages read by the contributed problem matchers.  Run as a process,
// not through a shell, so that blanks in a file name need no quoting.
function assembleTask(definition, scope) {
  const file = definition.file || '${file}';
  const args = [...(definition.args || []), '--diagnostics=gnu', file];
  const execution = new vscode.ProcessExecution(programPath(), args, { cwd: '${fileDirname}' });
  const task = new vscode.Task(definition, scope, 'assemble', 'tessik', execution, PROBLEM_MATCHERS);
  task.group = vscode.TaskGroup.Build;
  return task;
}

const taskProvider = {
  provideTasks() {
    return [assembleTask({ type: TASK_TYPE }, vscode.TaskScope.Workspace)];
  },
  // A tessik task written in tasks.json: give it its command.
  resolveTask(task) {
    if (task.definition.type !== TASK_TYPE) return undefined;
    return assembleTask(task.definition, task.scope ?? vscode.TaskScope.Workspace);
  },
};

// The client, and its start: a client can only be stopped once its start has
// settled, so a restart while the server is still starting waits for that.
let client;
let started;
// Starts and stops run one after the other, however quickly the settings
// change.
let queue = Promise.resolve();

function reportStartFailure(error) {
  vscode.window.showErrorMessage(
    `Tessik: the language server (${programPath()} --lsp) did not start: ${error && error.message ? error.message : error}. ` +
      'Set tessik.path to the Tessik program.'
  );
}

function startClient() {
  client = createClient();
  started = client.start();
  return started.catch(reportStartFailure);
}

async function stopClient() {
  const old = client;
  const start = started;
  client = undefined;
  started = undefined;
  if (!old) return;
  await start.catch(() => {}); // a server that did not start has nothing to stop
  if (old.isRunning()) await old.stop();
}

function enqueue(step) {
  queue = queue.then(step).catch((error) => vscode.window.showErrorMessage(`Tessik: ${error.message || error}`));
  return queue;
}

function restartClient() {
  if (client) retiring.add(client);
  return enqueue(async () => {
    await stopClient();
    await startClient();
  });
}

async function activate(context) {
  context.subscriptions.push(
    vscode.tasks.registerTaskProvider(TASK_TYPE, taskProvider),
    vscode.commands.registerCommand('tessik.restartServer', restartClient),
    // The other settings reach the running server; another program needs a new one.
    vscode.workspace.onDidChangeConfiguration((event) => {
      if (event.affectsConfiguration(`${SECTION}.path`)) restartClient();
    })
  );
  await enqueue(startClient);
}

function deactivate() {
  return enqueue(stopClient);
}

module.exports = { activate, deactivate };
