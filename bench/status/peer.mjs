// The same query with an independent status client from npm: every port at once.
// node bench/status/peer.mjs <node_modules folder> PORT...
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, ...ports] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'x.js'));
const { status } = require('minecraft-server-util');

const start = process.hrtime.bigint();
const results = await Promise.allSettled(
  ports.map((p) => status('127.0.0.1', Number(p), { timeout: 5000, enableSRV: false })),
);
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const online = results.filter((r) => r.status === 'fulfilled').length;
console.log(`peer ${ports.length} servers: ${ms.toFixed(1)} ms, ${online} online`);
